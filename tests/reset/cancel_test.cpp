// Cancelling a restart session of each method: it ends at its next wait (a
// connect, a prompt, a request, a running program), reports ShowCancelled in
// place of any other outcome and gives the token back; a cancel once the
// outcome is settled (while it is reported, or after the session ended)
// changes nothing.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/reset_seam.h"
#include "core/settings.h"
#include "reset/reset_session.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::FileExists;
using resettest::HangingPort;
using resettest::kCommandPassword;
using resettest::ReadFile;
using resettest::RecordingReporter;
using resettest::RefusingPort;
using resettest::ScopedWorkingDir;
using resettest::ScriptedDevice;
using resettest::SessionRig;
using resettest::StopOnExit;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {kCommandPassword, "reset system", "y"};

// Far beyond what a test waits for a session: a session that ends in time
// was not ended by its budget.
constexpr uint32_t kLongBudgetMs = static_cast<uint32_t>(4 * test::kPatientWaitMs);

// The devices a case sets up, kept while its session runs.
struct Devices {
  // Accepts connections (its system does) and never answers.
  uint16_t Silent() {
    silent = std::make_unique<RefusingPort>();
    silent->ListenSilently();
    return silent->Port();
  }
  // Refuses every connection.
  uint16_t Refusing() {
    refusing = std::make_unique<RefusingPort>();
    return refusing->Port();
  }
  // A connect to it hangs.
  uint16_t Hanging() {
    hanging = std::make_unique<HangingPort>();
    return hanging->Port();
  }
  // Plays the whole script and closes a moment after the last answer.
  uint16_t Scripted() {
    using resettest::Close;
    using resettest::Expect;
    using resettest::Pause;
    using resettest::Send;
    scripted = std::make_unique<ScriptedDevice>(std::vector<resettest::DeviceStep>{
        Send("password:"), Expect(std::string(kCommandPassword) + "\r\n"), Send("Command>"),
        Expect("reset system\r\n"), Send("(y/n)?"), Expect("y\r\n"), Pause(300), Close()});
    return scripted->Port();
  }

  // A connect that hangs fails from now on: a session that a cancel did not
  // end can then be disposed of.
  void Release() {
    if (hanging) hanging->Release();
  }

  std::unique_ptr<RefusingPort> silent;
  std::unique_ptr<RefusingPort> refusing;
  std::unique_ptr<HangingPort> hanging;
  std::unique_ptr<ScriptedDevice> scripted;
};

RestartSettings Telnet(uint16_t port) {
  RestartSettings restart;
  restart.Port = port;
  return restart;
}

RestartSettings Ssh(uint16_t port) {
  RestartSettings restart;
  restart.Method = ResetMethod::Ssh;
  restart.User = "root";
  restart.Password = kCommandPassword;
  restart.Command = "reboot";
  restart.Port = port;
  return restart;
}

RestartSettings Http(uint16_t port) {
  RestartSettings restart;
  restart.Method = ResetMethod::Http;
  restart.Url = "http://127.0.0.1:" + std::to_string(port) + "/reboot";
  return restart;
}

// Releases the devices when it goes out of scope; declared after a session,
// before the session is disposed of.
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(Devices& devices) : devices_(devices) {}
  ~ReleaseOnExit() { devices_.Release(); }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  Devices& devices_;
};

// A program that writes its process group's id to "group" and runs (with a
// child) far longer than any test.
RestartSettings LongProgram() {
  return resettest::CommandRestart("sh -c 'echo $$ > group; sleep 100 & sleep 100'");
}

// Orphans of a program come to this process while it lives, so that a test
// sees them gone as soon as they are.
class Subreaper {
 public:
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;
};

struct CancelCase {
  std::string Name;
  std::function<RestartSettings(Devices&)> Device;
  // A file the method's work writes once it runs: the cancel comes after it.
  // Empty: after the start was reported and a moment more, when the session
  // is inside its wait (a cancel sooner must end it the same way).
  std::string RunningFile;
};

void PrintTo(const CancelCase& c, std::ostream* out) {
  *out << c.Name;
}

