// The command method on Windows with a real program: the outcome of each way
// it can end, its output and arguments in comm.log, and a program that
// outlives the budget ended together with the child it started.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/settings.h"
#include "reset/reset_check.h"
#include "tests/platform/platform_test_files.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/windows_process.h"

namespace pingard {
namespace {

using platformtest::InDirectory;
using platformtest::ReadFile;
using platformtest::TempDir;
using platformtest::WriteFile;
using resettest::CommandRestart;
using resettest::kCommandPassword;
using resettest::MethodRun;
using resettest::RunMethodSession;
using resettest::SessionRig;
using resettest::StartedAnd;

// The child program, quoted for the command line (its path may hold blanks).
std::string Child() {
  return "\"" + testsupport::ProgramDirectory() + "pingard_command_child.exe\"";
}

struct CommandCase {
  std::string Name;
  std::string Command;
  std::string Outcome;     // the second report
  std::string Transcript;  // a text comm.log must hold
};

TEST(CommandSessionWindows, OutcomeOfEachWayAProgramEnds) {
  const std::vector<CommandCase> cases = {
      {"exit 0", Child() + " exit 0", "ShowResetOk", "exit status 0"},
      {"exit 3", Child() + " exit 3", "ShowMethodFailed(command: exit status 3)", "exit status 3"},
      {"missing program", "pingard-no-such-program --now",
       "ShowMethodFailed(command: cannot run pingard-no-such-program: ",
       "cannot run pingard-no-such-program: "},
      {"unbalanced quotes", Child() + " 'exit 0", "ShowMethodFailed(command: unbalanced quotes)",
       ""},
      {"empty", "  ", "ShowMethodFailed(command: empty command)", ""},
      // Output on both streams, the arguments as the program got them (one
      // word each, quotes removed), and the password masked.
      {"output", Child() + " echo 'two words' \"say \\\"hi\\\"\" a\\ b", "ShowResetOk",
       "to-out\nto-err\n<two words><say \"hi\"><a b>\n********\n"},
      // Runs in the program's working directory.
      {"working directory", Child() + " cwd", "ShowResetOk", ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    InDirectory in(dir.Path());
    WriteFile(dir.File("watchdog.ini"), "[ResetHost]\r\n");
    SessionRig rig({}, {});
    const MethodRun run = RunMethodSession(rig, CommandRestart(c.Command), 20000, 30000);
    ASSERT_TRUE(run.Ended);
    ASSERT_EQ(run.Calls.size(), 2u);
    EXPECT_EQ(run.Calls[0], "ShowResetStarted");
    EXPECT_EQ(run.Calls[1].rfind(c.Outcome, 0), 0u) << run.Calls[1];
    EXPECT_TRUE(rig.Reporter.AllOnMainThread);
    // The C runtime of the child writes its line ends as CR LF.
    std::string transcript = ReadFile(dir.File("comm.log"));
    std::string text;
    for (const char ch : transcript) {
      if (ch != '\r') text += ch;
    }
    EXPECT_NE(text.find(c.Transcript), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(kCommandPassword), std::string::npos) << transcript;
  }
}

// A dry run looks the program up as CreateProcess would and never runs it.
TEST(CommandSessionWindows, CheckLooksTheProgramUpWithoutRunningIt) {
  TempDir dir;
  InDirectory in(dir.Path());
  const std::string mark = dir.File("ran");
  struct Case {
    std::string Command;
    bool Ok;
    std::string Reason;  // its start
  };
  const std::vector<Case> cases = {
      {Child() + " touch \"" + mark + "\"", true, ""},
      {"cmd /c exit 0", true, ""},  // found in the system directory
      {"pingard-no-such-program --now", false, "command: cannot run pingard-no-such-program: "},
      {"\"" + dir.Path() + "\"", false, "command: cannot run " + dir.Path() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    ResetStepSettings step;
    step.Restart = CommandRestart(c.Command);
    const Event stop(Event::Mode::Manual, false);
    const ResetCheckResult result = CheckResetStep(step, stop, 20000);
    EXPECT_EQ(result.Ok, c.Ok);
    EXPECT_EQ(result.Reason.rfind(c.Reason, 0), 0u) << result.Reason;
    EXPECT_EQ(::GetFileAttributesA(mark.c_str()), INVALID_FILE_ATTRIBUTES) << "the program ran";
    EXPECT_EQ(ReadFile(dir.File("comm.log")).find(kCommandPassword), std::string::npos);
  }
}

bool Gone(DWORD pid, DWORD waitMs) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

// The program and the child it started, whose ids it wrote to pidsFile, are
// both gone.
void ExpectProgramAndChildGone(const std::string& pidsFile) {
  unsigned long program = 0;
  unsigned long child = 0;
  ASSERT_EQ(std::sscanf(ReadFile(pidsFile).c_str(), "%lu %lu", &program, &child), 2);
  EXPECT_TRUE(Gone(program, 5000));
  EXPECT_TRUE(Gone(child, 5000));
}

// The program and the child it started keep running: at the budget's end
// both are ended, through the job they run in.
TEST(CommandSessionWindows, ProgramPastTheBudgetIsEndedWithWhatItStarted) {
  constexpr uint32_t kBudgetMs = 2000;
  TempDir dir;
  InDirectory in(dir.Path());
  SessionRig rig({}, {});
  const MethodRun run =
      RunMethodSession(rig, CommandRestart(Child() + " linger pids.txt"), kBudgetMs, 30000);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Calls, StartedAnd("ShowMethodFailed(command: still running after 2 s; stopped)"));
  EXPECT_GE(run.Ms, kBudgetMs);
  ExpectProgramAndChildGone(dir.File("pids.txt"));
}

// A stop request ends a running program at once (with what it started).
TEST(CommandSessionWindows, StopEndsARunningProgram) {
  TempDir dir;
  InDirectory in(dir.Path());
  SessionRig rig({}, {});
  const MethodRun run =
      RunMethodSession(rig, CommandRestart(Child() + " linger pids.txt"), 60000, 10000, 1500);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Calls, StartedAnd("ShowMethodFailed(command: stopped)"));
  ExpectProgramAndChildGone(dir.File("pids.txt"));
}

// The ssh method is not part of the Windows build: it says so at once.
TEST(CommandSessionWindows, SshSaysItIsNotAvailable) {
  TempDir dir;
  InDirectory in(dir.Path());
  SessionRig rig({}, {});
  RestartSettings restart;
  restart.Method = ResetMethod::Ssh;
  restart.Command = "reboot";
  const MethodRun run = RunMethodSession(rig, restart, 20000, 10000);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Calls, StartedAnd("ShowMethodFailed(ssh: not available in this build)"));
}

}  // namespace
}  // namespace pingard
