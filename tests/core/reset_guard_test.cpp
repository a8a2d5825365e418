#include "core/reset_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pingard {
namespace {

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// A moment of local time: seconds from 00:00 of the test's first day. The
// days are in January, far from any change of summer time.
constexpr int64_t At(int64_t day, int64_t hours, int64_t minutes, int64_t seconds = 0) {
  return ((day * 24 + hours) * 60 + minutes) * 60 + seconds;
}

// The wall clock's reading at that local time, in the zone the tests run in.
WallMs LocalWallMs(int64_t at) {
  std::tm local{};
  local.tm_year = 2027 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 11 + static_cast<int>(at / 86400);
  local.tm_hour = static_cast<int>(at % 86400 / 3600);
  local.tm_min = static_cast<int>(at % 3600 / 60);
  local.tm_sec = static_cast<int>(at % 60);
  local.tm_isdst = -1;
  return static_cast<WallMs>(std::mktime(&local)) * 1000;
}

// "14:05:07" for that local time.
std::string ClockText(int64_t at) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(at % 86400 / 3600),
                static_cast<int>(at % 3600 / 60), static_cast<int>(at % 60));
  return text;
}

// One thing that happens to the guard, in order.
struct Step {
  enum Kind {
    Wait,       // time passes on every clock
    Sleep,      // the machine is suspended: only the boot-time and wall clocks move
    Planned,    // a session is planned: Int its step, Flag by the user
    Started,    // a session reports its start
    Ok,         // ... and ends with "Reset OK"
    Failed,     // ... or fails
    Cancelled,  // ... or the user cancelled it
    Pause,
    Resume,
    Ask,     // the rule fires: expect this verdict
    Look,    // a probe result: expect a wake-up or not
    Probe,   // a probe result, Flag: the link answered; expect the judgement Text ("": none)
    Coming,  // a session is about to be planned; expect the judgement Text
    ExpectPaused,
    ExpectStep,  // the step the rule's next session uses is Int
    ExpectLog,   // the lines logged since the last ExpectLog, joined by "|", are Text
  } What;
  int64_t Ms = 0;
  ResetVerdict Verdict = ResetVerdict::Start;
  bool Flag = false;
  int32_t Int = 0;
  std::string Text = std::string();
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
Step Planned(int32_t step, bool byUser = false) {
  return {Step::Planned, 0, ResetVerdict::Start, byUser, step};
}
Step Cancelled() {
  return {Step::Cancelled};
}
// judged: "helped 1 2000" (verdict, step, RecoveryMs), "not_helped 2", or "" for none.
Step Probe(bool linkAnswered, std::string judged = "") {
  return {Step::Probe, 0, ResetVerdict::Start, linkAnswered, 0, std::move(judged)};
}
Step Coming(std::string judged = "") {
  return {Step::Coming, 0, ResetVerdict::Start, false, 0, std::move(judged)};
}
Step ExpectStep(int32_t step) {
  return {Step::ExpectStep, 0, ResetVerdict::Start, false, step};
}
Step ExpectLog(std::string lines) {
  return {Step::ExpectLog, 0, ResetVerdict::Start, false, 0, std::move(lines)};
}

std::string JudgementText(const std::optional<ResetJudgement>& judged) {
  if (!judged) return "";
  std::string text =
      std::string(RecoveryVerdictLabel(judged->Verdict)) + " " + std::to_string(judged->Step);
  if (judged->Verdict == RecoveryVerdict::Helped) text += " " + std::to_string(judged->RecoveryMs);
  return text;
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
  std::vector<int32_t> Ladder = {1};
  int64_t LocalStart = At(0, 14, 0);  // the local time the case begins at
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
    case ResetVerdict::Backoff:
      return "Backoff";
    case ResetVerdict::QuietHours:
      return "QuietHours";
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
  WallMs wall = LocalWallMs(GetParam().LocalStart);
  ResetGuard guard([&] { return monotonic; }, [&] { return boot; });
  guard.SetWallClock([&] { return wall; });
  std::vector<std::string> logged;
  guard.SetEventLog([&](const std::string& line) { logged.push_back(line); });
  guard.Configure(GetParam().Settings);
  guard.SetLadder(GetParam().Ladder);
  int64_t elapsed = 0;
  for (size_t n = 0; n < GetParam().Steps.size(); ++n) {
    const Step& step = GetParam().Steps[n];
    SCOPED_TRACE("step " + std::to_string(n) + " at " + std::to_string(elapsed) + " ms");
    switch (step.What) {
      case Step::Wait:
        monotonic += step.Ms;
        boot += step.Ms;
        wall += step.Ms;
        elapsed += step.Ms;
        break;
      case Step::Sleep:
        boot += step.Ms;
        wall += step.Ms;
        elapsed += step.Ms;
        break;
      case Step::Planned:
        guard.ResetPlanned(0, ResetPlan{step.Int, step.Flag});
        break;
      case Step::Cancelled:
        guard.ResetEnded(0, ResetOutcome::Cancelled, "Unable to reset, cancelled");
        break;
      case Step::Probe:
        EXPECT_EQ(JudgementText(guard.ProbeSeen(step.Flag)), step.Text);
        break;
      case Step::Coming:
        EXPECT_EQ(JudgementText(guard.SessionComing()), step.Text);
        break;
      case Step::ExpectStep:
        EXPECT_EQ(guard.UpcomingStep(), step.Int);
        break;
      case Step::ExpectLog: {
        std::string lines;
        for (const std::string& line : logged) lines += (lines.empty() ? "" : "|") + line;
        EXPECT_EQ(lines, step.Text);
        logged.clear();
        break;
      }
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

// A session of the given step, 10 s long, that ends with "Reset OK" or fails.
std::vector<Step> OkSession(int32_t step = 1, bool byUser = false) {
  return {Planned(step, byUser), Started(), WaitMs(10 * kSecond), Ok()};
}
std::vector<Step> FailedSessionOf(int32_t step, bool byUser = false) {
  return {Planned(step, byUser), Started(), WaitMs(10 * kSecond), Failed()};
}

ResetGuardSettings Verify(int32_t verifySeconds) {
  ResetGuardSettings settings = Guard(60, 0);
  settings.VerifySeconds = verifySeconds;
  return settings;
}

ResetGuardSettings Quiet(const char* quietHours) {
  ResetGuardSettings settings = Guard(60, 0);
  settings.QuietHours = quietHours;
  return settings;
}

// Did a "Reset OK" help: the link back within VerifySeconds of the session's end.
INSTANTIATE_TEST_SUITE_P(
    Verdict, ResetGuardTable,
    testing::Values(
        GuardCase{"HelpedAtOnce", Guard(60, 0),
                  Concat({OkSession(),
                          {Probe(false), WaitMs(2 * kSecond), Probe(true, "helped 1 2000"),
                           Probe(true), ExpectLog("")}})},
        GuardCase{"HelpedASecondBeforeVerifySecondsRanOut", Guard(60, 0),
                  Concat({OkSession(),
                          {WaitMs(179 * kSecond), Probe(false), Probe(true, "helped 1 179000")}})},
        GuardCase{"HelpedWhenVerifySecondsRanOutJustThen", Guard(60, 0),
                  Concat({OkSession(), {WaitMs(180 * kSecond), Probe(true, "helped 1 180000")}})},
        // Judged at the first result past VerifySeconds, whoever it is of.
        GuardCase{"NotHelpedASecondLater", Guard(60, 0),
                  Concat({OkSession(),
                          {WaitMs(181 * kSecond), Probe(false, "not_helped 1"), Probe(false),
                           Probe(true)}})},
        GuardCase{"AnAnswerASecondLateComesTooLate", Guard(60, 0),
                  Concat({OkSession(), {WaitMs(181 * kSecond), Probe(true, "not_helped 1")}})},
        GuardCase{"VerifySecondsAsConfigured", Verify(30),
                  Concat({OkSession(),
                          {WaitMs(30 * kSecond), Probe(false), WaitMs(1),
                           Probe(false, "not_helped 1")}})},
        GuardCase{
            "AnotherSessionBeforeItDidNotHelp", Guard(60, 0),
            Concat({OkSession(),
                    {WaitMs(60 * kSecond), Coming("not_helped 1"), Coming(""), Probe(true, "")}})},
        GuardCase{"TheUsersSessionsAreJudgedTheSameWay", Guard(60, 0),
                  Concat({OkSession(1, true),
                          {WaitMs(5 * kSecond), Probe(true, "helped 1 5000")},
                          OkSession(2, true),
                          {WaitMs(3 * kSecond), Coming("not_helped 2")}})},
        GuardCase{"FailedAndCancelledSessionsAreNotJudged", Guard(60, 0),
                  Concat({FailedSessionOf(1),
                          {Probe(true), Planned(1, true), Started(), Cancelled(), Coming(""),
                           WaitMs(200 * kSecond), Probe(true)}})}),
    [](const testing::TestParamInfo<GuardCase>& p) { return std::string(p.param.Name); });

// Restarts that did not help lengthen the hold-off; failures keep the pace.
INSTANTIATE_TEST_SUITE_P(
    Backoff, ResetGuardTable,
    testing::Values(
        // 14:00:10 "Reset OK", 14:01:20 a failure, 14:01:30 "Reset OK" again:
        // the failure neither waits nor counts, the second OK waits 120 s.
        GuardCase{
            "FailedSessionsKeepThePaceAndTheCount", Guard(60, 0),
            Concat({OkSession(),
                    {WaitMs(60 * kSecond), Ask(V::Start), Coming("not_helped 1")},
                    FailedSessionOf(1),
                    {Ask(V::Start), Coming("")},
                    OkSession(),
                    {WaitMs(60 * kSecond), Ask(V::Backoff), Ask(V::Backoff),
                     ExpectLog("Reset postponed until 14:03:30, the last restart did not help"),
                     WaitMs(60 * kSecond - 1), Ask(V::Backoff), WaitMs(1), Ask(V::Start),
                     ExpectLog("")}})},
        GuardCase{"TheLinksReturnStartsTheCountAgain", Guard(60, 0),
                  Concat({OkSession(),
                          {WaitMs(60 * kSecond), Coming("not_helped 1")},
                          OkSession(),
                          {WaitMs(181 * kSecond), Probe(false, "not_helped 1"), Probe(true)},
                          OkSession(),
                          {WaitMs(59 * kSecond), Ask(V::HoldOff), WaitMs(kSecond), Ask(V::Start),
                           ExpectLog("")}})},
        GuardCase{"AReturnShortensTheWaitUnderWay", Guard(60, 0),
                  Concat({OkSession(),
                          {WaitMs(60 * kSecond), Coming("not_helped 1")},
                          OkSession(),
                          {WaitMs(30 * kSecond), Ask(V::Backoff), Probe(true, "helped 1 30000"),
                           Ask(V::HoldOff), WaitMs(30 * kSecond), Ask(V::Start)}})},
        // A cancel is the user's: the hold-off under way and the count stay.
        GuardCase{"ACancelMovesNothing", Guard(60, 0),
                  Concat({OkSession(),
                          {WaitMs(60 * kSecond), Coming("not_helped 1")},
                          OkSession(),
                          {Planned(1, true), Started(), Cancelled(), WaitMs(100 * kSecond),
                           Ask(V::Backoff), WaitMs(20 * kSecond), Ask(V::Start)}})}),
    [](const testing::TestParamInfo<GuardCase>& p) { return std::string(p.param.Name); });

// When a step fails or does not help, the rule's next session uses the next one.
INSTANTIATE_TEST_SUITE_P(
    Ladder, ResetGuardTable,
    testing::Values(
        GuardCase{"OneStep", Guard(60, 0),
                  Concat({{ExpectStep(1)},
                          FailedSessionOf(1),
                          {ExpectStep(1)},
                          OkSession(),
                          {ExpectStep(1), Coming("not_helped 1"), ExpectStep(1), ExpectLog("")}})},
        GuardCase{"EveryStepFails",
                  Guard(60, 0),
                  Concat({{ExpectStep(1)},
                          FailedSessionOf(1),
                          {ExpectStep(2), ExpectLog("Reset step 1 started")},
                          FailedSessionOf(2),
                          {ExpectStep(3)},
                          FailedSessionOf(3),
                          {ExpectStep(1), ExpectLog("Reset step 2 started|Reset step 3 started")}}),
                  {1, 2, 3}},
        GuardCase{
            "StepTwoAbsent",
            Guard(60, 0),
            Concat({FailedSessionOf(1), {ExpectStep(3)}, FailedSessionOf(3), {ExpectStep(1)}}),
            {1, 3}},
        // Not helped, at VerifySeconds or because the next session starts;
        // after the last step the first again, with the backoff.
        GuardCase{"StepsThatDoNotHelp",
                  Guard(60, 0),
                  Concat({OkSession(1),
                          {ExpectStep(2), WaitMs(181 * kSecond), Probe(false, "not_helped 1"),
                           ExpectStep(2)},
                          OkSession(2),
                          {ExpectStep(1), WaitMs(100 * kSecond), Ask(V::Backoff),
                           Coming("not_helped 2"), ExpectStep(1),
                           ExpectLog("Reset step 1 started|Reset step 1 did not help|"
                                     "Reset step 2 started|Reset postponed until 14:05:21, the "
                                     "last restart did not help|Reset step 2 did not help")},
                          OkSession(1),
                          {WaitMs(200 * kSecond), Probe(false, "not_helped 1"), Ask(V::Backoff),
                           WaitMs(40 * kSecond), Ask(V::Start)}}),
                  {1, 2}},
        GuardCase{"AStepThatHelpsStartsTheLadderAgain",
                  Guard(60, 0),
                  Concat({FailedSessionOf(1),
                          OkSession(2),
                          {WaitMs(kSecond), Probe(true, "helped 2 1000"), ExpectStep(1),
                           ExpectLog("Reset step 1 started|Reset step 2 started|"
                                     "Reset step 2 helped")}}),
                  {1, 2, 3}},
        GuardCase{
            "TheLinksReturnStartsTheLadderAgain",
            Guard(60, 0),
            Concat({FailedSessionOf(1),
                    FailedSessionOf(2),
                    {ExpectStep(3), Probe(false), ExpectStep(3), Probe(true), ExpectStep(1)}}),
            {1, 2, 3}},
        // "Restart now" of any step leaves the ladder where it was, and so
        // does a cancel.
        GuardCase{"TheUsersSessionsLeaveTheLadder",
                  Guard(60, 0),
                  Concat({FailedSessionOf(1),
                          FailedSessionOf(3, true),
                          {ExpectStep(2)},
                          OkSession(1, true),
                          {Coming("not_helped 1"), ExpectStep(2), Planned(2), Started(),
                           Cancelled(), ExpectStep(2)}}),
                  {1, 2, 3}}),
    [](const testing::TestParamInfo<GuardCase>& p) { return std::string(p.param.Name); });

// No session of the rule starts in a window of quiet hours; each window is said once.
INSTANTIATE_TEST_SUITE_P(
    QuietHours, ResetGuardTable,
    testing::Values(
        GuardCase{"InsideOutsideAndAcrossMidnight",
                  Quiet("22:00-06:30, 12:00-12:15"),
                  {Ask(V::Start), WaitMs(59 * kSecond), Ask(V::Start), WaitMs(kSecond),
                   Ask(V::QuietHours), Ask(V::QuietHours),
                   ExpectLog("Reset skipped, quiet hours until 06:30"), WaitMs(3 * kHour),
                   Ask(V::QuietHours), WaitMs(5 * kHour + 29 * kMinute + 59 * kSecond),
                   Ask(V::QuietHours), ExpectLog(""), WaitMs(kSecond), Ask(V::Start),
                   WaitMs(5 * kHour + 30 * kMinute), Ask(V::QuietHours),
                   ExpectLog("Reset skipped, quiet hours until 12:15"), WaitMs(15 * kMinute - 1),
                   Ask(V::QuietHours), WaitMs(1), Ask(V::Start),
                   // The next night's window is said again.
                   WaitMs(9 * kHour + 45 * kMinute), Ask(V::QuietHours), WaitMs(kHour),
                   Ask(V::QuietHours), ExpectLog("Reset skipped, quiet hours until 06:30")},
                  {1},
                  At(0, 21, 59)},
        // A window met only the next night (the link was fine in between) is
        // said then too.
        GuardCase{"EachNightIsSaid",
                  Quiet("22:00-06:30"),
                  {Ask(V::QuietHours), WaitMs(24 * kHour), Ask(V::QuietHours),
                   ExpectLog("Reset skipped, quiet hours until 06:30|"
                             "Reset skipped, quiet hours until 06:30")},
                  {1},
                  At(0, 23, 0)},
        GuardCase{"AMalformedValueIsNoWindow", Quiet("22:00"), {Ask(V::Start)}, {1}, At(0, 23, 0)},
        GuardCase{"ThePauseAndTheHoldOffComeFirst",
                  Quiet("22:00-06:30"),
                  Concat({OkSession(),
                          {Ask(V::HoldOff), WaitMs(60 * kSecond), PauseMs(kHour), Ask(V::Paused),
                           ExpectLog(""), Resume(), Ask(V::QuietHours),
                           ExpectLog("Reset skipped, quiet hours until 06:30")}}),
                  {1},
                  At(0, 23, 0)}),
    [](const testing::TestParamInfo<GuardCase>& p) { return std::string(p.param.Name); });

TEST(ResetGuardLog, TheHourlyLimitIsSaidOnce) {
  int64_t clock = 0;
  ResetGuard guard([&] { return clock; }, [&] { return clock; });
  std::vector<std::string> logged;
  guard.SetEventLog([&](const std::string& line) { logged.push_back(line); });
  guard.Configure(Guard(0, 1));
  guard.ResetStarted(0);
  guard.ResetEnded(0, ResetOutcome::ConnectFailed, "Unable to reset, cannot connect to ap");
  EXPECT_EQ(guard.MayStart(), ResetVerdict::LimitReached);
  EXPECT_EQ(guard.MayStart(), ResetVerdict::LimitStillReached);
  EXPECT_EQ(logged, std::vector<std::string>{"Reset skipped, limit reached"});
}

struct BackoffCase {
  const char* Name;
  int32_t HoldOffSeconds;
  int32_t BackoffMaxSeconds;
  std::vector<int64_t> Waits;  // s, after each "Reset OK" of one link outage
};

void PrintTo(const BackoffCase& c, std::ostream* os) {
  *os << c.Name;
}

class BackoffTable : public testing::TestWithParam<BackoffCase> {};

// A link outage the restarts never end: every session ends "Reset OK", the
// rule fires every 5 s, and a probe result comes every second. The next
// session starts when the wait after the last one is over, not a
// millisecond earlier; each wait the backoff adds is said once, naming its end.
TEST_P(BackoffTable, WaitsAfterEachRestartThatDidNotHelp) {
  const BackoffCase& c = GetParam();
  const int64_t start = At(0, 14, 0);
  int64_t elapsed = 0;  // ms since start, on every clock
  ResetGuard guard([&] { return elapsed; }, [&] { return elapsed + 7 * kHour; });
  guard.SetWallClock([&] { return LocalWallMs(start) + elapsed; });
  std::vector<std::string> logged;
  guard.SetEventLog([&](const std::string& line) { logged.push_back(line); });
  ResetGuardSettings settings = Guard(c.HoldOffSeconds, 0);
  settings.BackoffMaxSeconds = c.BackoffMaxSeconds;
  guard.Configure(settings);

  std::vector<std::string> expectedLog;
  for (size_t n = 0; n < c.Waits.size(); ++n) {
    SCOPED_TRACE("restart " + std::to_string(n + 1));
    ASSERT_EQ(guard.MayStart(), ResetVerdict::Start);
    guard.SessionComing();
    guard.ResetPlanned(0, ResetPlan{1, false});
    guard.ResetStarted(0);
    elapsed += 10 * kSecond;
    guard.ResetEnded(0, ResetOutcome::Ok, "Reset OK");
    EXPECT_EQ(guard.RestartsNotHelped(), static_cast<int32_t>(n));
    const int64_t ok = elapsed;
    const int64_t waitMs = c.Waits[n] * kSecond;
    const bool added = c.Waits[n] > c.HoldOffSeconds;
    if (added) {
      expectedLog.push_back(
          "Reset postponed until " + ClockText(start + ok / 1000 + c.Waits[n]) + ", the last " +
          (n == 1 ? std::string("restart") : std::to_string(n) + " restarts") + " did not help");
    }
    while (elapsed + kSecond < ok + waitMs) {
      elapsed += kSecond;
      guard.ProbeSeen(false);
      if ((elapsed - ok) % (5 * kSecond) == 0) {
        EXPECT_EQ(guard.MayStart(), added ? ResetVerdict::Backoff : ResetVerdict::HoldOff);
      }
    }
    elapsed = ok + waitMs - 1;
    if (waitMs > 0) {
      EXPECT_EQ(guard.MayStart(), added ? ResetVerdict::Backoff : ResetVerdict::HoldOff);
    }
    elapsed = ok + waitMs;
  }
  EXPECT_EQ(logged, expectedLog);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackoffTable,
    testing::Values(
        BackoffCase{"DoublingUpToTheCap", 60, 1800, {60, 120, 240, 480, 960, 1800, 1800}},
        BackoffCase{"BackoffMaxZeroKeepsTheOldPace", 60, 0, {60, 60, 60, 60}},
        BackoffCase{"ACapBetweenTheSteps", 60, 100, {60, 100, 100}},
        BackoffCase{"ACapBelowTheHoldOffNeverShortensIt", 60, 30, {60, 60, 60}},
        BackoffCase{"NoHoldOffNoBackoff", 0, 1800, {0, 0, 0}},
        BackoffCase{"AShortHoldOff", 5, 1800, {5, 10, 20, 40}}),
    [](const testing::TestParamInfo<BackoffCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace pingard
