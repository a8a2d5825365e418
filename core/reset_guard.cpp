#include "core/reset_guard.h"

#include <algorithm>
#include <utility>

#include "platform/system.h"

namespace pingard {

ResetGuard::ResetGuard() : ResetGuard(MonotonicClockMs, BootClockMs) {}

ResetGuard::ResetGuard(Clock monotonic, Clock boot)
    : monotonic_(std::move(monotonic)), boot_(std::move(boot)) {}

void ResetGuard::SetClocks(Clock monotonic, Clock boot) {
  monotonic_ = std::move(monotonic);
  boot_ = std::move(boot);
  sleptMs_.reset();
}

bool ResetGuard::WokeUp() {
  const int64_t monotonic = monotonic_();
  const int64_t now = boot_();
  const int64_t slept = now - monotonic;
  // The baseline follows every look, with the grace on or off, so that
  // switching it on later does not take an old sleep for a fresh one.
  const bool woke = sleptMs_ && slept - *sleptMs_ > kWakeThresholdMs;
  sleptMs_ = slept;
  if (!woke || !settings_.ResumeGrace) return false;
  graceUntil_ = now + std::max<int64_t>(settings_.ResumeGraceSeconds, 0) * 1000;
  return true;
}

bool ResetGuard::LimitReached(int64_t now) {
  while (!starts_.empty() && starts_.front() <= now - kLimitWindowMs) starts_.pop_front();
  const bool reached =
      settings_.MaxPerHour > 0 && starts_.size() >= static_cast<size_t>(settings_.MaxPerHour);
  // Said once, until a session may start again.
  if (!reached) limitTold_ = false;
  return reached;
}

ResetVerdict ResetGuard::MayStart() {
  const int64_t now = boot_();
  // Looked at first, so that the limit's "once" is reset as soon as there is room.
  const bool limitReached = LimitReached(now);
  if (pausedUntil_ && now < *pausedUntil_) return ResetVerdict::Paused;
  if (graceUntil_ && now < *graceUntil_) return ResetVerdict::ResumeGrace;
  if (lastOk_ && now - *lastOk_ < std::max<int64_t>(settings_.HoldOffSeconds, 0) * 1000) {
    return ResetVerdict::HoldOff;
  }
  if (limitReached) {
    if (limitTold_) return ResetVerdict::LimitStillReached;
    limitTold_ = true;
    return ResetVerdict::LimitReached;
  }
  return ResetVerdict::Start;
}

void ResetGuard::PauseFor(int64_t ms) {
  if (ms <= 0) {
    Resume();
    return;
  }
  pausedUntil_ = boot_() + ms;
}

void ResetGuard::Resume() {
  pausedUntil_.reset();
}

bool ResetGuard::Paused() const {
  return pausedUntil_ && boot_() < *pausedUntil_;
}

void ResetGuard::ResetStarted(WallMs time) {
  (void)time;
  const int64_t now = boot_();
  starts_.push_back(now);
  while (starts_.front() <= now - kLimitWindowMs) starts_.pop_front();
}

void ResetGuard::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)time, (void)text;
  // A failed session is retried at the rule's own pace.
  if (outcome == ResetOutcome::Ok) {
    lastOk_ = boot_();
  } else {
    lastOk_.reset();
  }
}

}  // namespace pingard
