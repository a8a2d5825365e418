/*
 * Decides whether the reset rule may start a session and learns from the outcome of each one. A
 * session's plan is kept until its end; a successful end opens a verdict that a later probe result
 * or the next session settles, and that verdict moves the failure count and the ladder step. The
 * permission check then reads this state together with the pause, the wake-up grace, the quiet
 * hours and the recent starts. A plan therefore has to be reported before the start and end it
 * belongs to.
 */
#include "core/reset_guard.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/local_time.h"
#include "platform/system.h"

namespace pingard {

namespace {

constexpr int64_t kSecondMs = 1000;
constexpr int64_t kDaySeconds = 24 * 60 * 60;

std::time_t WholeSeconds(WallMs ms) {
  // Rounds down for times before the epoch as well: -1 ms gives (-1 - 999) / 1000 = -1, where
  // plain division would give 0.
  return static_cast<std::time_t>(ms >= 0 ? ms / kSecondMs : (ms - kSecondMs + 1) / kSecondMs);
}

// "14:05:07": the local time of a moment.
std::string LocalClockText(WallMs when) {
  std::tm local{};
  if (!LocalTime(WholeSeconds(when), local)) return "?";
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                std::min(local.tm_sec, 59));
  return text;
}

std::string NotHelpedText(int32_t count) {
  if (count == 1) return "the last restart did not help";
  return "the last " + std::to_string(count) + " restarts did not help";
}

}  // namespace

ResetGuard::ResetGuard() : ResetGuard(MonotonicClockMs, BootClockMs) {}

ResetGuard::ResetGuard(Clock monotonic, Clock boot)
    : monotonic_(std::move(monotonic)), boot_(std::move(boot)), wall_(WallClockMs) {}

void ResetGuard::SetClocks(Clock monotonic, Clock boot) {
  monotonic_ = std::move(monotonic);
  boot_ = std::move(boot);
  sleptMs_.reset();
}

void ResetGuard::SetWallClock(WallClock wall) {
  wall_ = std::move(wall);
}

void ResetGuard::SetEventLog(EventLog log) {
  log_ = std::move(log);
}

void ResetGuard::Log(const std::string& line) const {
  if (log_) log_(line);
}

void ResetGuard::Configure(const ResetGuardSettings& settings) {
  settings_ = settings;
  quiet_ = ParseQuietHours(settings.QuietHours).value_or(std::vector<QuietWindow>());
}

void ResetGuard::SetLadder(std::vector<int32_t> steps) {
  ladder_ = steps.empty() ? std::vector<int32_t>{1} : std::move(steps);
}

// Takes the first larger number, so it relies on the ladder being in ascending order. With steps 1
// and 3, the step after 1 is 3 and the step after 3 is 1.
int32_t ResetGuard::StepAfter(int32_t step) const {
  for (const int32_t each : ladder_) {
    if (each > step) return each;
  }
  return ladder_.front();
}

