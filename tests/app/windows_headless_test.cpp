// pingard-headless.exe from start to "Reset OK": four hosts that do not
// answer (three of them reset-enabled) or are loopback, and an in-test device
// on loopback that plays the prompts and checks the answers. Windows only.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/wide_text.h"
#include "tests/net/test_peer.h"
#include "tests/platform/platform_test_files.h"
#include "tests/support/wait_until.h"
#include "tests/support/windows_process.h"

namespace pingard {
namespace {

using platformtest::ReadFile;
using platformtest::TempDir;
using platformtest::WriteFile;
using testsupport::ProgramDirectory;
using testsupport::WindowsProcess;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};

// A device on a loopback port: for each prompt it sends the prompt and reads
// a line, and records what it read. One session, then it closes.
class FakeDevice {
 public:
  FakeDevice() {
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeDevice() {
    if (thread_.joinable()) thread_.join();
  }

  int Port() const { return listener_.Port(); }
  std::vector<std::string> Lines() const {
    // The device ends when the program closes the connection.
    test::WaitUntil([this] { return done_.load(); }, test::kPatientWaitMs, {}, 10);
    return done_.load() ? lines_ : std::vector<std::string>{};
  }

 private:
  void Serve() {
    SOCKET peer = INVALID_SOCKET;
    try {
      peer = listener_.Accept(60000);
    } catch (const std::runtime_error&) {
      done_ = true;
      return;
    }
    DWORD waitMs = 10000;
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&waitMs),
                 sizeof waitMs);
    std::string held;
    for (const std::string& prompt : kChallenges) {
      const std::string text = "\r\n" + prompt + " ";
      if (::send(peer, text.data(), static_cast<int>(text.size()), 0) <= 0) break;
      size_t end;
      while ((end = held.find("\r\n")) == std::string::npos) {
        char buffer[512];
        const int got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        held.append(buffer, static_cast<size_t>(got));
      }
      if (end == std::string::npos) break;
      // Telnet commands (IAC ...) the client may send are not part of a line.
      std::string line;
      for (size_t i = 0; i < end; ++i) {
        if (static_cast<unsigned char>(held[i]) == 0xFF && i + 2 < end) {
          i += 2;
          continue;
        }
        line += held[i];
      }
      lines_.push_back(line);
      held.erase(0, end + 2);
    }
    ::closesocket(peer);
    done_ = true;
  }

  testpeer::TestListener listener_;
  std::thread thread_;
  std::vector<std::string> lines_;
  std::atomic<bool> done_{false};
};

std::string Ini(int devicePort) {
  std::string text =
      "[Constants]\r\nMaxTimeouts=2\r\nPingInterval=100\r\n"
      "[ResetHost]\r\nHostname=127.0.0.1\r\nPort=" +
      std::to_string(devicePort) + "\r\nChallengesCount=3\r\n";
  for (size_t i = 0; i < kChallenges.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text += "Challenge" + n + "=" + kChallenges[i] + "\r\nAnswer" + n + "=" + kAnswers[i] + "\r\n";
  }
  // Three addresses that no route leads to in the test's network namespace
  // (documentation ranges), reset-enabled, and loopback.
  const std::vector<std::string> hosts = {"192.0.2.1", "198.51.100.1", "203.0.113.1", "127.0.0.1"};
  for (size_t i = 0; i < hosts.size(); ++i) {
    text += "[Host" + std::to_string(i + 1) + "]\r\nDisplayName=h" + std::to_string(i + 1) +
            "\r\nHostname=" + hosts[i] +
            "\r\nTimeout=200\r\nTimeoutDoReset=" + (i < 3 ? "1" : "0") + "\r\n";
  }
  return text;
}

// The four row lines that follow; fewer when they do not come in time.
int CountRows(WindowsProcess& program, int timeoutMs) {
  int rows = 0;
  std::string line;
  while (rows < 4 && program.NextLine(line, timeoutMs)) {
    if (line.rfind("row\t", 0) == 0) ++rows;
  }
  return rows;
}

TEST(WindowsHeadless, UnreachableHostsEndInResetOkWithTheFakeDevice) {
  FakeDevice device;
  ASSERT_NE(device.Port(), 0);
  TempDir dir;
  WriteFile(dir.File("watchdog.ini"), Ini(device.Port()));

  WindowsProcess program(ProgramDirectory() + "pingard-headless.exe", {}, dir.Path());
  ASSERT_TRUE(program.Started());
  // The table on demand: a line on standard input, then the named event.
  ASSERT_TRUE(program.WriteInput("\n"));
  EXPECT_EQ(CountRows(program, 20000), 4);
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\pingard-headless-table-%lu",
                static_cast<unsigned long>(program.Pid()));
  HANDLE table = nullptr;
  for (int attempt = 0; attempt < 100 && table == nullptr; ++attempt) {
    table = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (table == nullptr) ::Sleep(50);
  }
  ASSERT_NE(table, nullptr);
  ::SetEvent(table);
  ::CloseHandle(table);
  EXPECT_EQ(CountRows(program, 10000), 4);

  ASSERT_TRUE(program.WaitForLineStartingWith("status\tReset OK - ", 60000))
      << ReadFile(dir.File("watchdog.log"));
  // The tray picture goes back once the outcome is in watchdog.log.
  ASSERT_TRUE(program.WaitForLineStartingWith("tray\t0", 10000));
  EXPECT_EQ(device.Lines(), kAnswers);
  const std::string log = ReadFile(dir.File("watchdog.log"));
  EXPECT_NE(log.find(": Reset OK\r\n"), std::string::npos) << log;
  // The answers reach comm.log masked.
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(transcript.find("tulvexon"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("-> ********"), std::string::npos) << transcript;
  // The settings file was rewritten with every value in force, CR LF kept.
  const std::string ini = ReadFile(dir.File("watchdog.ini"));
  EXPECT_EQ(ini.find('\n'), ini.find("\r\n") + 1);
}

TEST(WindowsHeadless, OutagesSayTheHistoryIsNotInThisBuild) {
  TempDir dir;
  WindowsProcess program(ProgramDirectory() + "pingard-headless.exe", {"--outages"}, dir.Path());
  ASSERT_TRUE(program.Started());
  DWORD status = 99;
  ASSERT_TRUE(program.WaitForExit(30000, status));
  EXPECT_EQ(status, 0u);
  const std::vector<std::string> lines = program.Lines();
  bool said = false;
  bool header = false;
  for (const std::string& line : lines) {
    said = said || line.find("the history is not part of the Windows build") != std::string::npos;
    header = header || line.rfind("start,end,", 0) == 0;
  }
  EXPECT_TRUE(said);
  EXPECT_TRUE(header);
}

}  // namespace
}  // namespace pingard
