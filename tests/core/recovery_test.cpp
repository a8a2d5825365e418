// The recovery loop around the reset rule, through the controller: the
// ladder's steps reach their sessions, the observers hear each session's plan,
// the break the trace found and the verdict, in order; the trace holds the
// token and ends with shutdown; quiet hours, SkipWhenBeyond and a cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/controller.h"
#include "tests/core/controller_internals.h"
#include "tests/core/fake_session.h"
#include "tests/core/rule_driver.h"
#include "tests/core/test_support.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using test::FakeSession;
using test::FakeView;
using test::SessionLog;

constexpr int64_t kSecond = 1000;

class Recorder : public IMonitorObserver {
 public:
  void BreakLocated(WallMs, const BreakLocation& where) override {
    const char* place = where.Where == BreakLocation::Place::BeyondDevice ? "beyond"
                        : where.Where == BreakLocation::Place::AtDevice   ? "at"
                                                                          : "unknown";
    events.push_back(std::string("break ") + place + " " + where.LastHop + " " +
                     std::to_string(where.LastHopTtl));
  }
  void ResetPlanned(WallMs, const ResetPlan& plan) override {
    events.push_back("planned " + std::to_string(plan.Step) + (plan.ByUser ? " user" : " rule"));
  }
  void ResetStarted(WallMs) override { events.push_back("started"); }
  void ResetEnded(WallMs, ResetOutcome outcome, const std::string&) override {
    events.push_back(std::string("ended ") + ResetOutcomeLabel(outcome));
  }
  void ResetJudged(WallMs, const ResetJudgement& judgement) override {
    events.push_back(std::string("judged ") + RecoveryVerdictLabel(judgement.Verdict) + " " +
                     std::to_string(judgement.Step));
  }
  void DegradedChanged(WallMs, const DegradedState& state) override {
    events.push_back(state.Degraded ? "degraded on " + std::to_string(state.LossPercent) + " " +
                                          std::to_string(state.MedianMs)
                                    : std::string("degraded off"));
  }
  std::vector<std::string> events;
};

// What a session was given.
struct Made {
  int32_t Step = 0;
  std::string Host;
  ResetMethod Method = ResetMethod::Telnet;
  std::string Command;
  std::vector<std::string> Challenges;
  int64_t BootMs = 0;  // when it was made
  std::string Told;    // what the observers had heard last then
};

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = std::make_unique<MainController>(
        view_, dispatcher_, Edition104Defaults(),
        [this](const SessionContext& context) -> std::unique_ptr<IResetSession> {
          made_.push_back(
              {context.Step, context.ResetHostName, context.Restart.Method, context.Restart.Command,
               context.Challenges ? *context.Challenges : std::vector<std::string>(), drive_.Boot,
               recorder_.events.empty() ? std::string() : recorder_.events.back()});
          auto session =
              std::make_unique<FakeSession>(log_, Internals(*controller_).ResetIdleEvent);
          last_ = session.get();
          return session;
        });
    for (int32_t i = 0; i < kHostCount; ++i) {
      auto monitor = std::make_unique<TPingObj>(view_, i);
      monitor->AddressText = "127.0.0." + std::to_string(i + 1);
      monitor->ResetEnabled = i != 3;
      Internals(*controller_).Monitors[static_cast<size_t>(i)] = std::move(monitor);
    }
    Internals(*controller_).MaxTimeouts = 2;
    Internals(*controller_).ResetHostName = "127.0.0.5";
    drive_.Boot = bootStart_;
    drive_.Attach(*controller_);
    controller_->Guard().SetWallClock([this] { return wallStart_ + (drive_.Boot - bootStart_); });
    controller_->AddObserver(recorder_);
  }

  void TearDown() override {
    if (controller_) controller_->FormDestroy();
  }

  // 14:00:00 local time on a day in January.
  static WallMs LocalTwoPm() {
    std::tm local{};
    local.tm_year = 2027 - 1900;
    local.tm_mday = 11;
    local.tm_hour = 14;
    local.tm_isdst = -1;
    return static_cast<WallMs>(std::mktime(&local)) * 1000;
  }

  // Puts settings in force as the dialog's "OK" does (watchdog.ini in the
  // test's directory).
  void Apply(const std::function<void(Settings&)>& change) {
    Settings settings = controller_->CurrentSettings();
    change(settings);
    controller_->ApplySettings(settings);
  }

  static ResetStepSettings SshStep(const std::string& host, const std::string& command) {
    ResetStepSettings step;
    step.Enabled = true;
    step.HostName = host;
    step.Restart.Method = ResetMethod::Ssh;
    step.Restart.Command = command;
    return step;
  }

  void Pass(bool linkUp) { drive_.Pass(linkUp); }
  void Passes(int count, bool linkUp) { drive_.Passes(count, linkUp); }
  void Wait(int64_t ms) { drive_.Wait(ms); }
  // The session last made runs for 10 s and ends as told.
  void EndSession(ResetOutcome outcome) {
    ASSERT_NE(last_, nullptr);
    drive_.EndSession(last_, outcome, "127.0.0.5");
  }

  // Runs the main thread's queue until cond holds.
  bool PumpUntil(const std::function<bool()>& cond) {
    return test::WaitUntil(cond, test::kPatientWaitMs,
                           [this](int ms) { dispatcher_.ProcessOne(static_cast<uint32_t>(ms)); });
  }

  // watchdog.log's messages, without their dates.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    if (!test::FileExists(cwd_.File("watchdog.log"))) return lines;
    const std::string log = test::ReadFile(cwd_.File("watchdog.log"));
    size_t at = 0;
    while (at < log.size()) {
      const size_t end = log.find("\r\n", at);
      const std::string line = log.substr(at, end - at);
      const size_t colon = line.find(": ");
      lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return lines;
  }

  bool TokenFree() { return Internals(*controller_).ResetIdleEvent.IsSet(); }

  test::ScopedTempCwd cwd_;  // watchdog.log, watchdog.ini
  FakeView view_;
  LoopDispatcher dispatcher_;
  std::unique_ptr<MainController> controller_;
  Recorder recorder_;
  SessionLog log_;
  FakeSession* last_ = nullptr;
  std::vector<Made> made_;
  const int64_t bootStart_ = 3'000'000;
  RuleDriver drive_;
  const WallMs wallStart_ = LocalTwoPm();
};

