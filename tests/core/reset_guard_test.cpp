#include "core/reset_guard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pingard {
namespace {

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// One thing that happens to the guard, in order.
struct Step {
  enum Kind {
    Wait,     // time passes on both clocks
    Sleep,    // the machine is suspended: only the boot-time clock moves
    Started,  // a session reports its start
    Ok,       // ... and ends with "Reset OK"
    Failed,   // ... or fails
    Pause,
    Resume,
    Ask,   // the rule fires: expect this verdict
    Look,  // a probe result: expect a wake-up or not
    ExpectPaused,
  } What;
  int64_t Ms = 0;
  ResetVerdict Verdict = ResetVerdict::Start;
  bool Flag = false;
};

Step WaitMs(int64_t ms) {
  return {Step::Wait, ms};
}
Step SleepMs(int64_t ms) {
  return {Step::Sleep, ms};
}
Step Started() {
  return {Step::Started};
}
Step Ok() {
  return {Step::Ok};
}
Step Failed() {
  return {Step::Failed};
}
Step PauseMs(int64_t ms) {
  return {Step::Pause, ms};
}
Step Resume() {
  return {Step::Resume};
}
Step Ask(ResetVerdict verdict) {
  return {Step::Ask, 0, verdict};
}
Step Look(bool woke) {
  return {Step::Look, 0, ResetVerdict::Start, woke};
}
Step ExpectPaused(bool paused) {
  return {Step::ExpectPaused, 0, ResetVerdict::Start, paused};
}

// A session the rule started at this moment, ended by a failure.
std::vector<Step> FailedSession() {
  return {Ask(ResetVerdict::Start), Started(), WaitMs(20 * kSecond), Failed()};
}

ResetGuardSettings Guard(int32_t holdOff, int32_t maxPerHour, bool grace = true,
                         int32_t graceSeconds = 30) {
  ResetGuardSettings settings;
  settings.HoldOffSeconds = holdOff;
  settings.MaxPerHour = maxPerHour;
  settings.ResumeGrace = grace;
  settings.ResumeGraceSeconds = graceSeconds;
  return settings;
}

std::vector<Step> Concat(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct GuardCase {
  const char* Name;
  ResetGuardSettings Settings;
  std::vector<Step> Steps;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.Name;
}

const char* VerdictName(ResetVerdict verdict) {
  switch (verdict) {
    case ResetVerdict::Start:
      return "Start";
    case ResetVerdict::Paused:
      return "Paused";
    case ResetVerdict::ResumeGrace:
      return "ResumeGrace";
    case ResetVerdict::HoldOff:
      return "HoldOff";
    case ResetVerdict::LimitReached:
      return "LimitReached";
    case ResetVerdict::LimitStillReached:
      return "LimitStillReached";
  }
  return "?";
}

class ResetGuardTable : public testing::TestWithParam<GuardCase> {};

TEST_P(ResetGuardTable, DecidesEachFiring) {
  // Clocks that do not start at zero, and differ, as the system's do.
  int64_t monotonic = 5 * kHour;
  int64_t boot = 7 * kHour;
  ResetGuard guard([&] { return monotonic; }, [&] { return boot; });
  guard.Configure(GetParam().Settings);
  int64_t elapsed = 0;
  for (size_t n = 0; n < GetParam().Steps.size(); ++n) {
    const Step& step = GetParam().Steps[n];
    SCOPED_TRACE("step " + std::to_string(n) + " at " + std::to_string(elapsed) + " ms");
    switch (step.What) {
      case Step::Wait:
        monotonic += step.Ms;
        boot += step.Ms;
        elapsed += step.Ms;
        break;
      case Step::Sleep:
        boot += step.Ms;
        elapsed += step.Ms;
        break;
      case Step::Started:
        guard.ResetStarted(0);
        break;
      case Step::Ok:
        guard.ResetEnded(0, ResetOutcome::Ok, "Reset OK");
        break;
      case Step::Failed:
        guard.ResetEnded(0, ResetOutcome::ConnectFailed, "Unable to reset, cannot connect to ap");
        break;
      case Step::Pause:
        guard.PauseFor(step.Ms);
        break;
      case Step::Resume:
        guard.Resume();
        break;
      case Step::Ask:
        EXPECT_STREQ(VerdictName(guard.MayStart()), VerdictName(step.Verdict));
        break;
      case Step::Look:
        EXPECT_EQ(guard.WokeUp(), step.Flag);
        break;
      case Step::ExpectPaused:
        EXPECT_EQ(guard.Paused(), step.Flag);
        break;
    }
  }
}

using V = ResetVerdict;

INSTANTIATE_TEST_SUITE_P(
    Table, ResetGuardTable,
    testing::Values(
        GuardCase{"NothingHappenedYet", Guard(60, 0), {Ask(V::Start), Ask(V::Start)}},
        // The device boots after "Reset OK": refused at 59 s, allowed at 60 s.
        GuardCase{"HoldOffAfterOk",
                  Guard(60, 0),
                  {Ask(V::Start), Started(), WaitMs(12 * kSecond), Ok(), WaitMs(15 * kSecond),
                   Ask(V::HoldOff), WaitMs(44 * kSecond), Ask(V::HoldOff), WaitMs(999),
                   Ask(V::HoldOff), WaitMs(1), Ask(V::Start)}},
        GuardCase{"HoldOffZeroKeepsTheOldPace",
                  Guard(0, 0),
                  {Started(), Ok(), Ask(V::Start), WaitMs(15 * kSecond), Ask(V::Start)}},
        GuardCase{"NoHoldOffAfterAFailure",
                  Guard(60, 0),
                  {Started(), WaitMs(60 * kSecond), Failed(), Ask(V::Start), WaitMs(15 * kSecond),
                   Ask(V::Start)}},
        // A session the user asked for during a hold-off that fails: the rule
        // goes back to its own pace.
        GuardCase{"AFailureEndsTheHoldOff",
                  Guard(60, 0),
                  {Started(), Ok(), WaitMs(10 * kSecond), Ask(V::HoldOff), Started(),
                   WaitMs(5 * kSecond), Failed(), Ask(V::Start)}},
        GuardCase{"HoldOffCountsTheTimeASuspendTakes",
                  Guard(60, 0),
                  {Look(false), Started(), Ok(), SleepMs(2 * kMinute), Ask(V::Start)}},
        // Three an hour: the fourth is refused and said once; a start is
        // allowed again when the oldest is 60 min old, and then the limit is
        // said again the next time.
        GuardCase{
            "HourlyLimit", Guard(0, 3),
            Concat({FailedSession(),
                    {WaitMs(10 * kMinute - 20 * kSecond)},
                    FailedSession(),
                    {WaitMs(10 * kMinute - 20 * kSecond)},
                    FailedSession(),
                    {WaitMs(10 * kMinute - 20 * kSecond), Ask(V::LimitReached),
                     Ask(V::LimitStillReached), WaitMs(29 * kMinute), Ask(V::LimitStillReached),
                     WaitMs(kMinute - 1), Ask(V::LimitStillReached), WaitMs(1)},
                    FailedSession(),
                    {Ask(V::LimitReached), WaitMs(10 * kMinute), Ask(V::Start)}})},
        GuardCase{"NoLimitByDefault", Guard(0, 0),
                  Concat({FailedSession(),
                          FailedSession(),
                          FailedSession(),
                          FailedSession(),
                          FailedSession(),
                          FailedSession(),
                          {Ask(V::Start)}})},
        // Sessions the user asked for count towards the limit too.
        GuardCase{"EverySessionCounts",
                  Guard(0, 2),
                  {Started(), Failed(), Started(), Failed(), Ask(V::LimitReached)}},
        // A refusal for another reason does not use up the one message.
        GuardCase{"ThePauseComesBeforeTheLimit", Guard(0, 1),
                  Concat({FailedSession(),
                          {PauseMs(kHour), Ask(V::Paused), Resume(), Ask(V::LimitReached),
                           Ask(V::LimitStillReached)}})},
        GuardCase{
            "PauseAndResume",
            Guard(60, 0),
            {ExpectPaused(false), PauseMs(kHour), ExpectPaused(true), Ask(V::Paused),
             WaitMs(59 * kMinute), Ask(V::Paused), Resume(), ExpectPaused(false), Ask(V::Start)}},
        GuardCase{"APauseRunsOut",
                  Guard(60, 0),
                  {PauseMs(kHour), WaitMs(kHour - 1), ExpectPaused(true), Ask(V::Paused), WaitMs(1),
                   ExpectPaused(false), Ask(V::Start)}},
        GuardCase{"APauseRunsOutDuringASuspend",
                  Guard(60, 0, false),
                  {Look(false), PauseMs(kHour), SleepMs(2 * kHour), Look(false),
                   ExpectPaused(false), Ask(V::Start)}},
        GuardCase{"PausingForNothingResumes",
                  Guard(60, 0),
                  {PauseMs(kHour), PauseMs(0), ExpectPaused(false), Ask(V::Start)}},
        // Ten minutes asleep: a wake-up, then 30 s without a session.
        GuardCase{"WakeUpGrace",
                  Guard(60, 0),
                  {Look(false), WaitMs(2 * kSecond), Look(false), SleepMs(10 * kMinute), Look(true),
                   Look(false), Ask(V::ResumeGrace), WaitMs(30 * kSecond - 1), Ask(V::ResumeGrace),
                   WaitMs(1), Ask(V::Start)}},
        GuardCase{"WakeUpWithGraceOff",
                  Guard(60, 0, false),
                  {Look(false), SleepMs(10 * kMinute), Look(false), Ask(V::Start)}},
        GuardCase{"WakeUpWithNoGraceTime",
                  Guard(60, 0, true, 0),
                  {Look(false), SleepMs(10 * kMinute), Look(true), Ask(V::Start)}},
        // The clocks drift apart by less than the threshold, look after look:
        // no wake-up, however much it adds up to.
        GuardCase{"DriftIsNoWakeUp",
                  Guard(60, 0),
                  {Look(false), SleepMs(ResetGuard::kWakeThresholdMs), Look(false), WaitMs(2000),
                   SleepMs(600), Look(false), SleepMs(600), Look(false), SleepMs(600), Look(false),
                   Ask(V::Start), SleepMs(ResetGuard::kWakeThresholdMs + 1), Look(true)}},
        // The first look only sets the baseline: time asleep before it is not a wake-up.
        GuardCase{
            "TheFirstLookIsNoWakeUp", Guard(60, 0), {SleepMs(kHour), Look(false), Ask(V::Start)}},
        // The grace starts at the wake-up and the hold-off runs on beside it.
        GuardCase{"GraceAndHoldOffTogether",
                  Guard(60, 0),
                  {Look(false), Started(), Ok(), SleepMs(50 * kSecond), Look(true),
                   Ask(V::ResumeGrace), WaitMs(30 * kSecond), Ask(V::Start)}}),
    [](const testing::TestParamInfo<GuardCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace pingard
