// The ssh restart method against OpenSSH's sshd in the lab's access point
// (root), and against in-test TCP devices on loopback that refuse or never
// speak: outcomes, the device's key (checked, learnt on first use), the
// transcript without the password, the budget and the stop request.
#include "reset/ssh_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/reset/reset_test_support.h"

namespace pingard {
namespace {

using resettest::AccessPointLab;
using resettest::AccessPointOptions;
using resettest::Deaf;
using resettest::FileExists;
using resettest::NowMs;
using resettest::ReadFile;
using resettest::RefusingPort;
using resettest::ScopedWorkingDir;
using resettest::ScriptedDevice;
using resettest::SessionRig;
using resettest::StopOnExit;

const std::string kPassword = "tulvexon";
// Allowance for a loaded machine (sanitizers, two cores) on top of the
// bounds the session promises; never part of what a bound asserts.
constexpr int64_t kSlackMs = 2500;

// What a session reported and stored, and how long it held the token.
struct SessionRun {
  std::vector<std::string> Calls;
  std::vector<std::string> StoredKeys;
  int64_t HeldMs = 0;
};

// Runs one ssh session to its end (or, with stopAfterMs, asks it to stop
// then) and pumps its reports on this thread.
SessionRun RunSession(SessionRig& rig, const RestartSettings& restart, uint32_t budgetMs,
                      int stopAfterMs = -1) {
  SessionRun run;
  SessionContext context = rig.Context();
  context.Restart = restart;
  context.Restart.Method = ResetMethod::Ssh;
  context.StoreHostKey = [&run](const std::string& key) { run.StoredKeys.push_back(key); };
  const int64_t started = NowMs();
  std::unique_ptr<IResetSession> session = StartMethodSession(context, budgetMs);
  StopOnExit stopOnExit(rig);
  if (stopAfterMs >= 0) {
    rig.Pump(stopAfterMs);
    session->Terminate();
  }
  EXPECT_TRUE(rig.PumpUntilTokenBack(static_cast<int>(budgetMs) + 30000))
      << "the session never gave the token back";
  run.HeldMs = NowMs() - started;
  run.Calls = rig.Reporter.Calls;
  EXPECT_TRUE(rig.Reporter.AllOnMainThread);
  return run;
}

// Descriptors this process has open.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::vector<std::string> Reports(const std::string& outcome) {
  return {"ShowResetStarted", outcome};
}

// The lab's access point with sshd, shared by the cases of a table.
class SshAccessPoint : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testlab::IsRoot()) return;
    AccessPointOptions options;
    options.Password = kPassword;
    options.RunTelnet = false;
    options.RunSsh = true;
    Lab = new AccessPointLab(options);
  }
  static void TearDownTestSuite() {
    delete Lab;
    Lab = nullptr;
  }
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  }

  static AccessPointLab* Lab;
};
AccessPointLab* SshAccessPoint::Lab = nullptr;

struct SshCase {
  std::string Name;
  // Fills in what the case changes; mark is a file the command may create.
  std::function<void(RestartSettings&, AccessPointLab&, const std::string& mark)> Configure;
  std::string Outcome;  // the second report
  bool CommandRan = false;
  bool StoresKey = false;  // the key learnt on first use was handed over
  std::vector<std::string> TranscriptHas;
  size_t TranscriptAtMost = 0;  // bytes; 0: no bound
};

std::ostream& operator<<(std::ostream& out, const SshCase& c) {
  return out << c.Name;
}

// The usual settings: root with the password, touching the mark.
void Usual(RestartSettings& restart, const std::string& mark) {
  restart.User = "root";
  restart.Password = kPassword;
  restart.Command = "touch " + mark;
}