TEST_F(Recovery, EachStepsSettingsReachItsSessionAndStayInForce) {
  Apply([](Settings& s) {
    s.Challenges = {"login:"};
    s.Answers = {"admin"};
    s.Steps[0] = SshStep("127.0.0.6", "reboot");
    s.Steps[1].Enabled = true;
    s.Steps[1].HostName = "127.0.0.7";
    s.Steps[1].Challenges = {"Password:", "#"};
    s.Steps[1].Answers = {"secret", "modem restart"};
  });
  EXPECT_EQ(controller_->ResetSteps(), (std::vector<int32_t>{1, 2, 3}));
  const Settings inForce = controller_->CurrentSettings();
  EXPECT_EQ(inForce.Steps[0].HostName, "127.0.0.6");
  EXPECT_EQ(inForce.Steps[0].Restart.Command, "reboot");
  EXPECT_EQ(inForce.Steps[1].Challenges, (std::vector<std::string>{"Password:", "#"}));

  for (int32_t step : {2, 3, 1}) {
    ASSERT_TRUE(controller_->ResetNow(step)) << step;
    EndSession(ResetOutcome::Ok);
  }
  ASSERT_TRUE(controller_->ResetNow());
  ASSERT_EQ(made_.size(), 4u);
  EXPECT_EQ(made_[0].Step, 2);
  EXPECT_EQ(made_[0].Host, "127.0.0.6");
  EXPECT_EQ(made_[0].Method, ResetMethod::Ssh);
  EXPECT_EQ(made_[0].Command, "reboot");
  EXPECT_EQ(made_[1].Step, 3);
  EXPECT_EQ(made_[1].Host, "127.0.0.7");
  EXPECT_EQ(made_[1].Method, ResetMethod::Telnet);
  EXPECT_EQ(made_[1].Challenges, (std::vector<std::string>{"Password:", "#"}));
  for (size_t n : {2u, 3u}) {
    EXPECT_EQ(made_[n].Step, 1);
    EXPECT_EQ(made_[n].Host, "127.0.0.5");
    EXPECT_EQ(made_[n].Challenges, (std::vector<std::string>{"login:"}));
  }
  EndSession(ResetOutcome::Ok);

  // A step not on the ladder starts nothing.
  Apply([](Settings& s) { s.Steps[1].Enabled = false; });
  EXPECT_EQ(controller_->ResetSteps(), (std::vector<int32_t>{1, 2}));
  for (int32_t step : {0, 3, 4, -1}) EXPECT_FALSE(controller_->ResetNow(step)) << step;
  EXPECT_EQ(made_.size(), 4u);
  EXPECT_TRUE(TokenFree());
  EXPECT_EQ(recorder_.events[0], "planned 2 user");
}

