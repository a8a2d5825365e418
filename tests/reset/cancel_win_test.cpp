// Cancelling a restart session on Windows: telnet and the http method
// (WinHTTP) waiting for an in-test device on loopback that never answers, and
// the command method with a real program in its job. Each ends with
// ShowCancelled and gives the token back; a cancel after the end changes
// nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/reset_seam.h"
#include "core/settings.h"
#include "reset/reset_session.h"
#include "tests/net/test_peer.h"
#include "tests/platform/platform_test_files.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/wait_until.h"
#include "tests/support/windows_process.h"

namespace pingard {
namespace {

using platformtest::InDirectory;
using platformtest::ReadFile;
using platformtest::TempDir;
using resettest::SessionRig;
using resettest::StopOnExit;

// Far beyond what a test waits for a session: a session that ends in time
// was not ended by its budget.
constexpr uint32_t kLongBudgetMs = static_cast<uint32_t>(4 * test::kPatientWaitMs);

// Wine's WinHTTP does not end a synchronous request in progress when another
// thread closes its handle, as Windows does (and as the http method relies
// on for a stop, the end of its budget and a cancel): there such a request
// runs on until its time-outs.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct CancelCase {
  std::string Name;
  // The settings for a device on silentPort: the system accepts connections
  // there that nobody answers.
  std::function<RestartSettings(uint16_t silentPort)> Settings;
  // A file the program writes once it runs (its id and its child's): the
  // cancel comes after it. Empty: a moment after the start was reported.
  std::string RunningFile;
  // The request's wait ends only when its handle is closed (see UnderWine).
  bool EndsByClosingTheHandle = false;
};

void PrintTo(const CancelCase& c, std::ostream* out) {
  *out << c.Name;
}

RestartSettings Telnet(uint16_t port) {
  RestartSettings restart;
  restart.Port = port;
  return restart;
}

RestartSettings Http(uint16_t port) {
  RestartSettings restart;
  restart.Method = ResetMethod::Http;
  restart.Url = "http://127.0.0.1:" + std::to_string(port) + "/reboot";
  return restart;
}

RestartSettings LingeringProgram(uint16_t) {
  return resettest::CommandRestart("\"" + testsupport::ProgramDirectory() +
                                   "pingard_command_child.exe\" linger pids.txt");
}

class CancelWhileWaitingWindows : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelWhileWaitingWindows, EndsWithCancelledAndGivesTheTokenBack) {
  const CancelCase& c = GetParam();
  if (c.EndsByClosingTheHandle && UnderWine()) {
    GTEST_SKIP() << "Wine's WinHTTP does not end a request in progress when its handle is closed";
  }
  TempDir dir;
  InDirectory in(dir.Path());
  testpeer::TestListener silent;
  SessionRig rig({"password:"}, {"tulvexon"});
  SessionContext context = rig.Context();
  context.Restart = c.Settings(silent.Port());
  std::unique_ptr<IResetSession> session = MakeResetSessionFactory(kLongBudgetMs)(context);
  ASSERT_NE(session, nullptr);
  StopOnExit stopOnExit(rig);

  ASSERT_TRUE(rig.PumpUntilReports(1, test::kPatientWaitMs));
  const std::string running = c.RunningFile.empty() ? "" : dir.File(c.RunningFile);
  if (running.empty()) {
    rig.Pump(300);
  } else {
    // Its line is complete once the child runs too.
    ASSERT_TRUE(test::WaitUntil([&] { return ReadFile(running).find('\n') != std::string::npos; },
                                test::kPatientWaitMs, [&](int ms) { rig.Pump(ms); }));
  }
  session->Cancel();
  ASSERT_TRUE(rig.PumpUntilTokenBack(test::kPatientWaitMs)) << "the cancel did not end the session";
  EXPECT_EQ(rig.Reporter.Calls, (std::vector<std::string>{"ShowResetStarted", "ShowCancelled"}));
  EXPECT_TRUE(session->WaitFor(test::kPatientWaitMs));

  // Once it has ended, another cancel changes nothing.
  session->Cancel();
  rig.Pump(100);
  EXPECT_EQ(rig.Reporter.Calls.size(), 2u);
  EXPECT_TRUE(rig.ResetIdleEvent.IsSet());

  if (!running.empty()) {
    // The program and its child went with the job, as at a stop request.
    unsigned long program = 0;
    unsigned long child = 0;
    ASSERT_EQ(std::sscanf(ReadFile(running).c_str(), "%lu %lu", &program, &child), 2);
    EXPECT_TRUE(testsupport::ProcessEnded(program, 5000));
    EXPECT_TRUE(testsupport::ProcessEnded(child, 5000));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, CancelWhileWaitingWindows,
                         testing::Values(CancelCase{"TelnetWaitsForAPrompt", Telnet, ""},
                                         CancelCase{"HttpWaitsForTheAnswer", Http, "", true},
                                         CancelCase{"CommandRuns", LingeringProgram, "pids.txt"}),
                         [](const testing::TestParamInfo<CancelCase>& param) {
                           return param.param.Name;
                         });

// The ssh method of this build ends at once: a cancel afterwards changes
// nothing.
TEST(CancelWindows, AfterTheSessionEndedChangesNothing) {
  TempDir dir;
  InDirectory in(dir.Path());
  SessionRig rig({}, {});
  SessionContext context = rig.Context();
  context.Restart.Method = ResetMethod::Ssh;
  context.Restart.Command = "reboot";
  std::unique_ptr<IResetSession> session = MakeResetSessionFactory(kLongBudgetMs)(context);
  ASSERT_NE(session, nullptr);
  StopOnExit stopOnExit(rig);
  ASSERT_TRUE(rig.PumpUntilTokenBack(test::kPatientWaitMs));
  EXPECT_TRUE(session->WaitFor(test::kPatientWaitMs));
  session->Cancel();
  rig.Pump(100);
  EXPECT_EQ(rig.Reporter.Calls,
            (std::vector<std::string>{"ShowResetStarted",
                                      "ShowMethodFailed(ssh: not available in this build)"}));
  EXPECT_TRUE(rig.ResetIdleEvent.IsSet());
}

}  // namespace
}  // namespace pingard
