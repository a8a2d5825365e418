// The headless program end to end: a real process in a temporary directory,
// driven by signals, read through its standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/test_support.h"
#include "tests/sanitized_build.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using test::CrLf;
using test::ReadFile;
using test::ScopedTempCwd;
using test::SilentNamespaceHost;
using test::WriteFile;
using testsupport::ChildProcess;
using testsupport::HeadlessOptions;
using testsupport::NextRows;
using testsupport::RowsWhen;

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The section's lines without line ends; CrLf joins them when the file is written.
std::vector<std::string> HostSection(int n, const std::string& name, const std::string& host,
                                     int timeout, int reset) {
  return {"[Host" + std::to_string(n) + "]", "DisplayName=" + name, "Hostname=" + host,
          "Timeout=" + std::to_string(timeout), "TimeoutDoReset=" + std::to_string(reset)};
}

// Host names are the only thing most tests vary. The first three hosts have TimeoutDoReset=1 and
// the last, "AP", has 0. Tests edit this list by index (1 is MaxTimeouts, 2 PingInterval, 5
// ChallengesCount), so a line added near the top shifts what they change.
std::vector<std::string> Config(const std::array<std::string, 4>& hosts, int timeout) {
  std::vector<std::string> lines = {"[Constants]",       "MaxTimeouts=1000",   "PingInterval=50",
                                    "[ResetHost]",       "Hostname=127.0.0.1", "ChallengesCount=1",
                                    "Challenge1=login:", "Answer1=\"admin\""};
  const std::array<std::string, 4> names = {"live", "gw", "three", "AP"};
  for (int n = 1; n <= 4; ++n) {
    const auto section = HostSection(n, names[static_cast<size_t>(n - 1)],
                                     hosts[static_cast<size_t>(n - 1)], timeout, n < 4 ? 1 : 0);
    lines.insert(lines.end(), section.begin(), section.end());
  }
  return lines;
}

bool WaitForFile(const std::string& path, const std::string& content, int timeoutMs) {
  return test::WaitUntil([&] { return ReadFile(path) == content; }, timeoutMs, {}, 10);
}

// Runs the program in the current directory until it has printed its first
// table, then ends it with SIGTERM; returns what it said on standard error
// (or why the run went wrong).
std::string StandardErrorOfOneRun() {
  ChildProcess program(HeadlessOptions());
  if (program.Pid() <= 0) return "(not started)";
  // The predicate accepts any table, so this only waits for start-up to get as far as printing
  // one. Four rows are one per host.
  if (RowsWhen(
          program, [](const auto&) { return true; }, 5000)
          .size() != 4)
    return "(no table)";
  kill(program.Pid(), SIGTERM);
  int status = 0;
  // Standard error is read after the exit, so that it also holds anything said while shutting
  // down.
  if (!program.WaitExit(3000, status)) return "(did not end)";
  return program.Errors();
}

// Used with regex_match, so the whole cell has to be digits and "ms". The "-" of a host that has
// not answered does not match.
const std::regex kMs(R"(\d+ms)");

