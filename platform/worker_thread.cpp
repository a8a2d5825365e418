#include "platform/worker_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/event.h"

namespace pingard {

// Shared between the object and its thread, so that the end of the body can be
// reported without touching the object after Execute returned.
struct WorkerThread::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool finished = false;
  bool abandoned = false;
};

WorkerThread::WorkerThread() : state_(std::make_shared<State>()) {}

WorkerThread::~WorkerThread() {
  // An abandoned thread was detached and is not joinable here.
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::Start() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->started) return;
    state_->started = true;
  }
  try {
    thread_ = std::thread([this, state = state_] {
      try {
        Execute();
      } catch (...) {
        // A body that lets an error escape ends its thread, nothing more.
      }
      std::lock_guard<std::mutex> lock(state->mutex);
      state->finished = true;
      state->cv.notify_all();
    });
  } catch (...) {
    // The system refused a new thread: the object stays "never started", so
    // a wait for it returns at once instead of waiting for an end that
    // cannot come, and the caller sees the error.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->started = false;
    throw;
  }
}

bool WorkerThread::Started() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->started;
}

bool WorkerThread::Finished() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->finished;
}

bool WorkerThread::WaitFor(uint32_t timeoutMs) {
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // A thread that was never started has nothing to wait for.
    if (!state_->started) return true;
    const auto done = [this] { return state_->finished; };
    if (timeoutMs == Event::kInfinite) {
      state_->cv.wait(lock, done);
    } else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
      return false;
    }
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

void WorkerThread::Abandon() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->abandoned = true;
  }
  if (thread_.joinable()) thread_.detach();
}

}  // namespace pingard
