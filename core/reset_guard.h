#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor_events.h"
#include "core/quiet_hours.h"
#include "core/settings.h"

namespace pingard {

// Why the reset rule may or may not start a session.
enum class ResetVerdict {
  Start,
  Paused,             // the user paused restarts
  ResumeGrace,        // the machine has just woken from suspend
  HoldOff,            // the device is still booting after "Reset OK"
  Backoff,            // the same, the wait lengthened because restarts before did not help
  QuietHours,         // a window of [ResetGuard] QuietHours
  LimitReached,       // MaxPerHour sessions in the last hour; the first such refusal
  LimitStillReached,  // the same, already said since there was last room for a session
};

// The guard rails of the reset rule and the state of the recovery around it:
// whether a firing may start a session, which step of the ladder it uses,
// and whether a "Reset OK" helped.
//
// It hears of every session (the rule's and one the user asked for) as an
// observer of the status operations; those it never refuses, but they count
// towards MaxPerHour, a "Reset OK" starts the hold-off and waits for its
// verdict, and a failure of the rule's session moves the ladder on.
//
// The verdict: after "Reset OK" at E the restart helped when a reset-enabled
// host answers within VerifySeconds of E (inclusive), and did not help when a
// probe result comes later than that first, or when another session is about
// to start. Each restart in a link outage that did not help doubles the
// hold-off after the next "Reset OK" (up to BackoffMaxSeconds); a failed
// session neither waits nor counts. When a step of the ladder fails or does
// not help, the rule's next session uses the next step, after the last step
// 1 again. The link's return (any answer of a reset-enabled host) or a
// restart that helped starts the count and the ladder again. A cancelled
// session moves nothing.
//
// Every length of time is measured on the boot-time clock, which goes on
// counting while the machine is suspended: an hour's pause or a hold-off ends
// after that much real time, however long the machine slept. The monotonic
// clock is read only to notice a wake-up, the wall clock only for the local
// time of day (quiet hours, and the end of a postponement as the log names
// it). Main thread only.
class ResetGuard : public IMonitorObserver {
 public:
  using Clock = std::function<int64_t()>;  // ms
  using WallClock = std::function<WallMs()>;
  // Writes one line (without date or line end) to watchdog.log.
  using EventLog = std::function<void(const std::string& line)>;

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

  // The clocks of the system (MonotonicClockMs, BootClockMs, WallClockMs).
  ResetGuard();
  ResetGuard(Clock monotonic, Clock boot);

  // Replaces the clocks (tests); the next look sets the wake-up baseline afresh.
  void SetClocks(Clock monotonic, Clock boot);
  // Replaces the wall clock local times are taken from (tests).
  void SetWallClock(WallClock wall);
  // Where the guard's lines go; empty (the default): nowhere. The controller
  // gives it watchdog.log.
  void SetEventLog(EventLog log);

  // QuietHours is read here; a malformed value counts as none (the settings
  // reader has warned about it).
  void Configure(const ResetGuardSettings& settings);
  const ResetGuardSettings& Config() const { return settings_; }
  // The steps of the ladder in order (ResetLadder); empty counts as {1}.
  void SetLadder(std::vector<int32_t> steps);
  const std::vector<int32_t>& Ladder() const { return ladder_; }

  // Looked at with every probe result, before it counts. True when the
  // machine has woken from suspend since the last look and ResumeGrace is
  // on: the caller then clears every run of failures, and the grace time
  // begins now.
  bool WokeUp();

  // The reset rule's question, asked when it fires. Says in the log, once
  // each, a postponement the backoff adds, a window of quiet hours and the
  // hourly limit.
  ResetVerdict MayStart();

  // Every probe result, before the rule sees it; linkAnswered: a
  // reset-enabled host answered (the link is back). The verdict on the last
  // "Reset OK" when this result decides it.
  std::optional<ResetJudgement> ProbeSeen(bool linkAnswered);
  // A session is about to be planned: a "Reset OK" still waiting for its
  // verdict did not help. Its judgement, when there was one.
  std::optional<ResetJudgement> SessionComing();
  // The link is as bad again as before the "Reset OK" still waiting for its
  // verdict (a restart for a degraded link): it did not help. Its
  // judgement, when there was one.
  std::optional<ResetJudgement> StillBad() { return SessionComing(); }

  // The guard's clocks as they read now: boot time (ms) and wall time.
  int64_t BootNowMs() const { return boot_(); }
  WallMs WallNow() const { return wall_(); }

  // The step the rule's next session uses (a "Reset OK" still waiting for
  // its verdict counted as not helped, since that session would judge it so).
  int32_t UpcomingStep() const;
  // Restarts in this link outage that did not help (the backoff's count).
  int32_t RestartsNotHelped() const { return notHelped_; }
  // The latest verdict, if any was made.
  const std::optional<ResetJudgement>& LastJudgement() const { return lastJudgement_; }
  // True while a "Reset OK" waits for its verdict.
  bool JudgementPending() const { return pending_.has_value(); }

  // The trace found the break beyond the device and no session starts: said
  // in the log once per link outage.
  void SkippedBeyond(const std::string& lastHop);

  // No session starts from the rule for ms from now (until Resume).
  void PauseFor(int64_t ms);
  void Resume();
  bool Paused() const;

  // IMonitorObserver: the plan and status operations of every session.
  void ResetPlanned(WallMs time, const ResetPlan& plan) override;
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;

 private:
  struct PendingVerdict {
    int64_t EndedAt = 0;  // boot clock
    ResetPlan Plan;
  };

  bool LimitReached(int64_t now);
  bool InQuietHours();
  // The hold-off after a "Reset OK" that followed notHelped restarts that did not help.
  int64_t WaitAfterOkMs(int32_t notHelped) const;
  ResetJudgement Judge(RecoveryVerdict verdict, int64_t recoveryMs);
  void LinkReturned();
  // The ladder's step after step (wrapping to the first), and the step
  // itself or the next on the ladder when it is not on it.
  int32_t StepAfter(int32_t step) const;
  int32_t StepFrom(int32_t step) const;
  void Log(const std::string& line) const;

  Clock monotonic_;
  Clock boot_;
  WallClock wall_;
  EventLog log_;
  ResetGuardSettings settings_;
  std::vector<QuietWindow> quiet_;
  std::vector<int32_t> ladder_{1};
  std::optional<int64_t> sleptMs_;  // boot - monotonic at the last look
  std::optional<int64_t> pausedUntil_;
  std::optional<int64_t> graceUntil_;
  std::optional<int64_t> lastOk_;  // the last session's "Reset OK"; none after a failure
  int32_t holdOffCount_ = 0;       // the restarts not helped that lengthen lastOk_'s hold-off
  bool postponedTold_ = false;     // that lengthened hold-off was said in the log
  std::deque<int64_t> starts_;     // session starts within the last hour, oldest first
  bool limitTold_ = false;
  std::optional<WallMs> quietToldUntil_;  // the end of the window last said
  bool beyondTold_ = false;               // in this link outage
  int32_t notHelped_ = 0;
  int32_t nextStep_ = 1;  // of the rule's next session
  ResetPlan plan_;        // the session under way, as last planned
  std::optional<PendingVerdict> pending_;
  std::optional<ResetJudgement> lastJudgement_;
};

}  // namespace pingard