TEST(Headless, RewritesTheFileShowsRowsAndEndsOnSigterm) {
  ScopedTempCwd dir;
  const std::string ini = dir.File("watchdog.ini");
  const std::array<std::string, 4> hosts = {"127.0.0.1", "127.0.0.2", "localhost", "127.0.0.4"};
  std::vector<std::string> given = Config(hosts, 300);
  given.erase(given.begin() + 5);  // no ChallengesCount: the default script is written
  WriteFile(ini, CrLf(given) + "; kept\r\n");
  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);

  // Start-up rewrote the file: default script over the old step, everything else kept.
  const std::string expected =
      CrLf({"[Constants]", "MaxTimeouts=1000", "PingInterval=50", "[ResetHost]",
            "Hostname=127.0.0.1", "Challenge1=password:", "Answer1=tulvexon", "ChallengesCount=3",
            "Challenge2=Command>", "Answer2=reset system", "Challenge3=(y/n)?", "Answer3=y"}) +
      CrLf(HostSection(1, "live", "127.0.0.1", 300, 1)) +
      CrLf(HostSection(2, "gw", "127.0.0.2", 300, 1)) +
      CrLf(HostSection(3, "three", "localhost", 300, 1)) +
      CrLf(HostSection(4, "AP", "127.0.0.4", 300, 0)) + "; kept\r\n";
  ASSERT_TRUE(WaitForFile(ini, expected, 5000)) << ReadFile(ini);

  const auto rows = RowsWhen(
      program,
      [](const auto& r) {
        for (const auto& row : r) {
          if (row.size() != 6 || !std::regex_match(row[3], kMs)) return false;
        }
        return true;
      },
      5000);
  ASSERT_EQ(rows.size(), 4u);
  const std::array<std::string, 4> names = {"live", "gw", "three", "AP"};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(rows[i].size(), 6u);
    EXPECT_EQ(rows[i][1], std::to_string(i + 1));
    EXPECT_EQ(rows[i][2], names[i]);
    EXPECT_TRUE(std::regex_match(rows[i][3], kMs)) << rows[i][3];
    EXPECT_TRUE(std::regex_match(rows[i][4], kMs)) << rows[i][4];
    EXPECT_EQ(rows[i][5], "0%");
  }

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  int status = 0;
  // The bound: every host's Timeout plus the session's 1000 ms, with room for
  // a loaded machine.
  ASSERT_TRUE(program.WaitExit(4 * 300 + 1000 + test::kLoadSlackMs, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Once more at exit: the table.
  const auto last = NextRows(program, 1000);
  EXPECT_EQ(last.size(), 4u);
  EXPECT_EQ(program.Errors(), "");
}

// Every exit signal runs the orderly shutdown: status 0 and the host table
// once more at exit (a terminal's hangup included, which would otherwise end
// the program without it).
TEST(Headless, EachExitSignalEndsItWithTheFinalTable) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScopedTempCwd dir;
    WriteFile(dir.File("watchdog.ini"),
              CrLf(Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300)));
    ChildProcess program(HeadlessOptions());
    ASSERT_GT(program.Pid(), 0);
    const auto rows = RowsWhen(
        program, [](const auto&) { return true; }, test::kPatientWaitMs);
    ASSERT_EQ(rows.size(), 4u);
    kill(program.Pid(), signal);
    int status = 0;
    ASSERT_TRUE(program.WaitExit(test::kPatientWaitMs, status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(NextRows(program, test::kPatientWaitMs).size(), 4u) << "the table at exit";
    EXPECT_EQ(program.Errors(), "");
  }
}

