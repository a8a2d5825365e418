// The dry run of a restart step against real peers: BusyBox telnetd playing
// the access point's console, OpenSSH's sshd and BusyBox httpd in the lab's
// access point (root; skipped without it), real programs for the command
// method, and a silent device on loopback for the stop request. What each
// method would restart must never be reached.
#include "reset/reset_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "reset/http_request.h"
#include "reset/transcript.h"
#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::AccessPointLab;
using resettest::AccessPointOptions;
using resettest::CheckTranscript;
using resettest::FileExists;
using resettest::ReadFile;
using resettest::RefusingPort;
using resettest::ScopedWorkingDir;
using resettest::TelnetData;
using resettest::WriteFile;

constexpr const char* kPassword = "tulvexon";
// The console's last answer: what a check must never type.
constexpr const char* kLastAnswer = "reboot";
const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {kPassword, "reset system", kLastAnswer};

ResetCheckResult Check(const ResetStepSettings& step, uint32_t budgetMs) {
  const Event stop(Event::Mode::Manual, false);
  return CheckResetStep(step, stop, budgetMs);
}

ResetStepSettings TelnetStep(const std::string& host, std::vector<std::string> answers) {
  ResetStepSettings step;
  step.Enabled = true;
  step.HostName = host;
  step.Challenges = kChallenges;
  step.Answers = std::move(answers);
  return step;
}

void ExpectResult(const ResetCheckResult& result, bool ok, int32_t failedStep,
                  const std::string& reason, const std::string& deviceSaid) {
  EXPECT_EQ(result.Ok, ok);
  EXPECT_EQ(result.FailedStep, failedStep);
  EXPECT_EQ(result.Reason, reason);
  EXPECT_EQ(result.DeviceSaid, deviceSaid);
}

TEST(ResetCheck, HttpAsksBesideTheUrlNeverTheUrlItself) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://10.0.0.1/cgi-bin/reboot", "http://10.0.0.1/cgi-bin/pingard-check"},
      // A name below the CGI's own path would run it: the directory is the parent.
      {"http://10.0.0.1/cgi-bin/reboot/", "http://10.0.0.1/cgi-bin/pingard-check"},
      {"https://u:p%40ss@10.0.0.1:8443/a/b/c?x=1&turn=off#f",
       "https://u:p%40ss@10.0.0.1:8443/a/b/pingard-check"},
      {"http://10.0.0.1/rpc/Shelly.Reboot", "http://10.0.0.1/rpc/pingard-check"},
      {"http://10.0.0.1/cm?cmnd=Power%20Off", "http://10.0.0.1/pingard-check"},
      {"http://10.0.0.1", "http://10.0.0.1/pingard-check"},
      {"http://10.0.0.1/", "http://10.0.0.1/pingard-check"},
      {"HTTP://10.0.0.1?reboot", "HTTP://10.0.0.1/pingard-check"},
  };
  for (const auto& [url, asked] : cases) EXPECT_EQ(DryRunUrl(url), asked) << url;
  // Only a refusal of the credentials fails: the name asked for is not the restart's.
  for (const long status : {200L, 204L, 301L, 302L, 404L, 405L, 500L, 501L}) {
    EXPECT_TRUE(DryRunStatusPasses(status)) << status;
  }
  for (const long status : {401L, 403L, 407L}) EXPECT_FALSE(DryRunStatusPasses(status)) << status;
}

// The program is looked up as a start would look it up, and never run.
TEST(ResetCheck, CommandIsLookedUpNotRun) {
  ScopedWorkingDir dir;
  const std::string mark = dir.File("ran");
  const std::string script = dir.File("cycle-modem");
  WriteFile(script, "#!/bin/sh\ntouch " + mark + "\n");
  ::chmod(script.c_str(), 0755);
  const std::string plain = dir.File("plain");
  WriteFile(plain, "#!/bin/sh\ntouch " + mark + "\n");
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::string Command;
    bool Ok;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {script + " --port 3 " + resettest::kCommandPassword, true, ""},
      {"true", true, ""},  // on PATH
      {dir.File("missing") + " now", false,
       "command: cannot run " + dir.File("missing") + ": No such file or directory"},
      {"pingard-no-such-program-anywhere", false,
       "command: cannot run pingard-no-such-program-anywhere: No such file or directory"},
      {plain, false, "command: cannot run " + plain + ": Permission denied"},
      {dir.Path(), false, "command: cannot run " + dir.Path() + ": Permission denied"},
      {"'unbalanced", false, "command: unbalanced quotes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    ResetStepSettings step;
    step.Restart = resettest::CommandRestart(c.Command);
    const ResetCheckResult result = Check(step, 10000);
    ExpectResult(result, c.Ok, c.Ok ? 0 : 1, c.Reason, "");
    EXPECT_FALSE(FileExists(mark)) << "the program ran";
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(transcript.find(resettest::kCommandPassword), std::string::npos) << transcript;
    if (c.Ok) {
      EXPECT_NE(transcript.find("; a check: not run\r\n"), std::string::npos) << transcript;
    }
    EXPECT_FALSE(FileExists(dir.File("watchdog.log")));
  }
}