class CancelWhileWaiting : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelWhileWaiting, EndsWithCancelledAndGivesTheTokenBack) {
  const CancelCase& c = GetParam();
  Subreaper subreaper;
  ScopedWorkingDir dir;
  Devices devices;
  SessionRig rig(kChallenges, kAnswers);
  SessionContext context = rig.Context();
  context.Restart = c.Device(devices);
  std::unique_ptr<IResetSession> session = MakeResetSessionFactory(kLongBudgetMs)(context);
  ASSERT_NE(session, nullptr);
  ReleaseOnExit releaseOnExit(devices);
  StopOnExit stopOnExit(rig);

  ASSERT_TRUE(rig.PumpUntilReports(1, test::kPatientWaitMs));
  if (c.RunningFile.empty()) {
    rig.Pump(300);
  } else {
    ASSERT_TRUE(test::WaitUntil([&] { return FileExists(dir.File(c.RunningFile)); },
                                test::kPatientWaitMs, [&](int ms) { rig.Pump(ms); }));
  }
  session->Cancel();
  ASSERT_TRUE(rig.PumpUntilTokenBack(test::kPatientWaitMs)) << "the cancel did not end the session";
  EXPECT_EQ(rig.Reporter.Calls, (std::vector<std::string>{"ShowResetStarted", "ShowCancelled"}));
  EXPECT_TRUE(rig.Reporter.AllOnMainThread);
  EXPECT_TRUE(session->WaitFor(test::kPatientWaitMs));

  // Once it has ended, another cancel changes nothing.
  session->Cancel();
  rig.Pump(100);
  EXPECT_EQ(rig.Reporter.Calls.size(), 2u);
  EXPECT_TRUE(rig.ResetIdleEvent.IsSet());
  EXPECT_EQ(ReadFile(dir.File("comm.log")).find(kCommandPassword), std::string::npos);

  if (!c.RunningFile.empty()) {
    // The program was stopped as a stop request stops it: with its group.
    const pid_t group = std::stoi(ReadFile(dir.File(c.RunningFile)));
    ASSERT_GT(group, 1);
    EXPECT_TRUE(resettest::ProcessGroupGone(group, test::kPatientWaitMs))
        << "a process of group " << group << " still runs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, CancelWhileWaiting,
    testing::Values(
        CancelCase{"TelnetWaitsForAPrompt", [](Devices& d) { return Telnet(d.Silent()); }, ""},
        CancelCase{"TelnetConnectHangs", [](Devices& d) { return Telnet(d.Hanging()); }, ""},
        CancelCase{"SshWaitsForTheGreeting", [](Devices& d) { return Ssh(d.Silent()); }, ""},
        CancelCase{"SshConnectHangs", [](Devices& d) { return Ssh(d.Hanging()); }, ""},
        CancelCase{"HttpWaitsForTheAnswer", [](Devices& d) { return Http(d.Silent()); }, ""},
        CancelCase{"HttpConnectHangs", [](Devices& d) { return Http(d.Hanging()); }, ""},
        CancelCase{"CommandRuns", [](Devices&) { return LongProgram(); }, "group"}),
    [](const testing::TestParamInfo<CancelCase>& param) { return param.param.Name; });

// Cancels the session while one of its reports runs on the main thread (the
// session waits for it meanwhile).
class CancellingReporter : public RecordingReporter {
 public:
  // The report during which the cancel comes (its recorded call begins so).
  std::string CancelIn;
  IResetSession* Session = nullptr;

  void ShowResetStarted() override {
    RecordingReporter::ShowResetStarted();
    CancelIfDue();
  }
  void ShowConnectFailed() override {
    RecordingReporter::ShowConnectFailed();
    CancelIfDue();
  }
  void ShowResetOk() override {
    RecordingReporter::ShowResetOk();
    CancelIfDue();
  }
  void ShowCannotConnectTo(const std::string& host) override {
    RecordingReporter::ShowCannotConnectTo(host);
    CancelIfDue();
  }
  void ShowMethodFailed(const std::string& reason) override {
    RecordingReporter::ShowMethodFailed(reason);
    CancelIfDue();
  }