int32_t ResetGuard::StepFrom(int32_t step) const {
  // Asking for what follows step - 1 lets the step itself match: with steps 1 and 3, 1 stays 1 and
  // 2 becomes 3.
  return StepAfter(step - 1);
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
  graceUntil_ = now + std::max<int64_t>(settings_.ResumeGraceSeconds, 0) * kSecondMs;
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

int64_t ResetGuard::WaitAfterOkMs(int32_t notHelped) const {
  const int64_t plain = std::max<int64_t>(settings_.HoldOffSeconds, 0) * kSecondMs;
  if (settings_.BackoffMaxSeconds <= 0 || notHelped <= 0 || plain == 0) return plain;
  const int64_t cap = static_cast<int64_t>(settings_.BackoffMaxSeconds) * kSecondMs;
  int64_t wait = plain;
  // With a hold-off of 300 s and a cap of 1000 s, one restart that did not help gives 600 s; two
  // give 1200 s, cut to 1000 s. Stopping at the cap also keeps a long run of failures from
  // overflowing the product.
  for (int32_t n = 0; n < notHelped && wait < cap; ++n) wait *= 2;
  // A cap below the plain hold-off never shortens it.
  return std::max(plain, std::min(wait, cap));
}

bool ResetGuard::InQuietHours() {
  if (quiet_.empty()) return false;
  const WallMs now = wall_();
  std::tm local{};
  if (!LocalTime(WholeSeconds(now), local)) return false;
  const int32_t minute = local.tm_hour * 60 + local.tm_min;
  const std::optional<QuietWindow> window = QuietWindowAt(quiet_, minute);
  if (!window) return false;
  // Said once per window: until the end of this one, which comes round
  // again only a day later.
  if (!quietToldUntil_ || now >= *quietToldUntil_) {
    Log("Reset skipped, quiet hours until " + MinuteOfDayText(window->End));
    // Seconds left until the window ends. At 23:00:10 in 22:00-06:30 this is 23400 - 82810 =
    // -59410, and adding a day gives 26990 s, or 7 h 29 min 50 s.
    const int64_t second = minute * 60 + std::min(local.tm_sec, 59);
    int64_t left = window->End * 60 - second;
    if (left <= 0) left += kDaySeconds;
    quietToldUntil_ = WholeSeconds(now) * kSecondMs + left * kSecondMs;
  }
  return true;
}

ResetVerdict ResetGuard::MayStart() {
  const int64_t now = boot_();
  // Looked at first, so that the limit's "once" is reset as soon as there is room.
  const bool limitReached = LimitReached(now);
  if (pausedUntil_ && now < *pausedUntil_) return ResetVerdict::Paused;
  if (graceUntil_ && now < *graceUntil_) return ResetVerdict::ResumeGrace;
  if (lastOk_) {
    const int64_t wait = WaitAfterOkMs(holdOffCount_);
    if (now - *lastOk_ < wait) {
      // A wait no longer than the plain one was not stretched by the backoff, so it is reported as
      // an ordinary hold-off and not logged.
      if (wait <= WaitAfterOkMs(0)) return ResetVerdict::HoldOff;
      if (!postponedTold_) {
        postponedTold_ = true;
        // The deadline is on the boot clock, so only the time still to run is added to the wall
        // clock to get a local time for the log.
        Log("Reset postponed until " + LocalClockText(wall_() + (*lastOk_ + wait - now)) + ", " +
            NotHelpedText(holdOffCount_));
      }
      return ResetVerdict::Backoff;
    }
  }
  if (InQuietHours()) return ResetVerdict::QuietHours;
  if (limitReached) {
    if (limitTold_) return ResetVerdict::LimitStillReached;
    // Set only when the limit is the deciding reason: a refusal by an earlier check leaves the
    // first limit message still to be said.
    limitTold_ = true;
    Log("Reset skipped, limit reached");
    return ResetVerdict::LimitReached;
  }
  return ResetVerdict::Start;
}

ResetJudgement ResetGuard::Judge(RecoveryVerdict verdict, int64_t recoveryMs) {
  // Needs a pending verdict, which both callers check. The plan is copied out because the reset
  // below destroys it.
  const ResetPlan plan = pending_->Plan;
  pending_.reset();
  ResetJudgement judgement;
  judgement.Verdict = verdict;
  judgement.Step = plan.Step;
  judgement.RecoveryMs = verdict == RecoveryVerdict::Helped ? recoveryMs : 0;
  if (verdict == RecoveryVerdict::Helped) {
    LinkReturned();
  } else {
    ++notHelped_;
    // Only the rule's own sessions move the ladder.
    if (!plan.ByUser) nextStep_ = StepAfter(plan.Step);
  }
  if (ladder_.size() > 1) {
    Log("Reset step " + std::to_string(plan.Step) +
        (verdict == RecoveryVerdict::Helped ? " helped" : " did not help"));
  }
  lastJudgement_ = judgement;
  return judgement;
}

void ResetGuard::LinkReturned() {
  notHelped_ = 0;
  nextStep_ = ladder_.front();
  // A hold-off under way is back to its plain length.
  holdOffCount_ = 0;
  beyondTold_ = false;
}

std::optional<ResetJudgement> ResetGuard::ProbeSeen(bool linkAnswered) {
  std::optional<ResetJudgement> judgement;
  if (pending_) {
    const int64_t since = boot_() - pending_->EndedAt;
    const int64_t verifyMs = std::max<int64_t>(settings_.VerifySeconds, 0) * kSecondMs;
    // Lateness is tested before the answer: with 120 s to verify, an answer at 120000 ms helped,
    // while one at 120001 ms yields a verdict of not helped.
    if (since > verifyMs) {
      judgement = Judge(RecoveryVerdict::NotHelped, 0);
    } else if (linkAnswered) {
      judgement = Judge(RecoveryVerdict::Helped, std::max<int64_t>(since, 0));
    }
  }
  // Runs after the judgement, so a late answer still clears the count and the ladder step that the
  // verdict has just moved.
  if (linkAnswered) LinkReturned();
  return judgement;
}

std::optional<ResetJudgement> ResetGuard::SessionComing() {
  if (!pending_) return std::nullopt;
  return Judge(RecoveryVerdict::NotHelped, 0);
}

int32_t ResetGuard::UpcomingStep() const {
  // A pending session the user asked for is left out, because its verdict would not move the
  // ladder.
  if (pending_ && !pending_->Plan.ByUser) return StepAfter(pending_->Plan.Step);
  return StepFrom(nextStep_);
}

void ResetGuard::SkippedBeyond(const std::string& lastHop) {
  if (beyondTold_) return;
  beyondTold_ = true;
  Log("Reset skipped, the break is beyond " + lastHop);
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

void ResetGuard::ResetPlanned(WallMs time, const ResetPlan& plan) {
  (void)time;
  plan_ = plan;
}

void ResetGuard::ResetStarted(WallMs time) {
  (void)time;
  const int64_t now = boot_();
  // The start just added lies inside the window, so the loop below stops there at the latest and
  // never empties the deque.
  starts_.push_back(now);
  while (starts_.front() <= now - kLimitWindowMs) starts_.pop_front();
  if (ladder_.size() > 1) Log("Reset step " + std::to_string(plan_.Step) + " started");
}

void ResetGuard::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)time, (void)text;
  const ResetPlan plan = plan_;
  // Cleared so that this plan cannot be taken for that of a later session.
  plan_ = ResetPlan();
  switch (outcome) {
    case ResetOutcome::Ok:
      lastOk_ = boot_();
      // The count is frozen for this hold-off. If this restart is then judged not to have helped,
      // the count rises but only the hold-off after the next success grows: the first waits the
      // plain time, the second twice that, within the cap.
      holdOffCount_ = notHelped_;
      postponedTold_ = false;
      pending_ = PendingVerdict{*lastOk_, plan};
      break;
    case ResetOutcome::Cancelled:
      // The user's: the ladder, the count and a hold-off stay as they were.
      break;
    case ResetOutcome::ConnectFailed:
    case ResetOutcome::StepFailed:
    case ResetOutcome::MethodFailed:
      // The device was not restarted: the rule retries at its own pace,
      // with the next step.
      lastOk_.reset();
      if (!plan.ByUser) nextStep_ = StepAfter(plan.Step);
      break;
  }
}

}  // namespace pingard