// A device that accepts the connection and never says anything: the check
// waits for the first prompt until the caller stops it, not for its budget.
TEST(ResetCheck, StopEndsTheCheck) {
  ScopedWorkingDir dir;
  RefusingPort silent;
  silent.ListenSilently();
  ResetStepSettings step = TelnetStep("127.0.0.1", kAnswers);
  step.Restart.Port = silent.Port();

  Event stop(Event::Mode::Manual, true);
  ExpectResult(CheckResetStep(step, stop, 600000), false, 1, "stopped", "");

  stop.Reset();
  std::thread stopper([&] {
    // Whenever it comes, the stop ends the check; the budget never does.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.Set();
  });
  const ResetCheckResult result = CheckResetStep(step, stop, 600000);
  stopper.join();
  ExpectResult(result, false, 1, "stopped", "");
}

// ---- the lab's access point -----------------------------------------------------------

class LabCheck : public testing::Test {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  }
};

struct TelnetCase {
  std::string Name;
  std::vector<std::string> Answers;
  uint32_t BudgetMs;
  bool Ok;
  int32_t FailedStep;
  std::string Reason;
  std::string DeviceSaid;
  std::vector<std::string> DeviceRead;  // the answer lines the console read
};

TEST_F(LabCheck, TelnetPlaysEveryStepButTheLast) {
  if (!resettest::BusyBoxHas("telnetd")) GTEST_SKIP() << "BusyBox without telnetd";
  AccessPointOptions options;
  options.Password = kPassword;
  options.Confirm = kLastAnswer;
  const std::vector<TelnetCase> cases = {
      {"right script", kAnswers, 10000, true, 0, "", "", {kPassword, "reset system"}},
      // The console asks for the password again: "Command>" never comes.
      {"wrong password",
       {"wrong", "reset system", kLastAnswer},
       2000,
       false,
       2,
       "invalid response in step #2",
       "Login incorrect\npassword:",
       {"wrong"}},
      // The console says why and hangs up.
      {"wrong command",
       {kPassword, "status", kLastAnswer},
       2000,
       false,
       3,
       "invalid response in step #3",
       "Unknown command",
       {kPassword, "status"}},
  };
  for (const TelnetCase& c : cases) {
    SCOPED_TRACE(c.Name);
    AccessPointLab device(options);
    ScopedWorkingDir dir;
    const ResetCheckResult result = Check(TelnetStep(device.Address(), c.Answers), c.BudgetMs);
    ExpectResult(result, c.Ok, c.FailedStep, c.Reason, c.DeviceSaid);
    ASSERT_TRUE(
        test::WaitUntil([&] { return device.FinishedConnections() == 1; }, test::kPatientWaitMs));
    EXPECT_EQ(device.Received(), c.DeviceRead);
    EXPECT_EQ(TelnetData(device.Wire()).find(kLastAnswer), std::string::npos) << device.Wire();
    EXPECT_FALSE(device.PowerCycled());
    EXPECT_FALSE(FileExists(dir.File("watchdog.log")));
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(transcript.find(kPassword), std::string::npos) << transcript;
    if (c.Ok) {
      // The records of a session; the last one without an answer line.
      const size_t last = transcript.find(TranscriptStepHeader(3) + "\r\n");
      ASSERT_NE(last, std::string::npos) << transcript;
      EXPECT_EQ(CheckTranscript(transcript.substr(0, last), kChallenges, kAnswers, 2), "")
          << transcript;
      const std::string end = std::string("(y/n)?\r\n");
      EXPECT_EQ(transcript.compare(transcript.size() - end.size(), end.size(), end), 0)
          << transcript;
    }
  }
}

