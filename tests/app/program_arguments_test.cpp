// The command line of all three programs, on the real processes: -h, --help
// and --version answer and end, anything else is refused with status 2, and
// none of them starts a watchdog: the directory keeps only its watchdog.ini,
// untouched (no lock file, no log, no history, no rewrite). They run with an
// empty environment, so without DISPLAY and QT_QPA_PLATFORM: the tray
// programs answer without any display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/test_support.h"
#include "tests/support/directory_files.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using testsupport::FilesIn;

using test::CrLf;
using test::ReadFile;
using test::ScopedTempCwd;
using test::WriteFile;
using testsupport::ChildOptions;
using testsupport::ChildProcess;

struct Program {
  const char* Name;
  std::string Path;
};

std::vector<Program> Programs() {
  std::vector<Program> programs = {{"pingard-headless", testsupport::HeadlessOptions().Program}};
#ifdef PINGARD_TRAY_PATH
  programs.push_back({"pingard", PINGARD_TRAY_PATH});
  programs.push_back({"pingard-1.0", PINGARD_TRAY_10_PATH});
#endif
  return programs;
}

enum class Says { Usage, Version, Refusal };

struct ArgumentCase {
  std::vector<std::string> Arguments;
  Says Answer;
  std::string Refused;  // the line after "<program>: " when refused
  bool HeadlessOnly = false;
  bool TrayOnly = false;
};

const std::vector<ArgumentCase> kCases = {
    {{"--help"}, Says::Usage, ""},
    {{"-h"}, Says::Usage, ""},
    // Help wins wherever it stands, over anything else given with it.
    {{"-h", "x"}, Says::Usage, ""},
    {{"--help", "--help"}, Says::Usage, ""},
    {{"--bogus", "--help"}, Says::Usage, ""},
    {{"--version", "--help"}, Says::Usage, ""},
    {{"--version"}, Says::Version, ""},
    {{"--version", "x"}, Says::Version, ""},
    {{"--hlep"}, Says::Refusal, "unknown option '--hlep'"},
    {{""}, Says::Refusal, "unknown option ''"},
    {{"watchdog.ini"}, Says::Refusal, "unknown option 'watchdog.ini'"},
    // Qt's own options are not the tray program's.
    {{"-platform", "offscreen"}, Says::Refusal, "unknown option '-platform'", false, true},
    {{"-session", "1a2b"}, Says::Refusal, "unknown option '-session'", false, true},
    {{"--outages"}, Says::Refusal, "unknown option '--outages'", false, true},
    {{"--reset-now"}, Says::Refusal, "unknown option '--reset-now'", false, true},
    // A help given with the one-shot jobs is only the help: nothing is reset.
    {{"--reset-now", "--help"}, Says::Usage, "", true},
    {{"--outages", "--help"}, Says::Usage, "", true},
    {{"--outages", "--version"}, Says::Version, "", true},
    {{"--outages", "--reset-now"}, Says::Refusal, "--reset-now goes alone", true},
    {{"--reset-now", "--since"}, Says::Refusal, "--reset-now goes alone", true},
    {{"--check-reset"}, Says::Refusal, "unknown option '--check-reset'", false, true},
    {{"--check-reset", "--help"}, Says::Usage, "", true},
    {{"--check-reset", "--reset-now"}, Says::Refusal, "--check-reset goes alone", true},
    {{"--outages", "--check-reset"}, Says::Refusal, "--check-reset goes alone", true},
    {{"--check-reset", "--check-reset"}, Says::Refusal, "--check-reset goes alone", true},
    {{"--since", "2026-03-05"}, Says::Refusal, "--since goes with --outages", true},
};

std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " '" + argument + "'";
  return text;
}

TEST(ProgramArguments, AnswerOrRefuseAndNeverStartTheWatchdog) {
  for (const Program& program : Programs()) {
    const bool tray = std::string(program.Name) != "pingard-headless";
    for (const ArgumentCase& c : kCases) {
      if ((c.HeadlessOnly && tray) || (c.TrayOnly && !tray)) continue;
      SCOPED_TRACE(program.Name + Joined(c.Arguments));
      ScopedTempCwd dir;
      // Loopback hosts only, so that a program that did start sends nothing
      // off this machine; starting replaces the file, which changes its inode.
      const std::string ini = dir.File("watchdog.ini");
      const std::string content = CrLf(
          {"[Constants]", "MaxTimeouts=1000", "PingInterval=300", "[ResetHost]",
           "Hostname=127.0.0.5", "[Host1]", "Hostname=127.0.0.1", "[Host2]", "Hostname=127.0.0.2",
           "[Host3]", "Hostname=127.0.0.3", "[Host4]", "Hostname=127.0.0.4"});
      WriteFile(ini, content);
      struct stat before {};
      ASSERT_EQ(stat(ini.c_str(), &before), 0);

      ChildOptions options;
      options.Program = program.Path;
      options.Arguments = c.Arguments;
      options.Directory = dir.Path();
      ChildProcess child(options);
      int status = 0;
      ASSERT_TRUE(child.WaitExit(test::kPatientWaitMs, status));
      const std::string out = child.RestOfOutput();
      const std::string errors = child.Errors();
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << errors;

      switch (c.Answer) {
        case Says::Usage:
          EXPECT_EQ(WEXITSTATUS(status), 0);
          EXPECT_EQ(
              out.rfind("Usage: " + std::string(program.Name) + " [-h | --help | --version]\n", 0),
              0u)
              << out;
          EXPECT_EQ(errors, "");
          break;
        case Says::Version:
          EXPECT_EQ(WEXITSTATUS(status), 0);
          EXPECT_EQ(out, std::string(program.Name) + " " PINGARD_VERSION "\n");
          EXPECT_EQ(errors, "");
          break;
        case Says::Refusal:
          EXPECT_EQ(WEXITSTATUS(status), 2);
          EXPECT_EQ(out, "");
          EXPECT_EQ(errors, std::string(program.Name) + ": " + c.Refused + "\nTry '" +
                                program.Name + " --help'.\n");
          break;
      }
      EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"watchdog.ini"});
      struct stat after {};
      ASSERT_EQ(stat(ini.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the watchdog started";
      EXPECT_EQ(ReadFile(ini), content);
    }
  }
}

}  // namespace
}  // namespace pingard