// A key learnt on first use goes to the section of the step whose session
// learnt it; one already configured stays.
TEST_F(Recovery, AStepsLearntKeyIsStoredInItsOwnSection) {
  Apply([](Settings& s) {
    s.Steps[0] = SshStep("127.0.0.6", "reboot");
    s.Steps[1] = SshStep("127.0.0.7", "reboot");
    s.Steps[1].Restart.HostKey = "SHA256:configured";
  });
  controller_->ResetContext(2).StoreHostKey("SHA256:learnt");
  controller_->ResetContext(3).StoreHostKey("SHA256:other");
  const Settings inForce = controller_->CurrentSettings();
  EXPECT_EQ(inForce.Steps[0].Restart.HostKey, "SHA256:learnt");
  EXPECT_EQ(inForce.Steps[1].Restart.HostKey, "SHA256:configured");
  EXPECT_EQ(inForce.Restart.HostKey, "");
  const std::string file = test::ReadFile(cwd_.File("watchdog.ini"));
  EXPECT_NE(file.find("[ResetStep2]"), std::string::npos);
  EXPECT_NE(file.find("HostKey=SHA256:learnt"), std::string::npos);
  EXPECT_EQ(file.find("SHA256:other"), std::string::npos);
  EXPECT_EQ(file.find("HostKey=SHA256:learnt"), file.rfind("HostKey=SHA256:learnt"));
  EXPECT_GT(file.find("HostKey=SHA256:learnt"), file.find("[ResetStep2]"));
  EXPECT_LT(file.find("HostKey=SHA256:learnt"), file.find("[ResetStep3]"));
}

// The rule's sessions climb the ladder: a failure and a restart that did not
// help move to the next step, after the last step 1 again; "restart now" of
// another step leaves the ladder alone. watchdog.log names the steps.
TEST_F(Recovery, TheRulesSessionsClimbTheLadder) {
  Apply([](Settings& s) { s.Steps[0] = SshStep("127.0.0.6", "reboot"); });
  Passes(2, false);
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_EQ(made_[0].Step, 1);
  EndSession(ResetOutcome::ConnectFailed);
  EXPECT_EQ(controller_->NextResetStep(), 2);

  // The user's restart of step 1 in between leaves step 2 next.
  ASSERT_TRUE(controller_->ResetNow(1));
  EndSession(ResetOutcome::ConnectFailed);
  EXPECT_EQ(controller_->NextResetStep(), 2);

  Passes(2, false);
  ASSERT_EQ(made_.size(), 3u);
  EXPECT_EQ(made_[2].Step, 2);
  EXPECT_EQ(made_[2].Host, "127.0.0.6");
  EndSession(ResetOutcome::Ok);
  EXPECT_EQ(controller_->NextResetStep(), 1);  // if step 2 does not help

  // Past the hold-off the link is still down: step 2 did not help.
  Passes(31, false);
  ASSERT_EQ(made_.size(), 4u);
  EXPECT_EQ(made_[3].Step, 1);
  EndSession(ResetOutcome::Ok);
  Pass(true);
  ASSERT_TRUE(controller_->LastJudgement());
  EXPECT_EQ(controller_->LastJudgement()->Verdict, RecoveryVerdict::Helped);
  EXPECT_EQ(controller_->LastJudgement()->Step, 1);

  // Each session was planned before it was made.
  for (const Made& made : made_) EXPECT_EQ(made.Told.rfind("planned ", 0), 0u) << made.Told;
  const std::vector<std::string> events = {"planned 1 rule",
                                           "started",
                                           "ended connect_failed",
                                           "planned 1 user",
                                           "started",
                                           "ended connect_failed",
                                           "planned 2 rule",
                                           "started",
                                           "ended ok",
                                           "judged not_helped 2",
                                           "planned 1 rule",
                                           "started",
                                           "ended ok",
                                           "judged helped 1"};
  EXPECT_EQ(recorder_.events, events);
  const std::vector<std::string> lines = {"Reset step 1 started",
                                          "Unable to reset, cannot connect to 127.0.0.5",
                                          "Reset step 1 started",
                                          "Unable to reset, cannot connect to 127.0.0.5",
                                          "Reset step 2 started",
                                          "Reset OK",
                                          "Reset step 2 did not help",
                                          "Reset step 1 started",
                                          "Reset OK",
                                          "Reset step 1 helped"};
  EXPECT_EQ(LogLines(), lines);
}

struct PaceCase {
  const char* Name;
  int32_t BackoffMaxSeconds;
  std::vector<int64_t> SessionsAt;  // s after the outage began
  std::vector<std::string> Log;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
  *os << c.Name;
}

class Pace : public Recovery, public ::testing::WithParamInterface<PaceCase> {};

