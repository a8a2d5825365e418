// The tray program as a real process on the offscreen platform, started in a
// directory of its own whose watchdog.ini names only loopback hosts: one
// instance per directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "tests/net/test_peer.h"
#include "tests/sanitized_build.h"
#include "tests/support/child_process.h"
#include "tests/support/directory_files.h"
#include "tests/support/wait_until.h"
#include "tests/ui/ui_test_support.h"

extern char** environ;

namespace pingard {
namespace {

using testsupport::FilesIn;

using test::LoopbackIni;
using test::ReadFile;
using test::TempWorkDir;
using test::WaitUntil;
using test::WriteFile;
using testsupport::ChildOptions;
using testsupport::ChildProcess;
using testsupport::ErrorOutput;
using testsupport::MonotonicMs;

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = test::kPatientWaitMs;  // start-up under the sanitizers included

ChildOptions TrayOptions() {
  ChildOptions options;
  options.Program = PINGARD_TRAY_PATH;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) options.Environment.emplace_back(*e);
  }
  options.Environment.emplace_back("QT_QPA_PLATFORM=offscreen");
  options.Errors = ErrorOutput::WithOutput;
  // The tray program turns the exit signals into the exit command with
  // handlers of its own and never unblocks them: it starts with none blocked.
  options.BlockedSignals = {};
  return options;
}

// The program in the current directory, its standard output and error read
// through one pipe.
class TrayProcess {
 public:
  TrayProcess() : child_(TrayOptions()) {}

  pid_t Pid() const { return child_.Pid(); }
  const std::string& Output() const { return output_; }

  // Reads the output until it holds text; false on time-out or its end.
  bool WaitForOutput(const std::string& text) {
    const double deadline = MonotonicMs() + kWaitMs;
    std::string line;
    while (output_.find(text) == std::string::npos) {
      if (!child_.NextLine(line, deadline - MonotonicMs())) return false;
      output_ += line + "\n";
    }
    return true;
  }

  // The wait status once the process has ended; -1 if it did not within timeoutMs.
  int WaitForExit(int timeoutMs = kWaitMs) {
    int status = -1;
    child_.WaitExit(timeoutMs, status);
    return status;
  }

 private:
  ChildProcess child_;
  std::string output_;
};

class TrayInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    ini_ = LoopbackIni(60000, 1000);
    WriteFile(dir_.File("watchdog.ini"), ini_);
  }

  TempWorkDir dir_;
  std::string ini_;
};

TEST_F(TrayInstanceTest, ASecondOneShowsTheBoxTouchesNothingAndEndsWithOne) {
  InstanceLock first;
  ASSERT_EQ(first.Acquire(dir_.Path()), InstanceLock::Outcome::Acquired);

  TrayProcess second;
  ASSERT_GT(second.Pid(), 0);
  const std::string directory = dir_.Path() + "/";
  ASSERT_TRUE(second.WaitForOutput(AlreadyRunningLine(directory) + "\n")) << second.Output();
  // The box is modal and waits for the user; the exit command closes it.
  ASSERT_EQ(kill(second.Pid(), SIGTERM), 0);
  const int status = second.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << second.Output();
  EXPECT_EQ(WEXITSTATUS(status), 1);

  // Nothing but the lock file, which the first one made.
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{".pingard.lock", "watchdog.ini"}));
  EXPECT_EQ(ReadFile(dir_.File("watchdog.ini")), ini_);
}

// Held until the program ends, by the exit command: SIGTERM, or SIGHUP (a
// terminal that went away), each through the orderly shutdown with 0.
TEST_F(TrayInstanceTest, TheOneRunningHoldsTheDirectoryUntilItEnds) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    WriteFile(dir_.File("watchdog.ini"), ini_);
    TrayProcess program;
    ASSERT_GT(program.Pid(), 0);
    // Start-up writes its settings back only once it holds the directory.
    WaitUntil([&] { return ReadFile(dir_.File("watchdog.ini")) != ini_; }, kWaitMs, {}, 20);
    ASSERT_NE(ReadFile(dir_.File("watchdog.ini")), ini_) << program.Output();

    {
      InstanceLock other;
      EXPECT_EQ(other.Acquire(dir_.Path()), InstanceLock::Outcome::HeldElsewhere);
      EXPECT_TRUE(other.HeldByPingard());
    }
    ASSERT_EQ(kill(program.Pid(), signal), 0);
    const int status = program.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0);

    InstanceLock after;
    EXPECT_EQ(after.Acquire(dir_.Path()), InstanceLock::Outcome::Acquired);
  }
}

// A metrics port another process took first is said once, in a line and a
// box, and the watchdog goes on without /metrics: the exit command then ends
// it as usual, with 0.
TEST_F(TrayInstanceTest, MetricsPortTakenByAnotherProcessIsSaidAndTheWatchdogGoesOn) {
  const testpeer::TestListener taken;
  const std::string listen = "127.0.0.1:" + std::to_string(taken.Port());
  WriteFile(dir_.File("watchdog.ini"), ini_ + "[Metrics]\r\nListen=" + listen + "\r\n");

  TrayProcess program;
  ASSERT_GT(program.Pid(), 0);
  const std::string line = "Pingard: [Metrics] Listen=" + listen +
                           ": cannot listen: Address already in use; the watchdog runs without "
                           "metrics\n";
  ASSERT_TRUE(program.WaitForOutput(line)) << program.Output();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  const int status = program.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.Output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
  const std::string output = program.Output();
  EXPECT_EQ(output.find(line), output.rfind(line)) << "said more than once:\n" << output;
}

TEST_F(TrayInstanceTest, SettingsFileThatIsAFifoIsRefusedAtOnceWithOne) {
  const std::string ini = dir_.File("watchdog.ini");
  ASSERT_EQ(unlink(ini.c_str()), 0);
  ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
  TrayProcess program;
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(program.WaitForOutput(ini + " is not a regular file.\n")) << program.Output();
  // The error box waits for the user; the exit command closes it.
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  const int status = program.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.Output();
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(TrayInstanceTest, ExitCommandDuringALongStartUpEndsTheProgramWithinASecond) {
  // Start-up reads and writes the file once per setting: a file just under
  // the size cap keeps it busy for seconds. The sanitizers slow every pass so
  // much that a seventh of it does the same there (the whole of it takes half
  // a minute to the first write under ThreadSanitizer).
  const size_t junkBytes = testbuild::kSanitizedBuild ? (1u << 19) : (3u << 20) + (1u << 19);
  std::string junk;
  while (junk.size() < junkBytes) junk += ";\r\n";
  const std::string ini = dir_.File("watchdog.ini");
  WriteFile(ini, ini_ + "[Junk]\r\n" + junk);
  struct stat before {};
  ASSERT_EQ(stat(ini.c_str(), &before), 0);
  TrayProcess program;
  ASSERT_GT(program.Pid(), 0);
  // The first settings write replaces the file: start-up is under way.
  struct stat now = before;
  WaitUntil(
      [&] {
        stat(ini.c_str(), &now);
        return now.st_ino != before.st_ino;
      },
      kWaitMs, {}, 5);
  ASSERT_NE(now.st_ino, before.st_ino) << program.Output();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  // Within a second, with a few seconds for a loaded machine: the whole
  // start-up takes several seconds more.
  const int status = program.WaitForExit(1000 + testbuild::kSanitizerExitAllowanceMs + 4000);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "still running 5 s after SIGTERM";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = ReadFile(ini);
  EXPECT_EQ(text.substr(text.size() - junk.size()), junk) << "the file must stay whole";
}

}  // namespace
}  // namespace pingard