TEST_F(LabCheck, TelnetDeviceThatIsNotThere) {
  AccessPointOptions options;
  options.RunTelnet = false;
  AccessPointLab device(options);
  ScopedWorkingDir dir;
  ExpectResult(Check(TelnetStep(device.Address(), kAnswers), 5000), false, 1,
               "cannot connect to " + device.Address(), "");
}

struct SshCase {
  std::string Name;
  std::string Password;
  bool WrongHostKey;
  bool KnownHostKey;
  bool Ok;
  std::string Reason;
  bool DeviceSaidHostKey;
};

TEST_F(LabCheck, SshLogsInAndRunsNothing) {
  AccessPointOptions options;
  options.Password = kPassword;
  options.RunTelnet = false;
  options.RunSsh = true;
  AccessPointLab device(options);
  const std::vector<SshCase> cases = {
      {"right password, key seen for the first time", kPassword, false, false, true, "", false},
      {"right password, known key", kPassword, false, true, true, "", false},
      {"wrong password", "wrong-one", false, true, false, "ssh: authentication failed", false},
      {"changed key", kPassword, true, false, false, "ssh: host key changed", true},
  };
  for (const SshCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    const std::string mark = dir.File("ran");
    ResetStepSettings step;
    step.HostName = device.Address();
    step.Restart.Method = ResetMethod::Ssh;
    step.Restart.User = "root";
    step.Restart.Password = c.Password;
    step.Restart.Command = "touch " + mark;
    if (c.KnownHostKey) step.Restart.HostKey = device.SshHostKeyFingerprint();
    if (c.WrongHostKey) step.Restart.HostKey = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
    const ResetCheckResult result = Check(step, 20000);
    EXPECT_EQ(result.Ok, c.Ok) << device.SshLog();
    EXPECT_EQ(result.FailedStep, c.Ok ? 0 : 1);
    EXPECT_EQ(result.Reason, c.Reason);
    if (c.DeviceSaidHostKey) {
      EXPECT_EQ(result.DeviceSaid, "host key " + device.SshHostKeyFingerprint());
    }
    EXPECT_EQ(result.DeviceSaid.find(kPassword), std::string::npos);
    EXPECT_FALSE(FileExists(mark)) << "the command ran";
    EXPECT_FALSE(FileExists(dir.File("watchdog.log")));
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(transcript.find(kPassword), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("$ touch"), std::string::npos) << transcript;
  }
}

TEST_F(LabCheck, HttpNeverReachesTheRestart) {
  if (!resettest::BusyBoxHas("httpd")) GTEST_SKIP() << "BusyBox without httpd";
  AccessPointOptions options;
  options.Password = kPassword;
  options.RunTelnet = false;
  options.RunHttpd = true;
  AccessPointLab device(options);
  const std::string base = "http://" + device.Address();
  // What the reboot CGI keeps of its last request (nothing yet).
  const std::string untouched = device.HttpMethod();
  struct Case {
    std::string Name;
    std::string Url;
    std::string Method;
    std::string Password;
    bool Ok;
    std::string Reason;
    std::string DeviceSaid;
  };
  const std::vector<Case> cases = {
      {"reachable", base + "/cgi-bin/reboot", "POST", kPassword, true, "", ""},
      {"reachable, a GET restart", base + "/cgi-bin/reboot", "GET", kPassword, true, "", ""},
      {"credentials in the Url",
       "http://admin:" + std::string(kPassword) + "@" + device.Address() + "/cgi-bin/reboot/",
       "POST", "", true, "", ""},
      {"wrong password", base + "/cgi-bin/reboot", "POST", "wrong-one", false, "http: status 401",
       "HTTP/1.1 401 Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    ResetStepSettings step;
    step.Restart.Method = ResetMethod::Http;
    step.Restart.Url = c.Url;
    step.Restart.HttpMethod = c.Method;
    step.Restart.User = c.Password.empty() ? "" : "admin";
    step.Restart.Password = c.Password;
    step.Restart.Body = "action=reboot";
    ExpectResult(Check(step, 10000), c.Ok, c.Ok ? 0 : 1, c.Reason, c.DeviceSaid);
    // The reboot CGI never ran: no request of any method reached it.
    EXPECT_EQ(device.HttpMethod(), untouched);
    EXPECT_FALSE(device.PowerCycled());
    EXPECT_FALSE(FileExists(dir.File("watchdog.log")));
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(transcript.rfind("HEAD " + base + "/cgi-bin/pingard-check\r\n", 0), 0u) << transcript;
    EXPECT_EQ(transcript.find(kPassword), std::string::npos) << transcript;
  }
}

}  // namespace
}  // namespace pingard