const std::vector<SshCase> kCases = {
    {"PasswordLogsInLearnsTheKeyAndRunsTheCommand",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       // The device echoes the password: the transcript must not.
       r.Command = "echo say " + kPassword + "; echo oops " + kPassword + " >&2; touch " + mark;
     },
     "ShowResetOk",
     true,
     true,
     {"ssh root@", "$ echo say ********; echo oops ******** >&2; touch ", "say ********",
      "oops ********", "host key stored on first use", "exit status 0"}},
    {"KeyLogsIn",
     [](RestartSettings& r, AccessPointLab& lab, const std::string& mark) {
       Usual(r, mark);
       r.Password.clear();
       r.IdentityFile = lab.SshClientKey();
       r.HostKey = lab.SshHostKeyFingerprint();
     },
     "ShowResetOk",
     true,
     false,
     {"key: accepted", "exit status 0"}},
    {"RefusedKeyFallsBackToThePassword",
     [](RestartSettings& r, AccessPointLab& lab, const std::string& mark) {
       Usual(r, mark);
       // A valid key that nobody authorised.
       r.IdentityFile = mark + ".key";
       testlab::RunOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", r.IdentityFile});
       r.HostKey = lab.SshHostKeyFingerprint();
     },
     "ShowResetOk",
     true,
     false,
     {"key: refused", "password: accepted"}},
    {"HostKeyWithoutPrefixOrWithPaddingMatches",
     [](RestartSettings& r, AccessPointLab& lab, const std::string& mark) {
       Usual(r, mark);
       r.HostKey = lab.SshHostKeyFingerprint().substr(7) + "=";
     },
     "ShowResetOk",
     true,
     false,
     {"exit status 0"}},
    {"WrongPasswordFails",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       r.Password = "wrong-" + kPassword;
     },
     "ShowMethodFailed(ssh: authentication failed)",
     false,
     false,
     {"password: refused"}},
    {"ChangedHostKeyStopsBeforeTheLogin",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       r.HostKey = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
     },
     "ShowMethodFailed(ssh: host key changed)",
     false,
     false,
     {"host key changed: expected SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"}},
    {"FailingCommandReportsItsExitStatus",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       r.Command = "touch " + mark + "; exit 3";
     },
     "ShowMethodFailed(ssh: exit status 3)",
     true,
     true,
     {"exit status 3"}},
    {"ConnectionDroppedByTheCommandIsTheRestart",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       // The device goes down under the session: its sshd process dies.
       r.Command = "touch " + mark + "; kill -9 $PPID";
     },
     "ShowResetOk",
     true,
     true,
     {"the device is restarting"}},
    {"LongOutputKeepsItsEnd",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       r.Command = "head -c 100000 /dev/zero | tr '\\0' x; echo; echo last line; touch " + mark;
     },
     "ShowResetOk",
     true,
     true,
     {"(earlier output left out)", "xxx\nlast line\r\n"},
     SshSession::kOutputKeptBytes + 1024},
    {"UnreadableKeyFileFailsBeforeConnecting",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       r.IdentityFile = mark + ".missing-key";
     },
     "ShowMethodFailed(ssh: cannot read the key file)",
     false,
     false,
     {"cannot read the key file"}},
    {"MissingUserFails",
     [](RestartSettings& r, AccessPointLab&, const std::string& mark) {
       Usual(r, mark);
       r.User.clear();
     },
     "ShowMethodFailed(ssh: no User given)",
     false,
     false,
     {}},
};

class SshCases : public SshAccessPoint, public testing::WithParamInterface<SshCase> {};

TEST_P(SshCases, EndAsExpected) {
  const SshCase& c = GetParam();
  ScopedWorkingDir dir;
  const std::string mark = dir.File("mark");
  RestartSettings restart;
  c.Configure(restart, *Lab, mark);
  SessionRig rig({}, {}, Lab->Address());
  const size_t descriptors = OpenDescriptors();
  const SessionRun run = RunSession(rig, restart, 20000);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the session left a descriptor open";

  EXPECT_EQ(run.Calls, Reports(c.Outcome)) << Lab->SshLog();
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0)) << "token not given back";
  EXPECT_EQ(FileExists(mark), c.CommandRan);
  if (c.StoresKey) {
    EXPECT_EQ(run.StoredKeys, std::vector<std::string>{Lab->SshHostKeyFingerprint()});
  } else {
    EXPECT_TRUE(run.StoredKeys.empty());
  }
  const std::string transcript = ReadFile(dir.File("comm.log"));
  for (const std::string& text : c.TranscriptHas) {
    EXPECT_NE(transcript.find(text), std::string::npos) << text << " not in:\n" << transcript;
  }
  EXPECT_EQ(transcript.find(kPassword), std::string::npos) << transcript;
  if (c.TranscriptAtMost > 0) {
    EXPECT_LE(transcript.size(), c.TranscriptAtMost);
  }
  if (!restart.IdentityFile.empty() && FileExists(restart.IdentityFile)) {
    // Not a line of the key reaches the file.
    const std::string keyText = ReadFile(restart.IdentityFile);
    const std::string secondLine = keyText.substr(keyText.find('\n') + 1, 40);
    EXPECT_EQ(transcript.find(secondLine), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Lab, SshCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SshCase>& param) {
                           return param.param.Name;
                         });

