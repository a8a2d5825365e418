#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/controller.h"
#include "platform/system.h"
#include "tests/core/controller_internals.h"
#include "tests/core/fake_session.h"
#include "tests/core/rule_driver.h"
#include "tests/core/test_support.h"

namespace pingard {
namespace {

using test::FakeSession;
using test::FakeView;
using test::SessionLog;

class ResetRule : public ::testing::Test {
 protected:
  void Make(ResetSessionFactory factory) {
    controller_ = std::make_unique<MainController>(view_, dispatcher_, Edition104Defaults(),
                                                   std::move(factory));
    for (int32_t i = 0; i < kHostCount; ++i) {
      Internals(*controller_).Monitors[static_cast<size_t>(i)] =
          std::make_unique<TPingObj>(view_, i);
    }
    Internals(*controller_).Monitors[3]->ResetEnabled = false;
    Internals(*controller_).MaxTimeouts = 5;
  }

  ResetSessionFactory RecordingFactory() {
    return [this](const SessionContext& context) -> std::unique_ptr<IResetSession> {
      EXPECT_EQ(context.ResetIdleEvent, &Internals(*controller_).ResetIdleEvent);
      EXPECT_EQ(context.StopEvent, &Internals(*controller_).StopEvent);
      EXPECT_EQ(context.Challenges, &Internals(*controller_).Challenges);
      firedAt_.push_back(step_);
      auto session = std::make_unique<FakeSession>(log_, Internals(*controller_).ResetIdleEvent);
      last_ = session.get();
      return session;
    };
  }

  void Fail(int32_t host) {
    controller_->HandleResult(host, -1);
    ++step_;
  }

  // One entry of a case's results: a host index fails that host, a negative
  // entry -(i+1) is an answer of host i.
  void Play(int32_t entry) {
    if (entry >= 0) {
      Fail(entry);
    } else {
      controller_->HandleResult(-entry - 1, 3);
      ++step_;
    }
  }

  void EnableResets(const std::array<bool, kHostCount>& enabled) {
    for (size_t i = 0; i < enabled.size(); ++i) {
      Internals(*controller_).Monitors[i]->ResetEnabled = enabled[i];
    }
  }

  std::vector<int32_t> Streaks() const {
    std::vector<int32_t> streaks;
    for (const auto& monitor : Internals(*controller_).Monitors)
      streaks.push_back(monitor->ConsecutiveTimeouts);
    return streaks;
  }

