// The command restart method with real programs: the outcome of each way a
// program can end, its output in comm.log, its arguments as the splitter made
// them, and a program that outlives the budget stopped with all it started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::CommandRestart;
using resettest::FileExists;
using resettest::kCommandPassword;
using resettest::MethodRun;
using resettest::NowMs;
using resettest::ReadFile;
using resettest::RunMethodSession;
using resettest::ScopedWorkingDir;
using resettest::SessionRig;
using resettest::StartedAnd;

struct CommandCase {
  std::string Name;
  std::string Command;
  std::string Outcome;     // the second report
  std::string Transcript;  // a text comm.log must hold
};

TEST(CommandSession, OutcomeOfEachWayAProgramEnds) {
  const std::vector<CommandCase> cases = {
      {"exit 0", "true", "ShowResetOk", "exit status 0"},
      {"exit 3", "sh -c 'exit 3'", "ShowMethodFailed(command: exit status 3)", "exit status 3"},
      {"signal", "sh -c 'kill -9 $$'", "ShowMethodFailed(command: killed by signal 9)",
       "killed by signal 9"},
      {"missing program", "pingard-no-such-program --now",
       "ShowMethodFailed(command: cannot run pingard-no-such-program: No such file or directory)",
       "cannot run pingard-no-such-program"},
      {"not executable", "./watchdog.ini",
       "ShowMethodFailed(command: cannot run ./watchdog.ini: Permission denied)", ""},
      {"unbalanced quotes", "sh -c 'exit 0", "ShowMethodFailed(command: unbalanced quotes)", ""},
      {"empty", "  ", "ShowMethodFailed(command: empty command)", ""},
      // Output on both streams, the arguments as the program got them (one
      // word each, quotes removed), and the password masked.
      {"output",
       "sh -c 'echo to-out; echo to-err >&2; printf \"<%s>\" \"$@\"; echo; echo tulvexon' "
       "sh 'two words' \"say \\\"hi\\\"\" a\\ b",
       "ShowResetOk", "to-out\nto-err\n<two words><say \"hi\"><a b>\n********\n"},
      // Runs in the program's working directory.
      {"working directory", "sh -c 'test -f watchdog.ini'", "ShowResetOk", ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    resettest::WriteFile(dir.File("watchdog.ini"), "[ResetHost]\r\n");
    SessionRig rig({}, {});
    const MethodRun run = RunMethodSession(rig, CommandRestart(c.Command), 10000, 15000);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd(c.Outcome));
    EXPECT_TRUE(rig.Reporter.AllOnMainThread);
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_NE(transcript.find(c.Transcript), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(kCommandPassword), std::string::npos) << transcript;
  }
}

// Only the standard streams reach the program, whatever this process has
// open without close-on-exec.
TEST(CommandSession, ProgramGetsOnlyTheStandardStreams) {
  ScopedWorkingDir dir;
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaked, 0);
  SessionRig rig({}, {});
  const MethodRun run =
      RunMethodSession(rig, CommandRestart("sh -c 'ls /proc/$$/fd; true'"), 10000, 15000);
  ::close(leaked);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Calls, StartedAnd("ShowResetOk"));
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_NE(transcript.find("\r\n0\n1\n2\n\r\n"), std::string::npos) << transcript;
}

// The processes of group are all gone, reaped here (this process is their
// subreaper) as they die.
void ExpectGroupGone(pid_t group) {
  EXPECT_TRUE(resettest::ProcessGroupGone(group, test::kPatientWaitMs))
      << "a process of group " << group << " still runs";
  ::kill(-group, SIGKILL);  // whatever a failure left running
}

// The same for the group whose id the command wrote to path.
void ExpectGroupGone(const std::string& path) {
  ASSERT_TRUE(FileExists(path));
  const pid_t group = std::stoi(ReadFile(path));
  ASSERT_GT(group, 1);
  ExpectGroupGone(group);
}

// The program and the child it started keep running: at the budget's end the
// whole process group is stopped and nothing of it is left, not even a
// zombie.
TEST(CommandSession, ProgramPastTheBudgetIsStoppedWithWhatItStarted) {
  constexpr uint32_t kBudgetMs = 2000;
  constexpr int kGraceMs = 2000;
  struct StopCase {
    std::string Name;
    std::string Command;
  };
  const std::vector<StopCase> cases = {
      {"ends on SIGTERM", "sh -c 'echo $$ > group; sleep 100 & sleep 100'"},
      {"ignores SIGTERM", "sh -c 'trap \"\" TERM; echo $$ > group; sleep 100 & sleep 100'"},
  };
  // Orphans of the program come to this process instead of init, so that
  // the test sees them gone as soon as they are.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    SessionRig rig({}, {});
    const MethodRun run =
        RunMethodSession(rig, CommandRestart(c.Command), kBudgetMs, test::kPatientWaitMs);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd("ShowMethodFailed(command: still running after 2 s; stopped)"));
    EXPECT_GE(run.Ms, kBudgetMs);
    // The program would run for 100 s.
    EXPECT_LT(run.Ms, kBudgetMs + kGraceMs + test::kLoadSlackMs);
    ASSERT_TRUE(FileExists(dir.File("group")));
    const pid_t group = std::stoi(ReadFile(dir.File("group")));
    ASSERT_GT(group, 1);
    // The program itself was reaped by the session; what it started came to
    // this process (a subreaper here), dead, and is reaped here.
    EXPECT_EQ(::waitpid(group, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ExpectGroupGone(group);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A stop request ends a running program at once, with what it started, also
// when they ignore SIGTERM: the grace after it is short, so that the session
// ends within the wait shutdown gives it.
TEST(CommandSession, StopEndsARunningProgram) {
  const std::vector<std::string> commands = {
      "sh -c 'echo $$ > group; sleep 100 & sleep 100'",
      "sh -c 'trap \"\" TERM; echo $$ > group; sleep 100 & sleep 100'",
  };
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    ScopedWorkingDir dir;
    SessionRig rig({}, {});
    const MethodRun run =
        RunMethodSession(rig, CommandRestart(command), 60000, test::kPatientWaitMs, 500);
    ASSERT_TRUE(run.Ended);
    // Far short of the 60 s budget.
    EXPECT_LT(run.Ms, test::kLoadSlackMs);
    EXPECT_EQ(run.Calls, StartedAnd("ShowMethodFailed(command: stopped)"));
    ExpectGroupGone(dir.File("group"));
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// What a program that ends by itself leaves running in the background was
// started on purpose (a plug switched back on later, say): it stays, and the
// session's outcome is the program's.
TEST(CommandSession, WhatAProgramThatEndedLeftInTheBackgroundStays) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ScopedWorkingDir dir;
  SessionRig rig({}, {});
  const MethodRun run = RunMethodSession(
      rig, CommandRestart("sh -c 'echo $$ > group; sleep 100 & exit 0'"), 10000, 15000);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Calls, StartedAnd("ShowResetOk"));
  ASSERT_TRUE(FileExists(dir.File("group")));
  const pid_t group = std::stoi(ReadFile(dir.File("group")));
  ASSERT_GT(group, 1);
  EXPECT_EQ(::kill(-group, 0), 0) << "the background program was ended with the session";
  ::kill(-group, SIGKILL);
  while (::waitpid(-group, nullptr, 0) > 0) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace pingard