 private:
  void CancelIfDue() {
    if (Session && !CancelIn.empty() && Calls.back().rfind(CancelIn, 0) == 0) Session->Cancel();
  }
};

struct SettledCase {
  std::string Name;
  std::function<RestartSettings(Devices&)> Device;
  // The report during which the cancel comes; empty: once the session ended.
  std::string CancelIn;
  std::vector<std::string> Calls;
};

void PrintTo(const SettledCase& c, std::ostream* out) {
  *out << c.Name;
}

class CancelAroundTheOutcome : public testing::TestWithParam<SettledCase> {};

TEST_P(CancelAroundTheOutcome, CancelsOnlyWhatHasNoOutcomeYet) {
  const SettledCase& c = GetParam();
  Subreaper subreaper;
  ScopedWorkingDir dir;
  Devices devices;
  SessionRig rig(kChallenges, kAnswers);
  CancellingReporter reporter;
  reporter.CancelIn = c.CancelIn;
  SessionContext context = rig.Context();
  context.Reporter = &reporter;
  context.Restart = c.Device(devices);
  std::unique_ptr<IResetSession> session = MakeResetSessionFactory(kLongBudgetMs)(context);
  ASSERT_NE(session, nullptr);
  StopOnExit stopOnExit(rig);
  // No report has run yet: they run only while the test pumps.
  reporter.Session = session.get();

  ASSERT_TRUE(rig.PumpUntilTokenBack(test::kPatientWaitMs));
  EXPECT_TRUE(session->WaitFor(test::kPatientWaitMs));
  if (c.CancelIn.empty()) session->Cancel();
  rig.Pump(100);
  EXPECT_EQ(reporter.Calls, c.Calls);
  EXPECT_TRUE(rig.ResetIdleEvent.IsSet());
  // A program cancelled before it was run never runs.
  EXPECT_FALSE(FileExists(dir.File("group")) && c.Calls.back() == "ShowCancelled");
}

INSTANTIATE_TEST_SUITE_P(Methods, CancelAroundTheOutcome,
                         testing::Values(
                             // Cancelled while the start is reported: the device is not contacted,
                             // the program not run.
                             SettledCase{"TelnetCancelledAsItStarts",
                                         [](Devices& d) { return Telnet(d.Silent()); },
                                         "ShowResetStarted",
                                         {"ShowResetStarted", "ShowCancelled"}},
                             SettledCase{"CommandCancelledAsItStarts",
                                         [](Devices&) { return LongProgram(); },
                                         "ShowResetStarted",
                                         {"ShowResetStarted", "ShowCancelled"}},
                             // Cancelled while the outcome is reported: the outcome stands (and
                             // the telnet device still gets its moment to take the last answer).
                             SettledCase{"TelnetCancelledWhileResetOkIsReported",
                                         [](Devices& d) { return Telnet(d.Scripted()); },
                                         "ShowResetOk",
                                         {"ShowResetStarted", "ShowResetOk"}},
                             SettledCase{"TelnetCancelledWhileItsFailureIsReported",
                                         [](Devices& d) { return Telnet(d.Refusing()); },
                                         "ShowConnectFailed",
                                         {"ShowResetStarted", "ShowConnectFailed"}},
                             SettledCase{"HttpCancelledWhileItsFailureIsReported",
                                         [](Devices& d) { return Http(d.Refusing()); },
                                         "ShowCannotConnectTo",
                                         {"ShowResetStarted", "ShowCannotConnectTo(127.0.0.1)"}},
                             SettledCase{"CommandCancelledWhileResetOkIsReported",
                                         [](Devices&) { return resettest::CommandRestart("true"); },
                                         "ShowResetOk",
                                         {"ShowResetStarted", "ShowResetOk"}},
                             // Cancelled after the session ended.
                             SettledCase{"CommandCancelledAfterItEnded",
                                         [](Devices&) { return resettest::CommandRestart("true"); },
                                         "",
                                         {"ShowResetStarted", "ShowResetOk"}},
                             SettledCase{"SshCancelledAfterItEnded",
                                         [](Devices& d) { return Ssh(d.Refusing()); },
                                         "",
                                         {"ShowResetStarted", "ShowCannotConnectTo(127.0.0.1)"}}),
                         [](const testing::TestParamInfo<SettledCase>& param) {
                           return param.param.Name;
                         });

}  // namespace
}  // namespace pingard
