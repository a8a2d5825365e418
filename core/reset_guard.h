#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/monitor_events.h"
#include "core/settings.h"

namespace pingard {

// Why the reset rule may or may not start a session.
enum class ResetVerdict {
  Start,
  Paused,             // the user paused restarts
  ResumeGrace,        // the machine has just woken from suspend
  HoldOff,            // the device is still booting after "Reset OK"
  LimitReached,       // MaxPerHour sessions in the last hour; the first such refusal
  LimitStillReached,  // the same, already said since there was last room for a session
};

// The guard rails of the reset rule: decides whether a firing may start a
// session. It hears of every session (the rule's and one the user asked for)
// as an observer of the status operations; those it never refuses, but they
// count towards MaxPerHour and a "Reset OK" starts the hold-off.
//
// Every length of time is measured on the boot-time clock, which goes on
// counting while the machine is suspended: an hour's pause or a hold-off ends
// after that much real time, however long the machine slept. The monotonic
// clock is read only to notice a wake-up. Main thread only.
class ResetGuard : public IMonitorObserver {
 public:
  using Clock = std::function<int64_t()>;  // ms

  // How much more (boot time - monotonic time) must have grown since the last
  // look for it to be a wake-up. The two clocks advance together except while
  // the machine is suspended, so the difference only moves by the sleep, plus
  // the few microseconds between the two readings (more if the thread is
  // preempted there). One second stays clear of that, and a shorter sleep
  // leaves no failures behind worth forgetting.
  static constexpr int64_t kWakeThresholdMs = 1000;
  static constexpr int64_t kLimitWindowMs = 60 * 60 * 1000;
  // How long the user's pause of the restarts lasts ("Pozastavit restarty na
  // 1 hodinu").
  static constexpr int64_t kUserPauseMs = 60 * 60 * 1000;

  // The clocks of the system (MonotonicClockMs, BootClockMs).
  ResetGuard();
  ResetGuard(Clock monotonic, Clock boot);

  // Replaces the clocks (tests); the next look sets the wake-up baseline afresh.
  void SetClocks(Clock monotonic, Clock boot);

  void Configure(const ResetGuardSettings& settings) { settings_ = settings; }
  const ResetGuardSettings& Config() const { return settings_; }

  // Looked at with every probe result, before it counts. True when the
  // machine has woken from suspend since the last look and ResumeGrace is
  // on: the caller then clears every run of failures, and the grace time
  // begins now.
  bool WokeUp();

  // The reset rule's question, asked when it fires.
  ResetVerdict MayStart();

  // No session starts from the rule for ms from now (until Resume).
  void PauseFor(int64_t ms);
  void Resume();
  bool Paused() const;

  // IMonitorObserver: the status operations of every session.
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;

 private:
  bool LimitReached(int64_t now);

  Clock monotonic_;
  Clock boot_;
  ResetGuardSettings settings_;
  std::optional<int64_t> sleptMs_;  // boot - monotonic at the last look
  std::optional<int64_t> pausedUntil_;
  std::optional<int64_t> graceUntil_;
  std::optional<int64_t> lastOk_;  // the last session's "Reset OK"; none after a failure
  std::deque<int64_t> starts_;     // session starts within the last hour, oldest first
  bool limitTold_ = false;
};

}  // namespace pingard