TEST(Headless, LiveAndDeadHostInTheTable) {
  if (!test::IsRoot()) GTEST_SKIP() << "needs root for a network namespace";
  SilentNamespaceHost silent;
  ASSERT_TRUE(silent.Ready()) << silent.Error();
  ScopedTempCwd dir;
  WriteFile(dir.File("watchdog.ini"),
            CrLf(Config({"127.0.0.1", silent.Address(), "127.0.0.3", "127.0.0.4"}, 200)));
  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  const auto rows = RowsWhen(
      program,
      [](const auto& r) {
        return r[0].size() == 6 && std::regex_match(r[0][3], kMs) && r[1].size() == 6 &&
               r[1][5] == "100%";
      },
      8000);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][2], "live");
  EXPECT_TRUE(std::regex_match(rows[0][3], kMs));
  EXPECT_EQ(rows[0][5], "0%");
  EXPECT_EQ(rows[1], (std::vector<std::string>{"row", "2", "gw", "-", "-", "100%"}));

  kill(program.Pid(), SIGTERM);
  int status = 0;
  ASSERT_TRUE(program.WaitExit(4 * 200 + 1000 + test::kLoadSlackMs, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Headless, UnwritableSettingsFileIsAnErrorBeforeAnyWorker) {
  ScopedTempCwd dir;
  const std::string ini = dir.File("watchdog.ini");
  const std::string content =
      CrLf(Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300));
  WriteFile(ini, content);
  // Mode 0444 takes away write permission but leaves the file readable, so only the write-back can
  // be refused.
  chmod(ini.c_str(), 0444);
  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  int status = 0;
  ASSERT_TRUE(program.WaitExit(5000, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.Errors(), "Unable to write to " + ini + ".\n");
  // Empty output means that no table was printed, and the unchanged content below that nothing was
  // written before the error.
  EXPECT_EQ(program.RestOfOutput(), "");
  EXPECT_EQ(ReadFile(ini), content);
}

// ---- settings that would switch the watchdog off ----------------------------------

struct OutOfRangeCase {
  // Becomes part of the test's name, where googletest allows letters and digits only.
  const char* Name;
  const char* Given;  // the line as the user wrote it
  const char* Section;
  const char* Written;  // the line the file holds after start-up
  const char* Warning;  // the one line on standard error
};

class HeadlessOutOfRange : public ::testing::TestWithParam<OutOfRangeCase> {};

// Puts one bad value into an otherwise good file, runs the program once and checks both the
// warning and the file it leaves.
TEST_P(HeadlessOutOfRange, ReadAsTheDefaultWrittenBackAndSaidOnce) {
  const OutOfRangeCase& c = GetParam();
  ScopedTempCwd dir;
  const std::string ini = dir.File("watchdog.ini");
  std::vector<std::string> lines =
      Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300);
  // The key is what stands before the first '=': "PingInterval=-5" gives "PingInterval".
  const std::string key = std::string(c.Given).substr(0, std::string(c.Given).find('='));
  // Replace the key in its section (the first one of that name after the header).
  bool inSection = false;
  for (std::string& line : lines) {
    // Each header line switches the flag on or off, so a key such as Timeout is changed only in
    // the host section asked for.
    if (line.front() == '[') inSection = line == std::string("[") + c.Section + "]";
    // The '=' is part of the prefix: without it, "Timeout" would also match the TimeoutDoReset
    // line and overwrite that.
    if (inSection && line.rfind(key + "=", 0) == 0) line = c.Given;
  }
  WriteFile(ini, CrLf(lines));
  // Comparing all of standard error, not searching in it, is what proves that the warning came
  // exactly once and alone.
  EXPECT_EQ(StandardErrorOfOneRun(), std::string(c.Warning) + "\n");
  const std::string text = ReadFile(ini);
  EXPECT_NE(text.find(std::string("[") + c.Section + "]\r\n"), std::string::npos);
  // The other hosts have Timeout=300, so a Timeout=1000 in the file can only come from the
  // corrected line.
  EXPECT_NE(text.find(std::string(c.Written) + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(std::string(c.Given) + "\r\n"), std::string::npos) << text;
}

// The hexadecimal case shows that the warning names the value as read, not as typed: $FFFFFFFF is
// -1 in a signed 32-bit number. The lowest allowed value is 0 for PingInterval but 1 for Timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadlessOutOfRange,
    ::testing::Values(
        OutOfRangeCase{"NegativeInterval", "PingInterval=-5", "Constants", "PingInterval=2000",
                       "Pingard: watchdog.ini: [Constants] PingInterval=-5 is not allowed (0 to "
                       "2147483647); using 2000"},
        OutOfRangeCase{"ZeroTimeout", "Timeout=0", "Host2", "Timeout=1000",
                       "Pingard: watchdog.ini: [Host2] Timeout=0 is not allowed (1 to "
                       "2147483647); using 1000"},
        OutOfRangeCase{"NegativeHexTimeout", "Timeout=$FFFFFFFF", "Host4", "Timeout=1000",
                       "Pingard: watchdog.ini: [Host4] Timeout=-1 is not allowed (1 to "
                       "2147483647); using 1000"}),
    [](const auto& param) { return std::string(param.param.Name); });

// The counterpart to the cases above: 0 is a valid PingInterval and a valid MaxTimeouts, so
// neither is replaced by a default and nothing is said.
TEST(Headless, ZeroIntervalStaysAsItIs) {
  ScopedTempCwd dir;
  std::vector<std::string> lines =
      Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300);
  lines[2] = "PingInterval=0";
  lines[1] = "MaxTimeouts=0";
  WriteFile(dir.File("watchdog.ini"), CrLf(lines));
  EXPECT_EQ(StandardErrorOfOneRun(), "");
  const std::string text = ReadFile(dir.File("watchdog.ini"));
  EXPECT_NE(text.find("PingInterval=0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MaxTimeouts=0\r\n"), std::string::npos) << text;
}