// Without any of the new keys (and without a tracer) the sessions come at
// the pace they always did and watchdog.log has the lines it always had;
// only the backoff, on by default, lengthens the wait after a restart that
// followed one that did not help, and says so once.
TEST_P(Pace, OfTheSessionsAndTheirLogLines) {
  if (GetParam().BackoffMaxSeconds == 0) {
    Apply([](Settings& s) { s.Guard.BackoffMaxSeconds = 0; });
  }
  // The rule fires every 4 s; the sessions end OK, failed, OK, OK.
  const ResetOutcome outcomes[] = {ResetOutcome::Ok, ResetOutcome::ConnectFailed, ResetOutcome::Ok};
  size_t ended = 0;
  while (made_.size() < 4 && drive_.Boot - bootStart_ < 600 * kSecond) {
    Pass(false);
    if (last_ != nullptr && ended < std::size(outcomes)) EndSession(outcomes[ended++]);
  }
  std::vector<int64_t> at;
  for (const Made& made : made_) at.push_back((made.BootMs - bootStart_) / kSecond);
  EXPECT_EQ(at, GetParam().SessionsAt);
  EXPECT_EQ(LogLines(), GetParam().Log);
  for (const std::string& event : recorder_.events) EXPECT_NE(event.rfind("break", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pace,
    ::testing::Values(
        PaceCase{"Defaults",
                 1800,
                 {4, 74, 88, 218},
                 {"Reset OK", "Unable to reset, cannot connect to 127.0.0.5", "Reset OK",
                  "Reset postponed until 14:03:38, the last restart did not help"}},
        PaceCase{"BackoffMaxZero",
                 0,
                 {4, 74, 88, 158},
                 {"Reset OK", "Unable to reset, cannot connect to 127.0.0.5", "Reset OK"}}),
    [](const auto& p) { return std::string(p.param.Name); });

// The tracer the tests give the controller: answers with hops, throws, or
// waits at a gate first; records the target it was asked about.
struct FakeTracer {
  struct State {
    PathHops Hops;
    bool Throws = false;
    bool WaitForGate = false;
    bool IgnoreStop = false;  // waits for the gate whatever stop says
    Event Gate{Event::Mode::Manual, false};
    std::atomic<int> Calls{0};
    std::atomic<bool> Returned{false};
    std::string Target;  // written before Calls is counted
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  PathTracer Tracer() const {
    return [state = state](const std::string& target, const Event& stop) {
      state->Target = target;
      ++state->Calls;
      struct Mark {
        State& s;
        ~Mark() { s.Returned = true; }
      } mark{*state};
      if (state->WaitForGate) {
        while (!state->Gate.Wait(5)) {
          if (!state->IgnoreStop && stop.IsSet()) return PathHops();
        }
      }
      if (state->Throws) throw std::runtime_error("no socket");
      return state->Hops;
    };
  }
};

PathHops Hops(std::vector<std::string> hops) {
  PathHops path;
  path.Hops = std::move(hops);
  return path;
}

// Before the rule's session the path is traced toward the first
// reset-enabled host; the session comes when the trace has been told.
TEST_F(Recovery, TheRulesSessionFollowsTheTraceAndEveryEventComesInOrder) {
  FakeTracer tracer;
  tracer.state->Hops = Hops({"127.0.0.5", "", "100.64.0.1", ""});
  controller_->SetPathTracer(tracer.Tracer());
  Passes(2, false);
  ASSERT_TRUE(PumpUntil([&] { return !made_.empty(); }));
  EXPECT_EQ(tracer.state->Target, "127.0.0.1");
  EXPECT_FALSE(controller_->ResetTracing());
  EndSession(ResetOutcome::Ok);
  Passes(3, false);  // host 4 answers: not the link
  EXPECT_TRUE(controller_->Guard().JudgementPending());
  Pass(true);
  const std::vector<std::string> events = {"break beyond 100.64.0.1 3", "planned 1 rule", "started",
                                           "ended ok", "judged helped 1"};
  EXPECT_EQ(recorder_.events, events);
  // "Restart now" traces nothing.
  ASSERT_TRUE(controller_->ResetNow());
  EXPECT_EQ(tracer.state->Calls.load(), 1);
}

// A further step without a Hostname of its own (a command that cycles a
// modem, an http step) restarts the reset host's device, and the trace
// before it judges the break at the reset host, as before step 1.
TEST_F(Recovery, AFurtherStepWithoutAHostnameKeepsToTheResetHost) {
  Apply([](Settings& s) {
    s.Steps[0].Enabled = true;
    s.Steps[0].Restart.Method = ResetMethod::Telnet;
  });
  ASSERT_TRUE(controller_->ResetNow(2));
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_EQ(made_[0].Host, "127.0.0.5");
  EndSession(ResetOutcome::Ok);
  Apply([](Settings& s) { s.Steps[0].Restart.Method = ResetMethod::Command; });
  EXPECT_EQ(controller_->CurrentSettings().Steps[0].HostName, "");

  FakeTracer tracer;
  tracer.state->Hops = Hops({"127.0.0.5", "100.64.0.1", ""});
  controller_->SetPathTracer(tracer.Tracer());
  Wait(600 * kSecond);  // past the hold-off of the session above
  for (int32_t step : {1, 2}) {
    Passes(2, false);
    ASSERT_TRUE(PumpUntil([&] { return last_ != nullptr; }));
    EXPECT_EQ(made_.back().Step, step);
    ASSERT_GE(recorder_.events.size(), 2u);
    EXPECT_EQ(recorder_.events[recorder_.events.size() - 2], "break beyond 100.64.0.1 2");
    EndSession(ResetOutcome::ConnectFailed);
  }
}

struct BreakCase {
  const char* Name;
  bool SkipWhenBeyond;
  PathHops Hops;
  bool Throws;
  const char* Told;
  bool SessionStarts;
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.Name;
}

class BreakPlaces : public Recovery, public ::testing::WithParamInterface<BreakCase> {};

// With SkipWhenBeyond a break past the device starts no session: the token
// goes back, and it is said once per link outage. Otherwise the session
// starts whatever the trace found.
TEST_P(BreakPlaces, DecideWhetherTheRulesSessionStarts) {
  const BreakCase& c = GetParam();
  if (c.SkipWhenBeyond) Apply([](Settings& s) { s.Guard.SkipWhenBeyond = true; });
  FakeTracer tracer;
  tracer.state->Hops = c.Hops;
  tracer.state->Throws = c.Throws;
  controller_->SetPathTracer(tracer.Tracer());
  for (int outage = 0; outage < 2; ++outage) {
    for (int firing = 0; firing < 3; ++firing) {
      const int calls = tracer.state->Calls.load();
      Passes(2, false);
      ASSERT_TRUE(PumpUntil([&] { return TokenFree() || last_ != nullptr; }));
      ASSERT_EQ(tracer.state->Calls.load(), calls + 1);
      if (last_ != nullptr) EndSession(ResetOutcome::ConnectFailed);
    }
    Pass(true);
  }
  EXPECT_EQ(made_.size(), c.SessionStarts ? 6u : 0u);
  EXPECT_TRUE(TokenFree());
  size_t told = 0;
  for (const std::string& event : recorder_.events) told += event == c.Told;
  EXPECT_EQ(told, 6u);
  size_t skipped = 0;
  for (const std::string& line : LogLines()) {
    skipped += line == "Reset skipped, the break is beyond 100.64.0.1";
  }
  EXPECT_EQ(skipped, c.SessionStarts ? 0u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BreakPlaces,
    ::testing::Values(
        BreakCase{"BeyondSkipped", true, Hops({"127.0.0.5", "100.64.0.1", "", ""}), false,
                  "break beyond 100.64.0.1 2", false},
        BreakCase{"BeyondWithoutSkip", false, Hops({"127.0.0.5", "100.64.0.1", "", ""}), false,
                  "break beyond 100.64.0.1 2", true},
        BreakCase{"AtTheDevice", true, Hops({"127.0.0.5", "", "", ""}), false,
                  "break at 127.0.0.5 1", true},
        BreakCase{"TheDeviceNotOnThePath", true, Hops({"10.0.0.1", "100.64.0.1", ""}), false,
                  "break unknown 100.64.0.1 2", true},
        BreakCase{"NoHopAnswered", true, Hops({"", "", ""}), false, "break unknown  0", true},
        // The device's late "host unreachable" answers a later probe.
        BreakCase{"TheDeviceLateUnreachable", true, Hops({"127.0.0.5", "", "", "127.0.0.5"}), false,
                  "break at 127.0.0.5 1", true},
        BreakCase{"ATracerThatThrows", true, Hops({"127.0.0.5", "100.64.0.1"}), true,
                  "break unknown  0", true}),
    [](const auto& p) { return std::string(p.param.Name); });

// While the trace runs the token is held: "restart now" is refused, the rule
// starts nothing more, and a cancel ends the trace without a session.
TEST_F(Recovery, TheTraceHoldsTheToken) {
  FakeTracer tracer;
  tracer.state->WaitForGate = true;
  tracer.state->Hops = Hops({"127.0.0.5", ""});
  controller_->SetPathTracer(tracer.Tracer());
  Passes(2, false);
  ASSERT_TRUE(
      test::WaitUntil([&] { return tracer.state->Calls.load() == 1; }, test::kPatientWaitMs));
  EXPECT_TRUE(controller_->ResetTracing());
  EXPECT_TRUE(controller_->ResetRunning());
  EXPECT_FALSE(controller_->ResetNow());
  Passes(6, false);
  EXPECT_EQ(tracer.state->Calls.load(), 1);
  tracer.state->Gate.Set();
  ASSERT_TRUE(PumpUntil([&] { return !made_.empty(); }));
  EXPECT_EQ(made_.size(), 1u);
  EndSession(ResetOutcome::ConnectFailed);

  // Cancelled while it runs: no session, the token back, the ladder where it was.
  tracer.state->Gate.Reset();
  const int32_t next = controller_->NextResetStep();
  Passes(2, false);
  ASSERT_TRUE(
      test::WaitUntil([&] { return tracer.state->Calls.load() == 2; }, test::kPatientWaitMs));
  EXPECT_TRUE(controller_->CancelReset());
  ASSERT_TRUE(PumpUntil([&] { return TokenFree(); }));
  EXPECT_FALSE(controller_->ResetTracing());
  EXPECT_EQ(made_.size(), 1u);
  EXPECT_EQ(controller_->NextResetStep(), next);
  EXPECT_FALSE(controller_->CancelReset());
}

// The link that comes back while the trace runs (a reset-enabled host
// answers, or the trace itself reaches its target) needs no restart: the
// token goes back, no break is told, no session starts and nothing is
// skipped in watchdog.log; the next outage is traced afresh.
TEST_F(Recovery, ALinkBackDuringTheTraceStartsNothing) {
  Apply([](Settings& s) { s.Guard.SkipWhenBeyond = true; });
  FakeTracer tracer;
  tracer.state->WaitForGate = true;
  tracer.state->Hops = Hops({"127.0.0.5", "100.64.0.1", ""});
  controller_->SetPathTracer(tracer.Tracer());
  Passes(2, false);
  ASSERT_TRUE(
      test::WaitUntil([&] { return tracer.state->Calls.load() == 1; }, test::kPatientWaitMs));
  Pass(true);
  tracer.state->Gate.Set();
  ASSERT_TRUE(PumpUntil([&] { return TokenFree(); }));

  // The trace reached its target: the path is whole again.
  tracer.state->WaitForGate = false;
  tracer.state->Hops = Hops({"127.0.0.5", "100.64.0.1", "127.0.0.1"});
  tracer.state->Hops.ReachedTarget = true;
  Passes(2, false);
  ASSERT_TRUE(PumpUntil([&] { return tracer.state->Calls.load() == 2 && TokenFree(); }));

  EXPECT_TRUE(made_.empty());
  EXPECT_TRUE(recorder_.events.empty());
  EXPECT_TRUE(LogLines().empty());
}

// A host checked by TCP, DNS or HTTP may answer pings while its check fails
// (its server is down): the trace reaching it proves nothing, and the
// session starts.
TEST_F(Recovery, ATraceThatReachesAHostWithAnotherCheckStillStartsTheSession) {
  Apply([](Settings& s) {
    for (int32_t i = 0; i < 3; ++i) s.Hosts[static_cast<size_t>(i)].Check = HostCheck::Tcp;
  });
  FakeTracer tracer;
  tracer.state->Hops = Hops({"127.0.0.5", "100.64.0.1", "127.0.0.1"});
  tracer.state->Hops.ReachedTarget = true;
  controller_->SetPathTracer(tracer.Tracer());
  Passes(2, false);
  ASSERT_TRUE(PumpUntil([&] { return tracer.state->Calls.load() == 1 && !made_.empty(); }));
  EXPECT_EQ(made_.size(), 1u);
}

TEST_F(Recovery, ACancelEndsTheSessionAndMovesNothing) {
  Apply([](Settings& s) { s.Steps[0] = SshStep("127.0.0.6", "reboot"); });
  EXPECT_FALSE(controller_->CancelReset());
  Passes(2, false);
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_TRUE(controller_->CancelReset());
  EXPECT_EQ(log_.cancelled, 1);
  EndSession(ResetOutcome::Cancelled);
  EXPECT_TRUE(TokenFree());
  EXPECT_FALSE(controller_->CancelReset());
  EXPECT_EQ(controller_->NextResetStep(), 1);
  // The rule goes on at its pace with the same step.
  Passes(2, false);
  ASSERT_EQ(made_.size(), 2u);
  EXPECT_EQ(made_[1].Step, 1);
  const std::vector<std::string> lines = {"Reset step 1 started", "Unable to reset, cancelled"};
  EXPECT_EQ(LogLines(), lines);
}

TEST_F(Recovery, QuietHoursStopTheRuleButNotTheUser) {
  Apply([](Settings& s) { s.Guard.QuietHours = "13:30-14:30"; });
  Passes(40, false);
  EXPECT_TRUE(made_.empty());
  EXPECT_TRUE(TokenFree());
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Reset skipped, quiet hours until 14:30"});
  ASSERT_TRUE(controller_->ResetNow());
  EXPECT_EQ(made_.size(), 1u);
  EndSession(ResetOutcome::ConnectFailed);
  // 14:30: the rule starts sessions again.
  Wait(30 * 60 * kSecond);
  Passes(2, false);
  EXPECT_EQ(made_.size(), 2u);
}

// ---- k of n and a degraded link ---------------------------------------------------

// With MinHostsDown 1 the rule fires for the first host down; the trace goes
// toward it, and only its answer says the link is back: the hosts that
// answered all along (during the trace too) say nothing.
TEST_F(Recovery, KOfNTracesAndJudgesByTheHostsThatWereDown) {
  Apply([](Settings& s) { s.MinHostsDown = 1; });
  FakeTracer tracer;
  tracer.state->WaitForGate = true;
  tracer.state->Hops = Hops({"127.0.0.5", ""});
  controller_->SetPathTracer(tracer.Tracer());
  // Host 2 fails, the others answer.
  const auto pass = [this](int32_t host2) {
    Wait(2 * kSecond);
    for (const int32_t host : {0, 1, 2, 3}) controller_->HandleResult(host, host == 1 ? host2 : 4);
  };
  pass(-1);
  pass(-1);
  ASSERT_TRUE(
      test::WaitUntil([&] { return tracer.state->Calls.load() == 1; }, test::kPatientWaitMs));
  EXPECT_EQ(tracer.state->Target, "127.0.0.2");
  pass(-1);
  tracer.state->Gate.Set();
  ASSERT_TRUE(PumpUntil([&] { return !made_.empty(); }));
  EndSession(ResetOutcome::Ok);
  pass(-1);
  EXPECT_TRUE(controller_->Guard().JudgementPending());
  pass(4);
  const std::vector<std::string> events = {"break at 127.0.0.5 1", "planned 1 rule", "started",
                                           "ended ok", "judged helped 1"};
  EXPECT_EQ(recorder_.events, events);
}

// A degraded link over windows of 4: hosts 1 to 3 fail every other probe
// (50 % loss), never twice in a row (MaxTimeouts 2), so the rule never fires.
class DegradedLink : public Recovery {
 protected:
  void Configure(bool reset) {
    Apply([reset](Settings& s) {
      s.Degraded.Window = 4;
      s.Degraded.LossPercent = 50;
      s.Degraded.Reset = reset;
      s.Degraded.ResetAfterSeconds = 30;
    });
  }
  void LossyPass() {
    fail_ = !fail_;
    Pass(!fail_);
  }
  // Lossy passes until n sessions were made (at most passes of them).
  void LossyUntilMade(size_t n, int passes) {
    for (int k = 0; k < passes && made_.size() < n; ++k) LossyPass();
  }
  // Lossy passes (one at least) until the link is degraded; the boot clock then.
  int64_t LossyUntilDegraded() {
    LossyPass();
    for (int k = 0; k < 10 && !controller_->Degraded().Degraded; ++k) LossyPass();
    EXPECT_TRUE(controller_->Degraded().Degraded);
    return drive_.Boot;
  }

  // Lossy passes until n verdicts have been told (at most 10 passes).
  void LossyUntilJudged(size_t n) {
    const auto judged = [this] {
      return static_cast<size_t>(
          std::count_if(recorder_.events.begin(), recorder_.events.end(),
                        [](const std::string& event) { return event.rfind("judged", 0) == 0; }));
    };
    for (int k = 0; k < 10 && judged() < n; ++k) LossyPass();
    EXPECT_EQ(judged(), n);
  }

  bool fail_ = false;
};

TEST_F(DegradedLink, WithoutResetItIsToldAndRestartsNothing) {
  Configure(false);
  const int64_t began = LossyUntilDegraded();
  for (int k = 0; k < 200; ++k) LossyPass();
  EXPECT_TRUE(made_.empty());
  const DegradedState& state = controller_->Degraded();
  EXPECT_EQ(state.Hosts, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(state.LossPercent, 50);
  EXPECT_EQ(state.MedianMs, 4);
  EXPECT_EQ(state.Since, wallStart_ + (began - bootStart_));
  // Down from degraded: the degraded stretch ends, the rule fires as ever.
  Passes(2, false);
  EXPECT_FALSE(controller_->Degraded().Degraded);
  EXPECT_EQ(controller_->Degraded().Since, wallStart_ + (began - bootStart_));
  const std::vector<std::string> events = {"degraded on 50 4", "degraded off", "planned 1 rule"};
  EXPECT_EQ(recorder_.events, events);
}

// A degraded stretch of ResetAfterSeconds starts a session of the rule; its
// "Reset OK" empties the windows, and it helped once they are full and well.
TEST_F(DegradedLink, ALastingStretchRestartsAndFullWellWindowsSayItHelped) {
  Configure(true);
  const int64_t began = LossyUntilDegraded();
  LossyUntilMade(1, 100);
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_EQ(made_[0].BootMs - began, 30 * kSecond);
  EndSession(ResetOutcome::Ok);
  Passes(3, true);
  EXPECT_TRUE(controller_->Guard().JudgementPending());
  Pass(true);
  EXPECT_FALSE(controller_->Guard().JudgementPending());
  const std::vector<std::string> events = {"degraded on 50 4", "planned 1 rule", "started",
                                           "ended ok",         "degraded off",   "judged helped 1"};
  EXPECT_EQ(recorder_.events, events);
}

// A link still degraded once the windows have filled again after "Reset OK"
// was not helped; the answers of a degraded link are no return of it, so the
// next restarts back off. The stretch goes on through the restarts: it is
// not ended by windows that are only filling.
TEST_F(DegradedLink, DegradedAgainDidNotHelpAndTheNextRestartsBackOff) {
  Configure(true);
  LossyUntilDegraded();
  LossyUntilMade(1, 100);
  ASSERT_EQ(made_.size(), 1u);
  EndSession(ResetOutcome::Ok);
  const int64_t firstOk = drive_.Boot;
  LossyUntilJudged(1);
  EXPECT_TRUE(controller_->Degraded().Degraded);
  ASSERT_TRUE(controller_->LastJudgement().has_value());
  EXPECT_EQ(controller_->LastJudgement()->Verdict, RecoveryVerdict::NotHelped);
  // The plain hold-off (60 s) after the first "Reset OK".
  LossyUntilMade(2, 200);
  ASSERT_EQ(made_.size(), 2u);
  EXPECT_GE(made_[1].BootMs - firstOk, 60 * kSecond);
  EXPECT_LT(made_[1].BootMs - firstOk, 60 * kSecond + 32 * kSecond);
  EndSession(ResetOutcome::Ok);
  const int64_t secondOk = drive_.Boot;
  // Twice as long after the second, which followed a restart that did not help.
  LossyUntilJudged(2);
  LossyUntilMade(3, 200);
  ASSERT_EQ(made_.size(), 3u);
  EXPECT_GE(made_[2].BootMs - secondOk, 120 * kSecond);
  EXPECT_LT(made_[2].BootMs - secondOk, 120 * kSecond + 32 * kSecond);
  const std::vector<std::string> events = {
      "degraded on 50 4",    "planned 1 rule", "started", "ended ok",
      "judged not_helped 1", "planned 1 rule", "started", "ended ok",
      "judged not_helped 1", "planned 1 rule"};
  EXPECT_EQ(recorder_.events, events);
}

struct ShutdownCase {
  const char* Name;
  bool TracerIgnoresStop;
};

void PrintTo(const ShutdownCase& c, std::ostream* os) {
  *os << c.Name;
}

class ShutdownDuringTrace : public Recovery, public ::testing::WithParamInterface<ShutdownCase> {};

// Shutdown asks the tracer to stop and waits for it within its bound; a
// tracer that does not return is left behind, never freed under it, and
// hands nothing over when it does return.
TEST_P(ShutdownDuringTrace, EndsWithinItsBound) {
  FakeTracer tracer;
  tracer.state->WaitForGate = true;
  tracer.state->IgnoreStop = GetParam().TracerIgnoresStop;
  controller_->SetPathTracer(tracer.Tracer());
  Passes(2, false);
  ASSERT_TRUE(
      test::WaitUntil([&] { return tracer.state->Calls.load() == 1; }, test::kPatientWaitMs));
  controller_->FormDestroy();
  EXPECT_EQ(controller_->HasAbandonedThreads(), GetParam().TracerIgnoresStop);
  EXPECT_FALSE(controller_->ResetTracing());
  tracer.state->Gate.Set();
  ASSERT_TRUE(test::WaitUntil([&] { return tracer.state->Returned.load(); }, test::kPatientWaitMs));
  while (dispatcher_.ProcessOne(0)) {
  }
  EXPECT_TRUE(made_.empty());
  EXPECT_TRUE(recorder_.events.empty()) << recorder_.events.front();
}

INSTANTIATE_TEST_SUITE_P(Table, ShutdownDuringTrace,
                         ::testing::Values(ShutdownCase{"TheTracerReturns", false},
                                           ShutdownCase{"TheTracerHangs", true}),
                         [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace pingard
