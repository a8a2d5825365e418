// The command line of the Windows programs, on the real processes under the
// system (or Wine): -h, --help and --version answer and end, anything else is
// refused with status 2, and none of them starts a watchdog: the directory
// keeps only its watchdog.ini, untouched. The tray programs answer through
// the standard handles they were given, without a window. Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "tests/platform/platform_test_files.h"
#include "tests/support/windows_process.h"

namespace pingard {
namespace {

using platformtest::ReadFile;
using platformtest::TempDir;
using platformtest::WriteFile;
using testsupport::ProgramDirectory;
using testsupport::WindowsProcess;

struct ArgumentCase {
  std::vector<std::string> Arguments;
  DWORD Status;
  // The first lines of the output (standard output and error together); the
  // program's name stands for "%".
  std::vector<std::string> Lines;
};

std::string Named(std::string line, const std::string& program) {
  for (size_t at; (at = line.find('%')) != std::string::npos;) line.replace(at, 1, program);
  return line;
}

TEST(WindowsArguments, AnswerOrRefuseAndNeverStartTheWatchdog) {
  const std::vector<ArgumentCase> cases = {
      {{"--version"}, 0, {"% " PINGARD_VERSION}},
      {{"--help"}, 0, {"Usage: % [-h | --help | --version]"}},
      {{"-h", "--bogus"}, 0, {"Usage: % [-h | --help | --version]"}},
      {{"--bogus"}, 2, {"%: unknown option '--bogus'", "Try '% --help'."}},
  };
  for (const char* program : {"pingard", "pingard-1.0", "pingard-headless"}) {
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.Arguments[0]);
      TempDir dir;
      const std::string content =
          "[Constants]\r\nMaxTimeouts=1000\r\nPingInterval=300\r\n"
          "[ResetHost]\r\nHostname=127.0.0.5\r\n"
          "[Host1]\r\nHostname=127.0.0.1\r\n[Host2]\r\nHostname=127.0.0.2\r\n"
          "[Host3]\r\nHostname=127.0.0.3\r\n[Host4]\r\nHostname=127.0.0.4\r\n";
      WriteFile(dir.File("watchdog.ini"), content);
      WindowsProcess child(ProgramDirectory() + program + ".exe", c.Arguments, dir.Path());
      ASSERT_TRUE(child.Started());
      DWORD status = 99;
      ASSERT_TRUE(child.WaitForExit(60000, status));
      EXPECT_EQ(status, c.Status);
      std::vector<std::string> lines = child.Lines();
      for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      ASSERT_GE(lines.size(), c.Lines.size());
      for (size_t n = 0; n < c.Lines.size(); ++n) EXPECT_EQ(lines[n], Named(c.Lines[n], program));
      // The directory's name is UTF-8, which std::filesystem takes from UTF-16.
      std::vector<std::wstring> files;
      for (const auto& entry : std::filesystem::directory_iterator(WideFromUtf8(dir.Path()))) {
        files.push_back(entry.path().filename().wstring());
      }
      EXPECT_EQ(files, std::vector<std::wstring>{L"watchdog.ini"});
      EXPECT_EQ(ReadFile(dir.File("watchdog.ini")), content);
    }
  }
}

}  // namespace
}  // namespace pingard