// A device whose shell echoes the command it was given, which carries the
// password: the echo is cut where the session stops reading (its budget) or
// where comm.log stops keeping (the end of a long output).
TEST(SshSession, EchoedPasswordCutAtTheDeadlineOrTheOutputLimitIsMasked) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  const std::string password = "Sup3r@Secret";
  AccessPointOptions options;
  options.Password = password;
  options.RunTelnet = false;
  options.RunSsh = true;
  // "checking reboot --password " is 27 bytes: 32 keep the password's first five.
  options.SshForceCommand =
      "printf 'you asked: %s\\n' \"$SSH_ORIGINAL_COMMAND\"\n"
      "case \"$SSH_ORIGINAL_COMMAND\" in\n"
      "  *--hang) printf 'checking %s' \"$SSH_ORIGINAL_COMMAND\" | head -c 32; exec sleep 20 ;;\n"
      "  *--long*) head -c 20000 /dev/zero | tr '\\0' x; printf '%s' \"$SSH_ORIGINAL_COMMAND\"\n"
      "    head -c " +
      std::to_string(SshSession::kOutputKeptBytes - 5) + " /dev/zero | tr '\\0' y ;;\n" + "esac\n";
  AccessPointLab lab(options);
  struct Case {
    std::string Name;
    std::string Command;
    uint32_t BudgetMs;
    std::string Outcome;
    std::string Shown;  // the start of the output's record, after the header
  };
  const std::vector<Case> cases = {
      {"cut at the deadline", "reboot --password " + password + " --hang", 3000,
       "ShowMethodFailed(ssh: command did not end within 3 s)",
       "you asked: reboot --password ************ --hang\nchecking reboot --password *****"
       "\r\nthe command still runs\r\n"},
      {"cut at the output limit", "reboot --long --password " + password, 20000, "ShowResetOk",
       "(earlier output left out)\r\n*****yyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    RestartSettings restart;
    restart.User = "root";
    restart.Password = password;
    restart.Command = c.Command;
    restart.HostKey = lab.SshHostKeyFingerprint();
    SessionRig rig({}, {}, lab.Address());
    const SessionRun run = RunSession(rig, restart, c.BudgetMs);
    EXPECT_EQ(run.Calls, Reports(c.Outcome)) << lab.SshLog();
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_NE(transcript.find(c.Shown), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("Sup3r"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("ecret"), std::string::npos) << transcript;
  }
}

TEST(SshSession, NothingListeningCannotConnect) {
  ScopedWorkingDir dir;
  RefusingPort port;
  RestartSettings restart;
  restart.User = "root";
  restart.Password = kPassword;
  restart.Command = "reboot";
  restart.Port = port.Port();
  SessionRig rig({}, {});
  const SessionRun run = RunSession(rig, restart, 5000);
  EXPECT_EQ(run.Calls, Reports("ShowCannotConnectTo(127.0.0.1)"));
  EXPECT_LT(run.HeldMs, 5000) << "a refusal ends the session at once";
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_NE(transcript.find("ssh root@127.0.0.1:" + std::to_string(port.Port())), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("cannot connect: Connection refused"), std::string::npos) << transcript;
}

// A device that accepts the connection and never says a word: the session
// ends when its budget does, naming the budget in whole seconds.
TEST(SshSession, SilentDeviceEndsWithTheBudget) {
  ScopedWorkingDir dir;
  ScriptedDevice device({Deaf(8000)});
  RestartSettings restart;
  restart.User = "root";
  restart.Password = kPassword;
  restart.Command = "reboot";
  restart.Port = device.Port();
  SessionRig rig({}, {});
  const SessionRun run = RunSession(rig, restart, 2000);
  EXPECT_EQ(run.Calls, Reports("ShowMethodFailed(ssh: no answer within 2 s)"));
  EXPECT_GE(run.HeldMs, 2000 - 100);
  EXPECT_LE(run.HeldMs, 2000 + kSlackMs);
  EXPECT_EQ(ReadFile(dir.File("comm.log")).find(kPassword), std::string::npos);
}

// A stop request ends a session that waits for a silent device long before
// its budget would.
TEST(SshSession, StopRequestEndsTheWaitSoon) {
  ScopedWorkingDir dir;
  ScriptedDevice device({Deaf(8000)});
  RestartSettings restart;
  restart.User = "root";
  restart.Password = kPassword;
  restart.Command = "reboot";
  restart.Port = device.Port();
  SessionRig rig({}, {});
  const SessionRun run = RunSession(rig, restart, 60000, 300);
  EXPECT_EQ(run.Calls, Reports("ShowMethodFailed(ssh: stopped)"));
  EXPECT_LE(run.HeldMs, 300 + kSlackMs);
}

}  // namespace
}  // namespace pingard