  FakeView view_;
  LoopDispatcher dispatcher_;
  std::unique_ptr<MainController> controller_;
  SessionLog log_;
  FakeSession* last_ = nullptr;
  std::vector<int> firedAt_;
  int step_ = 0;
};

struct RuleCase {
  const char* name;
  int32_t maxTimeouts;
  std::array<bool, kHostCount> resetEnabled;
  std::vector<int32_t> results;  // host indices; a negative entry -(i+1) is a success of host i
  std::vector<int> firedAt;      // positions in results where a session was created
  std::vector<int32_t> streaksAfter;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class ResetRuleTable : public ResetRule, public ::testing::WithParamInterface<RuleCase> {};

std::vector<int32_t> Rounds(std::vector<int32_t> hosts, int rounds) {
  std::vector<int32_t> results;
  for (int r = 0; r < rounds; ++r) results.insert(results.end(), hosts.begin(), hosts.end());
  return results;
}

std::vector<int32_t> Concat(std::vector<std::vector<int32_t>> parts) {
  std::vector<int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_P(ResetRuleTable, FiresExactlyWhenEveryResetHostIsDown) {
  const RuleCase& c = GetParam();
  Make(RecordingFactory());
  Internals(*controller_).MaxTimeouts = c.maxTimeouts;
  EnableResets(c.resetEnabled);
  for (const int32_t entry : c.results) Play(entry);
  EXPECT_EQ(firedAt_, c.firedAt);
  EXPECT_EQ(Streaks(), c.streaksAfter);
}

constexpr std::array<bool, kHostCount> kDefaultEnabled = {true, true, true, false};
constexpr std::array<bool, kHostCount> kNoneEnabled = {false, false, false, false};

INSTANTIATE_TEST_SUITE_P(
    Table, ResetRuleTable,
    ::testing::Values(
        // The link fails for all: the failure that brings the last of hosts 1-3
        // to 5 fires (round 5, host 3 = position 18); host 4 does not matter.
        RuleCase{
            "DefaultsAllFail", 5, kDefaultEnabled, Rounds({0, 1, 2, 3}, 5), {18}, {0, 0, 0, 1}},
        RuleCase{"Host4AloneNeverFires", 5, kDefaultEnabled, Rounds({3}, 20), {}, {0, 0, 0, 20}},
        // Host2 at 7, hosts 1 and 3 at 4: nothing; host 1 to 5: nothing; host 3
        // to 5 fires and every streak, host 2's too, goes back to 0.
        RuleCase{"Host2AtSevenOthersAtFour",
                 5,
                 kDefaultEnabled,
                 Concat({Rounds({1}, 7), Rounds({0}, 4), Rounds({2}, 4), {0}, {2}}),
                 {16},
                 {0, 0, 0, 0}},
        RuleCase{"NoHostEnabled", 5, kNoneEnabled, Rounds({0, 1, 2, 3}, 30), {}, {30, 30, 30, 30}},
        RuleCase{
            "MaxTimeoutsZeroFiresAtTheFirstFailure", 0, kDefaultEnabled, {0, 1}, {0}, {0, 0, 0, 0}},
        RuleCase{"MaxTimeoutsNegativeFiresAtTheFirstFailure",
                 -3,
                 kDefaultEnabled,
                 {2},
                 {0},
                 {0, 0, 0, 0}},
        RuleCase{"SuccessBreaksTheStreak",
                 2,
                 kDefaultEnabled,
                 Concat({Rounds({0, 1}, 2), {-3}, {2}, {-1}, {2}, {0}}),
                 {},
                 {1, 2, 2, 0}},
        RuleCase{"OneEnabledHostFiresAlone",
                 3,
                 {false, true, false, false},
                 Rounds({1}, 3),
                 {2},
                 {0, 0, 0, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// k of n: the rule fires when at least MinHostsDown of the reset-enabled
// hosts are down (all of them with 0, or with more than there are). Each
// session ends at once, so that every firing starts one.
struct KOfNCase {
  const char* name;
  int32_t minHostsDown;
  std::array<bool, kHostCount> resetEnabled;
  std::vector<int32_t> results;  // as in RuleCase
  std::vector<int> firedAt;
  std::vector<int32_t> streaksAfter;
};

void PrintTo(const KOfNCase& c, std::ostream* os) {
  *os << c.name;
}

class KOfNTable : public ResetRule, public ::testing::WithParamInterface<KOfNCase> {};

TEST_P(KOfNTable, FiresWhenEnoughResetHostsAreDown) {
  const KOfNCase& c = GetParam();
  Make(RecordingFactory());
  Internals(*controller_).MaxTimeouts = 2;
  Internals(*controller_).MinHostsDown = c.minHostsDown;
  EnableResets(c.resetEnabled);
  for (const int32_t entry : c.results) {
    Play(entry);
    if (last_ != nullptr) {
      last_->End();
      last_ = nullptr;
    }
  }
  EXPECT_EQ(firedAt_, c.firedAt);
  EXPECT_EQ(Streaks(), c.streaksAfter);
}

// Hosts 1 to 3 fail in turns (positions 0 1 2, 3 4 5, ...): each reaches 2,
// the rule's MaxTimeouts, in the second round of each pair.
INSTANTIATE_TEST_SUITE_P(
    Table, KOfNTable,
    ::testing::Values(
        KOfNCase{"OneOfThree", 1, kDefaultEnabled, Rounds({0, 1, 2}, 4), {3, 7, 11}, {0, 0, 0, 0}},
        KOfNCase{"TwoOfThree", 2, kDefaultEnabled, Rounds({0, 1, 2}, 4), {4, 9}, {0, 1, 1, 0}},
        KOfNCase{"ThreeOfThree", 3, kDefaultEnabled, Rounds({0, 1, 2}, 4), {5, 11}, {0, 0, 0, 0}},
        KOfNCase{"ZeroIsAll", 0, kDefaultEnabled, Rounds({0, 1, 2}, 4), {5, 11}, {0, 0, 0, 0}},
        KOfNCase{"MoreThanThereAreIsAll",
                 4,
                 kDefaultEnabled,
                 Rounds({0, 1, 2}, 4),
                 {5, 11},
                 {0, 0, 0, 0}},
        KOfNCase{"TheHostWithoutResetNeverCounts",
                 1,
                 kDefaultEnabled,
                 Rounds({3}, 10),
                 {},
                 {0, 0, 0, 10}},
        // Host 2 answers throughout.
        KOfNCase{"TwoOfThreeWithOneAnswering",
                 2,
                 kDefaultEnabled,
                 Rounds({0, -2, 2}, 3),
                 {5},
                 {1, 0, 1, 0}},
        KOfNCase{"ThreeOfThreeWithOneAnswering",
                 3,
                 kDefaultEnabled,
                 Rounds({0, -2, 2}, 3),
                 {},
                 {3, 0, 3, 0}},
        KOfNCase{"TwoOfTheOnlyOne",
                 2,
                 {false, true, false, false},
                 Rounds({1}, 4),
                 {1, 3},
                 {0, 0, 0, 0}},
        KOfNCase{"NoHostEnabled", 1, kNoneEnabled, Rounds({0, 1, 2, 3}, 4), {}, {4, 4, 4, 4}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ResetRule, RuleMetWhileASessionHoldsTheTokenStartsNothingButClearsStreaks) {
  Make(RecordingFactory());
  Internals(*controller_).MaxTimeouts = 1;
  Fail(0);
  Fail(1);
  Fail(2);  // fires: session 1 starts and holds the token
  ASSERT_EQ(log_.created, 1);
  EXPECT_FALSE(Internals(*controller_).ResetIdleEvent.IsSet());
  Fail(0);
  Fail(1);
  Fail(3);
  Fail(2);  // met again while the session runs
  EXPECT_EQ(log_.created, 1);
  EXPECT_EQ(Streaks(), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_FALSE(Internals(*controller_).ResetIdleEvent.IsSet());
}

TEST_F(ResetRule, NextFiringReleasesTheEndedSessionAndStartsANewOne) {
  Make(RecordingFactory());
  Internals(*controller_).MaxTimeouts = 1;
  for (int32_t host : {0, 1, 2}) Fail(host);
  ASSERT_EQ(log_.created, 1);
  FakeSession* first = last_;
  first->End();
  EXPECT_EQ(log_.destroyed, 0);  // kept until the next firing
  for (int32_t host : {0, 1, 2}) Fail(host);
  EXPECT_EQ(log_.created, 2);
  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_NE(last_, nullptr);
  EXPECT_FALSE(Internals(*controller_).ResetIdleEvent.IsSet());
}

struct FactoryFailure {
  const char* name;
  ResetSessionFactory factory;
};

class ResetRuleWithoutSession : public ResetRule,
                                public ::testing::WithParamInterface<FactoryFailure> {};

TEST_P(ResetRuleWithoutSession, GivesTheTokenBackAndClearsStreaks) {
  Make(GetParam().factory);
  Internals(*controller_).MaxTimeouts = 2;
  for (int round = 0; round < 2; ++round) {
    for (int32_t host : {0, 1, 2, 3}) Fail(host);
  }
  EXPECT_TRUE(Internals(*controller_).ResetIdleEvent.IsSet());
  EXPECT_EQ(Internals(*controller_).ResetThread, nullptr);
  EXPECT_EQ(Streaks(), (std::vector<int32_t>{0, 0, 0, 1}));
  // And the rule can fire again later.
  for (int round = 0; round < 2; ++round) {
    for (int32_t host : {0, 1, 2}) Fail(host);
  }
  EXPECT_TRUE(Internals(*controller_).ResetIdleEvent.IsSet());
  EXPECT_EQ(Streaks(), (std::vector<int32_t>{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResetRuleWithoutSession,
    ::testing::Values(FactoryFailure{"NoFactory", ResetSessionFactory()},
                      FactoryFailure{"FactoryThrows",
                                     [](const SessionContext&) -> std::unique_ptr<IResetSession> {
                                       throw std::runtime_error("no thread");
                                     }},
                      FactoryFailure{"FactoryGivesNothing",
                                     [](const SessionContext&) -> std::unique_ptr<IResetSession> {
                                       return nullptr;
                                     }}),
    [](const auto& p) { return std::string(p.param.name); });

// "Restart now" needs only a free token: no host has to be down, and the
// streaks the rule counts are left alone.
TEST_F(ResetRule, ResetNowStartsASessionWhenTheTokenIsFreeWhateverTheRule) {
  Make(RecordingFactory());
  Internals(*controller_).MaxTimeouts = 3;
  Fail(0);
  ASSERT_TRUE(controller_->ResetNow());
  EXPECT_EQ(log_.created, 1);
  EXPECT_FALSE(Internals(*controller_).ResetIdleEvent.IsSet());
  EXPECT_EQ(Streaks(), (std::vector<int32_t>{1, 0, 0, 0}));

  // While it runs, neither a second press nor the rule starts another.
  EXPECT_FALSE(controller_->ResetNow());
  for (int round = 0; round < 3; ++round) {
    for (int32_t host : {0, 1, 2}) Fail(host);
  }
  EXPECT_EQ(log_.created, 1);

  // Ended, the next press releases it and starts a new one.
  last_->End();
  EXPECT_TRUE(controller_->ResetNow());
  EXPECT_EQ(log_.created, 2);
  EXPECT_EQ(log_.destroyed, 1);

  // Not once shutdown has begun.
  last_->End();
  controller_->SetExiting();
  EXPECT_FALSE(controller_->ResetNow());
  EXPECT_EQ(log_.created, 2);
  EXPECT_TRUE(Internals(*controller_).ResetIdleEvent.IsSet());
}

TEST_P(ResetRuleWithoutSession, ResetNowGivesTheTokenBackToo) {
  Make(GetParam().factory);
  EXPECT_TRUE(controller_->ResetNow());
  EXPECT_TRUE(Internals(*controller_).ResetIdleEvent.IsSet());
  EXPECT_EQ(Internals(*controller_).ResetThread, nullptr);
  EXPECT_TRUE(controller_->ResetNow());
}

TEST_F(ResetRule, ResultsOutsideTheRowsOrAfterExitChangeNothing) {
  Make(RecordingFactory());
  const auto before = view_.events.size();
  controller_->HandleResult(kHostCount, 10);
  controller_->HandleResult(-1, 10);
  controller_->HandleResult(INT32_MAX, -1);
  EXPECT_EQ(view_.events.size(), before);

  controller_->SetExiting();
  controller_->HandleResult(0, 10);
  EXPECT_EQ(view_.events.size(), before);
  EXPECT_EQ(Internals(*controller_).Monitors[0]->ReplyCount, 0u);
}

TEST_F(ResetRule, ResultsAfterShutdownBeganChangeNothing) {
  Make(RecordingFactory());
  Internals(*controller_).StopEvent.Set();
  controller_->HandleResult(1, -1);
  EXPECT_EQ(Internals(*controller_).Monitors[1]->TimeoutCount, 0u);
  EXPECT_EQ(view_.HostText(1, HostColumn::Loss), "-");
}

TEST_F(ResetRule, ShutdownAsksARunningSessionToStop) {
  Make(RecordingFactory());
  Internals(*controller_).MaxTimeouts = 1;
  for (int32_t host : {0, 1, 2}) Fail(host);
  ASSERT_EQ(log_.created, 1);
  controller_->FormDestroy();
  EXPECT_EQ(log_.terminated, 1);
  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_FALSE(controller_->HasAbandonedThreads());
}

TEST_F(ResetRule, ShutdownWithAnEndedSessionDoesNotStopIt) {
  Make(RecordingFactory());
  Internals(*controller_).MaxTimeouts = 1;
  for (int32_t host : {0, 1, 2}) Fail(host);
  last_->End();
  controller_->FormDestroy();
  EXPECT_EQ(log_.terminated, 0);
  EXPECT_EQ(log_.destroyed, 1);
}

// The rule with its guard rails, on clocks the test moves. A session reports
// through the controller's status operations, as a real one does.
class GuardedResetRule : public ResetRule {
 protected:
  static constexpr int64_t kPingPassMs = 2000;  // one result of every host

  void MakeGuarded(int32_t holdOffSeconds, int32_t maxPerHour) {
    Make(RecordingFactory());
    Internals(*controller_).MaxTimeouts = 2;
    ResetGuardSettings settings;
    settings.HoldOffSeconds = holdOffSeconds;
    settings.MaxPerHour = maxPerHour;
    controller_->Guard().Configure(settings);
    drive_.PassMs = kPingPassMs;
    drive_.Attach(*controller_);
  }

  void Pass(bool linkUp) { drive_.Pass(linkUp); }
  void Passes(int count, bool linkUp) { drive_.Passes(count, linkUp); }
  void Wait(int64_t ms) { drive_.Wait(ms); }
  // The session last made runs for 10 s and ends as told.
  void EndSession(bool ok) {
    ASSERT_NE(last_, nullptr);
    drive_.EndSession(last_, ok ? ResetOutcome::Ok : ResetOutcome::ConnectFailed, "127.0.0.1");
  }

  size_t LogLines(const std::string& text) const {
    if (!test::FileExists(cwd_.File("watchdog.log"))) return 0;
    const std::string log = test::ReadFile(cwd_.File("watchdog.log"));
    size_t count = 0;
    for (size_t at = log.find(": " + text + "\r\n"); at != std::string::npos;
         at = log.find(": " + text + "\r\n", at + 1)) {
      ++count;
    }
    return count;
  }

  test::ScopedTempCwd cwd_;  // watchdog.log
  RuleDriver drive_;
};

struct BootCase {
  const char* name;
  int32_t holdOffSeconds;
  int sessionsWhileBooting;  // including the one that restarted the device
};

void PrintTo(const BootCase& c, std::ostream* os) {
  *os << c.name;
}

class DeviceBoot : public GuardedResetRule, public ::testing::WithParamInterface<BootCase> {};

// The device takes 50 s to boot after "Reset OK"; the hosts behind it fail
// all that time. With the hold-off that is one session; without it the rule
// fires again at its own pace and restarts a booting device.
TEST_P(DeviceBoot, OneSessionAcrossTheBoot) {
  MakeGuarded(GetParam().holdOffSeconds, 0);
  Passes(2, false);
  ASSERT_EQ(log_.created, 1);
  EndSession(true);
  Passes(25, false);  // booting
  Passes(5, true);
  EXPECT_EQ(log_.created, GetParam().sessionsWhileBooting);
  // Failures still count and show while the hold-off lasts.
  EXPECT_EQ(Internals(*controller_).Monitors[0]->TimeoutCount, 27u);
  EXPECT_EQ(LogLines("Reset OK"), 1u);
  EXPECT_EQ(LogLines("Reset skipped, limit reached"), 0u);

  // Long after, the link fails again: a session starts as it always did.
  if (last_ != nullptr) EndSession(false);
  const int before = log_.created;
  Passes(2, false);
  EXPECT_EQ(log_.created, before + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceBoot,
                         ::testing::Values(BootCase{"HoldOff60", 60, 1},
                                           BootCase{"HoldOffZeroKeepsTheOldPace", 0, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(GuardedResetRule, TheHourlyLimitIsLoggedOnceUntilASessionMayStartAgain) {
  MakeGuarded(0, 2);
  const int64_t firstStart = drive_.Boot + 2 * kPingPassMs;
  for (int firing = 0; firing < 2; ++firing) {
    Passes(2, false);
    ASSERT_EQ(log_.created, firing + 1);
    EndSession(false);
    Wait(10 * 60 * 1000);
  }
  Passes(12, false);  // six more firings, all refused
  EXPECT_EQ(log_.created, 2);
  EXPECT_EQ(LogLines("Reset skipped, limit reached"), 1u);
  EXPECT_EQ(Streaks(), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(Internals(*controller_).ResetIdleEvent.IsSet());

  // When the first start is an hour old there is room for one more, then the
  // limit is reached again and said again.
  Wait(firstStart + 60 * 60 * 1000 - 2 * kPingPassMs - drive_.Boot);
  Passes(2, false);
  ASSERT_EQ(log_.created, 3);
  EndSession(false);
  Passes(4, false);
  EXPECT_EQ(log_.created, 3);
  EXPECT_EQ(LogLines("Reset skipped, limit reached"), 2u);
}

TEST_F(GuardedResetRule, AWakeFromSuspendStartsEveryRunAgain) {
  MakeGuarded(60, 0);
  Internals(*controller_).MaxTimeouts = 3;
  Passes(2, false);
  EXPECT_EQ(Streaks(), (std::vector<int32_t>{2, 2, 2, 0}));
  drive_.Boot += 10 * 60 * 1000;  // ten minutes asleep
  // The first failure after the wake-up starts a new run instead of ending the old one.
  Pass(false);
  EXPECT_EQ(Streaks(), (std::vector<int32_t>{1, 1, 1, 0}));
  EXPECT_EQ(log_.created, 0);
  // Within the 30 s grace the rule fires every 6 s and is refused; after it,
  // it starts a session.
  Passes(14, false);
  EXPECT_EQ(log_.created, 0);
  Passes(3, false);
  EXPECT_EQ(log_.created, 1);
}

TEST_F(GuardedResetRule, APausedRuleStartsNothingUntilThePauseEnds) {
  MakeGuarded(60, 0);
  int told = 0;
  controller_->ResetPauseChanged = [&] { ++told; };
  const int64_t before = WallClockMs();
  controller_->PauseResets(60 * 60 * 1000);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(controller_->ResetsPaused());
  ASSERT_TRUE(controller_->ResetsPausedUntil());
  EXPECT_GE(*controller_->ResetsPausedUntil(), before + 60 * 60 * 1000);
  Passes(20, false);
  EXPECT_EQ(log_.created, 0);
  EXPECT_EQ(told, 1);

  // The pause runs out: the next result notices it and says so, once.
  Wait(60 * 60 * 1000);
  Pass(true);
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(controller_->ResetsPaused());
  EXPECT_FALSE(controller_->ResetsPausedUntil());
  Passes(2, false);
  EXPECT_EQ(log_.created, 1);
  EXPECT_EQ(told, 2);

  EndSession(false);
  controller_->PauseResets(60 * 60 * 1000);
  controller_->ResumeResets();
  EXPECT_EQ(told, 4);
  EXPECT_FALSE(controller_->ResetsPaused());
  Passes(2, false);
  EXPECT_EQ(log_.created, 2);
}

}  // namespace
}  // namespace pingard
