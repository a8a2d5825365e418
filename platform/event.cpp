/*
 * Keeps one flag under a mutex that also guards the callback list. Set raises the flag, wakes
 * waiters, then runs the callbacks. Wait blocks until the flag is up and, in Auto mode, lowers it.
 */
#include "platform/event.h"

#include <chrono>

namespace pingard {

Event::Event(Mode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

void Event::Set() {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    // Copied so that the callbacks run unlocked; one that calls Reset or RemoveSetListener would
    // otherwise deadlock on mutex_.
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  // An auto-reset event wakes one waiter, which takes it; a manual one wakes all.
  if (mode_ == Mode::Auto) {
    cv_.notify_one();
  } else {
    cv_.notify_all();
  }
  for (const auto& fn : listeners) fn();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs == kInfinite) {
    cv_.wait(lock, [this] { return set_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
    return false;
  }
  // Cleared under the lock that saw it set, so one Set releases at most one waiter.
  if (mode_ == Mode::Auto) set_ = false;
  return true;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

uint64_t Event::AddSetListener(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (set_) return 0;
  // The first id is 1, which leaves 0 to mean not registered.
  const uint64_t id = ++lastListenerId_;
  listeners_.emplace_back(id, std::move(fn));
  return id;
}

void Event::RemoveSetListener(uint64_t id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == id) {
      listeners_.erase(it);
      return;
    }
  }
}

}  // namespace pingard
