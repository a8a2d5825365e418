// The libraries of the ssh and http methods (libssh, libcurl and the OpenSSL
// it uses) are mapped only once a session of that method needs them: a
// program that resets with telnet never has them in its address space.
#include "reset/library_loader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/core/test_support.h"
#include "tests/support/headless_program.h"

namespace pingard {
namespace {

using testsupport::ChildProcess;
using testsupport::HeadlessConfig;
using testsupport::HeadlessOptions;
using testsupport::RowsWhen;

// What /proc/<pid>/maps names of sonameStart ("/libssh.so" also keeps
// libssh2 apart); one entry per mapping.
std::vector<std::string> Mapped(pid_t pid, const std::vector<std::string>& sonameStarts) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    for (const std::string& start : sonameStarts) {
      if (line.find(start) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

const std::vector<std::string> kSshLibraries = {"/libssh.so"};
const std::vector<std::string> kHttpLibraries = {"/libcurl.so", "/libssl.so", "/libcrypto.so"};

std::vector<std::string> Both() {
  std::vector<std::string> all = kSshLibraries;
  all.insert(all.end(), kHttpLibraries.begin(), kHttpLibraries.end());
  return all;
}

TEST(MethodLibraries, TheHeadlessProgramStartsWithoutThem) {
  test::ScopedTempCwd dir;
  HeadlessConfig config;
  config.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  config.PingInterval = 100;
  test::WriteFile(dir.File("watchdog.ini"), WatchdogIni(config));
  ChildProcess program(HeadlessOptions(dir.Path()));
  ASSERT_GT(program.Pid(), 0);
  // Once the table comes, the program is up and probing.
  const auto rows = RowsWhen(
      program, [](const auto&) { return true; }, 10000);
  ASSERT_EQ(rows.size(), 4U) << program.Errors();
  const std::vector<std::string> mapped = Mapped(program.Pid(), Both());
  EXPECT_TRUE(mapped.empty()) << mapped.front();
  ASSERT_TRUE(program.Stop(SIGTERM, 5000).has_value());
}

// The test process itself links none of them (each test of this program runs
// in a process of its own).
TEST(MethodLibraries, LoadedOnFirstUseAndKept) {
  const std::vector<std::string> all = Both();
  ASSERT_TRUE(Mapped(::getpid(), all).empty()) << Mapped(::getpid(), all).front();

  std::string problem;
  const SshLibrary* ssh = LoadSshLibrary(problem);
  ASSERT_NE(ssh, nullptr) << problem;
  EXPECT_FALSE(Mapped(::getpid(), kSshLibraries).empty());
  EXPECT_TRUE(Mapped(::getpid(), {"/libcurl.so"}).empty()) << "ssh alone brought libcurl";

  const HttpLibrary* http = LoadHttpLibrary(problem);
  ASSERT_NE(http, nullptr) << problem;
  for (const std::string& library : kHttpLibraries) {
    EXPECT_FALSE(Mapped(::getpid(), {library}).empty()) << library;
  }
  // Once per process: later calls give the same table.
  EXPECT_EQ(LoadSshLibrary(problem), ssh);
  EXPECT_EQ(LoadHttpLibrary(problem), http);
  EXPECT_STREQ(http->curl_easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace pingard