TEST(Headless, DirectoryOthersMayWriteToIsWarnedAboutOnce) {
  ScopedTempCwd dir;
  WriteFile(dir.File("watchdog.ini"),
            CrLf(Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300)));
  ASSERT_EQ(chmod(dir.Path().c_str(), 01777), 0);
  const std::string errors = StandardErrorOfOneRun();
  chmod(dir.Path().c_str(), 0700);
  EXPECT_EQ(errors,
            "Pingard: warning: other users may write to " + dir.Path() +
                "/; keep watchdog.ini, watchdog.log, comm.log and history.db in a directory "
                "only you can write to\n");
}

// ---- one instance per directory -----------------------------------------------------

TEST(Headless, SecondInstanceInTheSameDirectoryIsRefusedUntilTheFirstIsGone) {
  ScopedTempCwd dir;
  const std::string ini = dir.File("watchdog.ini");
  WriteFile(ini, CrLf(Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300)));
  // Held by pointer so that the first instance can be disposed of in the middle of the test.
  auto first = std::make_unique<ChildProcess>(HeadlessOptions());
  // The first table shows that start-up is over. Only then is the file settled enough for the copy
  // taken below, and the second instance is sure to meet a running one.
  ASSERT_EQ(RowsWhen(
                *first, [](const auto&) { return true; }, 5000)
                .size(),
            4u);
  const std::string before = ReadFile(ini);

  ChildProcess second(HeadlessOptions());
  int status = 0;
  ASSERT_TRUE(second.WaitExit(3000, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(second.Errors(), "Pingard is already running in " + dir.Path() +
                                 "/ (another instance holds its lock); not starting a second "
                                 "one.\n");
  EXPECT_EQ(second.RestOfOutput(), "");
  // The second instance must give up before its own start-up rewrites the settings.
  EXPECT_EQ(ReadFile(ini), before);

  // kill -9 leaves no stale lock behind.
  kill(first->Pid(), SIGKILL);
  // SIGKILL cannot be handled, so no code of the program gets to release the lock. Waiting for the
  // exit first makes sure that the third instance does not race with a process that is still
  // dying.
  ASSERT_TRUE(first->WaitExit(3000, status));
  first.reset();
  ChildProcess third(HeadlessOptions());
  EXPECT_EQ(RowsWhen(
                third, [](const auto&) { return true; }, 5000)
                .size(),
            4u);
  kill(third.Pid(), SIGTERM);
  ASSERT_TRUE(third.WaitExit(3000, status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The lock is a file of the user's own: another user's lock on the directory
// no longer stops the watchdog, and a lock on the file held by a process that
// is not a Pingard is said as such, not as a Pingard that runs; --reset-now
// does nothing then either.
TEST(Headless, LockHeldByWhatIsNotAPingardIsSaidAsSuch) {
  ScopedTempCwd dir;
  WriteFile(dir.File("watchdog.ini"),
            CrLf(Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300)));
  const std::string lockFile = dir.File(".pingard.lock");
  const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

  ChildProcess refused(HeadlessOptions());
  int status = 0;
  ASSERT_TRUE(refused.WaitExit(test::kPatientWaitMs, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(refused.Errors(), "Pingard: " + lockFile +
                                  " is locked by another process (pid unknown), not by a "
                                  "Pingard; not starting.\n");
  ChildProcess resetNow(HeadlessOptions("", {"--reset-now"}));
  ASSERT_TRUE(resetNow.WaitExit(test::kPatientWaitMs, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  EXPECT_EQ(resetNow.Errors(), "pingard-headless: " + lockFile +
                                   " is locked by another process (pid unknown), not by a "
                                   "Pingard; stop it before --reset-now\n");
  close(fd);

  if (!test::IsRoot()) return;  // the rest acts as another user
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  // Another user holds a lock on the directory (it can read it) and says
  // the pid of the process that keeps it.
  testsupport::ChildOptions other;
  other.Program = "/usr/bin/setpriv";
  other.Arguments = {
      "--reuid=65534",          "--regid=65534", "--clear-groups", "flock", "-n", dir.Path(), "-c",
      "echo $$; exec sleep 300"};
  ChildProcess holder(other);
  std::string keeper;
  ASSERT_TRUE(holder.NextLine(keeper, test::kPatientWaitMs))
      << "the other user could not lock the directory";
  ChildProcess program(HeadlessOptions());
  EXPECT_EQ(RowsWhen(
                program, [](const auto&) { return true; }, test::kPatientWaitMs)
                .size(),
            4u)
      << program.Errors();
  kill(program.Pid(), SIGTERM);
  ASSERT_TRUE(program.WaitExit(test::kPatientWaitMs, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(program.Errors(), "");
  kill(static_cast<pid_t>(std::stol(keeper)), SIGKILL);
  holder.Stop(SIGKILL, test::kPatientWaitMs);
}

// A watchdog holds the directory: --reset-now does nothing there and says why
// (the device's session belongs to that watchdog). Without a watchdog.ini it
// refuses too, rather than restart the default access point.
TEST(Headless, ResetNowIsRefusedWhileAWatchdogRunsAndWithoutASettingsFile) {
  ScopedTempCwd dir;
  // No settings file exists yet, so this run covers the refusal without one, with status 1. The
  // refusal beside a running watchdog further down has status 2.
  ChildProcess lonely(HeadlessOptions("", {"--reset-now"}));
  int status = 0;
  ASSERT_TRUE(lonely.WaitExit(3000, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(lonely.Errors(), "pingard-headless: no " + dir.Path() +
                                 "/watchdog.ini; --reset-now restarts only a device that file "
                                 "names\n");
  EXPECT_EQ(lonely.RestOfOutput(), "");

  const std::string ini = dir.File("watchdog.ini");
  WriteFile(ini, CrLf(Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300)));
  ChildProcess watchdog(HeadlessOptions());
  ASSERT_EQ(RowsWhen(
                watchdog, [](const auto&) { return true; }, 5000)
                .size(),
            4u);
  // Taken after the first table, when the watchdog has finished its own rewriting, so that a later
  // difference could only come from the --reset-now run.
  const std::string before = ReadFile(ini);

  ChildProcess resetNow(HeadlessOptions("", {"--reset-now"}));
  ASSERT_TRUE(resetNow.WaitExit(3000, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(resetNow.Errors(), "pingard-headless: Pingard is running in " + dir.Path() +
                                   "/ (it holds the directory's lock); restart the device from "
                                   "it, or stop it before --reset-now\n");
  EXPECT_EQ(resetNow.RestOfOutput(), "");
  EXPECT_EQ(ReadFile(ini), before);
  // Neither log may exist: the refused run must not record a restart, and without a reset session
  // there is no transcript. The watchdog's loopback hosts give it no cause for either file.
  EXPECT_EQ(access(dir.File("watchdog.log").c_str(), F_OK), -1);
  EXPECT_EQ(access(dir.File("comm.log").c_str(), F_OK), -1);

  kill(watchdog.Pid(), SIGTERM);
  ASSERT_TRUE(watchdog.WaitExit(3000, status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --check-reset: one line per step of the ladder, the exit status whether every
// step would go through; nothing restarted, nothing in watchdog.log, the
// settings file untouched. (The peers of each method: tests/reset.)
TEST(Headless, CheckResetSaysWhetherTheRestartWouldGoThrough) {
  ScopedTempCwd dir;
  ChildProcess lonely(HeadlessOptions("", {"--check-reset"}));
  int status = 0;
  ASSERT_TRUE(lonely.WaitExit(test::kPatientWaitMs, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(lonely.Errors(), "pingard-headless: no " + dir.Path() +
                                 "/watchdog.ini; --check-reset checks only a device that file "
                                 "names\n");
  EXPECT_EQ(lonely.RestOfOutput(), "");

  const std::string mark = dir.File("ran");
  const std::string program = dir.File("cycle-modem");
  WriteFile(program, "#!/bin/sh\ntouch " + mark + "\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> ResetHost;  // the keys beside Hostname=127.0.0.1
    int Status;
    std::string Output;
  };
  const std::vector<Case> cases = {
      {{"Method=command", "Command=" + program + " --now"},
       0,
       "Step 1 (command " + program + "): ok, the restart would go through\n"},
      {{"Method=command", "Command=/nonexistent/cycle-modem"},
       1,
       "Step 1 (command /nonexistent/cycle-modem): failed: command: cannot run "
       "/nonexistent/cycle-modem: No such file or directory\n"},
      // Nothing listens on port 1 of the namespace's loopback.
      {{"Port=1"}, 1, "Step 1 (telnet 127.0.0.1): failed: cannot connect to 127.0.0.1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Output);
    std::vector<std::string> lines =
        Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300);
    const auto host = std::find(lines.begin(), lines.end(), "Hostname=127.0.0.1");
    lines.insert(host + 1, c.ResetHost.begin(), c.ResetHost.end());
    const std::string ini = dir.File("watchdog.ini");
    WriteFile(ini, CrLf(lines));
    const std::string before = ReadFile(ini);
    ChildProcess check(HeadlessOptions("", {"--check-reset"}));
    ASSERT_TRUE(check.WaitExit(test::kPatientWaitMs, status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.Status);
    EXPECT_EQ(check.RestOfOutput(), c.Output);
    EXPECT_EQ(check.Errors(), "");
    EXPECT_EQ(ReadFile(ini), before);
    EXPECT_EQ(access(dir.File("watchdog.log").c_str(), F_OK), -1);
    EXPECT_EQ(access(mark.c_str(), F_OK), -1) << "the command ran";
  }
}

// ---- a settings file that is not a file ---------------------------------------------

struct BadFileCase {
  const char* Name;
  // Creates the odd object at the path given, before the program starts. An ASSERT that fails in
  // it leaves only this function, not the test that calls it.
  std::function<void(const std::string& ini)> Make;
  // What follows the path in the message, with its leading blank but without the full stop, which
  // the test adds.
  const char* Error;
};

class HeadlessBadSettingsFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(HeadlessBadSettingsFile, ClearErrorAndExitOneAtOnce) {
  ScopedTempCwd dir;
  const std::string ini = dir.File("watchdog.ini");
  GetParam().Make(ini);
  ChildProcess program(HeadlessOptions());
  int status = 0;
  // It ends by itself: a FIFO would hold start-up for good, /dev/zero would
  // fill the memory first.
  ASSERT_TRUE(program.WaitExit(test::kPatientWaitMs, status))
      << "start-up must not hang on the file";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.Errors(), ini + GetParam().Error + ".\n");
  EXPECT_EQ(program.RestOfOutput(), "");
}

// A FIFO could block the reader, /dev/zero would never end, and the third file is over the size
// limit. The link also shows that the check looks at the target, not at the link itself.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadlessBadSettingsFile,
    ::testing::Values(
        BadFileCase{"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                    " is not a regular file"},
        BadFileCase{"LinkToDevZero",
                    [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
                    " is not a regular file"},
        BadFileCase{"LargerThan4MiB",
                    [](const std::string& p) {
                      WriteFile(p, "[Constants]\r\n");
                      // Extends the 13 bytes written above to 5 MiB (5242880 bytes), past the
                      // limit of 4 MiB (4194304). The added part is a hole that reads as zeros, so
                      // making it is quick.
                      ASSERT_EQ(truncate(p.c_str(), 5 << 20), 0);
                    },
                    " is larger than 4 MiB"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(Headless, SigtermDuringALongStartUpEndsTheProgramWithinASecond) {
  ScopedTempCwd dir;
  // Start-up reads and writes the file once per setting: a file just under
  // the size cap keeps it busy for a while.
  std::string junk;
  junk.reserve(4u << 20);
  while (junk.size() < (3u << 20) + (1u << 19)) junk += ";\r\n";
  WriteFile(dir.File("watchdog.ini"),
            CrLf(Config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, 300)) + "[Junk]\r\n" +
                junk);
  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  poll(nullptr, 0, 100);
  const auto start = Clock::now();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  int status = 0;
  // Within a second, with a few seconds for a loaded machine: the whole
  // start-up takes about 7 s here unloaded, and longer under load.
  const int boundMs = 1000 + testbuild::kSanitizerExitAllowanceMs + 4000;
  ASSERT_TRUE(program.WaitExit(boundMs, status)) << "still running 5 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LE(MsSince(start), boundMs);
  // Whatever start-up had written, the file is whole: the unknown lines survive.
  const std::string text = ReadFile(dir.File("watchdog.ini"));
  EXPECT_EQ(text.substr(text.size() - junk.size()), junk);
}

// ---- a restart command that ignores SIGTERM at shutdown ------------------------------

// True while pid names a process that has not ended (a zombie has).
bool StillRunning(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 3, ") Z") != 0;
}

// The pids of the processes that run for the session, as its command wrote them.
std::vector<pid_t> PidsIn(const std::string& path) {
  std::vector<pid_t> pids;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(line)));
  }
  return pids;
}

// The exit command comes while the restart command runs: the command, its
// children and they ignore SIGTERM, one group. The session ends them within
// its part of the shutdown (it writes its outcome before the program ends,
// rather than being left behind), and none of them outlives the program.
TEST(Headless, ShutdownEndsARestartCommandThatIgnoresSigtermWithAllItStarted) {
  if (!test::IsRoot()) GTEST_SKIP() << "needs root for a network namespace";
  SilentNamespaceHost silent;
  ASSERT_TRUE(silent.Ready()) << silent.Error();
  ScopedTempCwd dir;
  testsupport::HeadlessConfig config;
  // The silent host's first time-out restarts the device.
  config.Hosts = {"127.0.0.1", silent.Address(), "127.0.0.3", "127.0.0.4"};
  config.DoReset = {false, true, false, false};
  config.MaxTimeouts = 1;
  config.PingInterval = 100;
  config.ResetHostLines = {
      "Method=command",
      "Command=sh -c 'trap \"\" TERM; sleep 300 & echo $! >> pids; sleep 300 & echo $! >> pids; "
      "echo $$ >> pids; wait'"};
  WriteFile(dir.File("watchdog.ini"), testsupport::WatchdogIni(config));
  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  const std::string pidsFile = dir.File("pids");
  ASSERT_TRUE(test::WaitUntil([&] { return PidsIn(pidsFile).size() == 3; }, test::kPatientWaitMs))
      << "the command did not start: " << ReadFile(pidsFile) << program.Errors();
  const std::vector<pid_t> pids = PidsIn(pidsFile);
  const pid_t group = pids.back();  // the command itself leads its group

  const auto start = Clock::now();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  int status = 0;
  // The bound is every host's Timeout plus the session's 1000 ms; the slack
  // is for a loaded machine.
  const int boundMs = 4 * 300 + 1000;
  ASSERT_TRUE(program.WaitExit(boundMs + 3000 + testbuild::kSanitizerExitAllowanceMs, status))
      << "still running after SIGTERM";
  const int64_t tookMs = MsSince(start);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(NextRows(program, 1000).size(), 4u) << "the table at exit";
  // The session ended within its wait: its outcome is in comm.log.
  EXPECT_NE(ReadFile(dir.File("comm.log")).find("stopped"), std::string::npos)
      << ReadFile(dir.File("comm.log")) << "after " << tookMs << " ms";

  std::vector<pid_t> running;
  const bool allGone = test::WaitUntil(
      [&] {
        running.clear();
        for (const pid_t pid : pids) {
          if (StillRunning(pid)) running.push_back(pid);
        }
        return running.empty();
      },
      test::kPatientWaitMs);
  if (!allGone) kill(-group, SIGKILL);  // the test's own leftovers
  EXPECT_TRUE(allGone) << running.size() << " of the command's processes still run after the "
                       << "program ended (" << tookMs << " ms after SIGTERM)";
}

}  // namespace
}  // namespace pingard
