// The whole cycle with the real headless program: the lab internet fails,
// the reset rule fires once, the session logs into the lab access point
// (BusyBox telnetd) and plays the script, the access point power cycles and
// brings the internet back, and the rows show round trips again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/reset/reset_test_support.h"

namespace pingard {
namespace {

using resettest::CheckTranscript;
using resettest::NowMs;
using resettest::ReadFile;
using resettest::AccessPointLab;
using resettest::AccessPointOptions;
using resettest::TelnetData;
using resettest::ScopedWorkingDir;
using resettest::WriteFile;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};

using Row = std::vector<std::string>;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// pingard-headless in the current directory, with no arguments and an empty
// environment; its standard output and error come through pipes.
class Headless {
 public:
  Headless() {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    // Started with the program's signals blocked (the mask survives exec), so
    // a SIGUSR1 sent before the program has set itself up waits for it
    // instead of ending it.
    sigset_t signals;
    sigset_t previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      char* const argv[] = {const_cast<char*>(PINGARD_HEADLESS_PATH), nullptr};
      char* const envp[] = {nullptr};
      ::execve(PINGARD_HEADLESS_PATH, argv, envp);
      ::_exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Headless() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  pid_t Pid() const { return pid_; }
  // Every line of standard output read so far.
  const std::vector<std::string>& Lines() const { return lines_; }

  bool NextLine(std::string& line, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      const size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        lines_.push_back(line);
        return true;
      }
      const int64_t left = deadline - NowMs();
      if (left <= 0 || !Fill(out_, buffer_, static_cast<int>(left))) return false;
    }
  }

  // Reads lines until one equals text (or starts with it, when prefix).
  bool WaitForLine(const std::string& text, bool prefix, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    std::string line;
    while (NextLine(line, static_cast<int>(std::max<int64_t>(deadline - NowMs(), 0)))) {
      if (prefix ? line.rfind(text, 0) == 0 : line == text) return true;
    }
    return false;
  }

  // Asks for the table (SIGUSR1) until the rows satisfy ok.
  std::vector<Row> RowsWhen(const std::function<bool(const std::vector<Row>&)>& ok,
                             int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    std::vector<Row> rows;
    while (NowMs() < deadline) {
      ::kill(pid_, SIGUSR1);
      rows.clear();
      std::string line;
      while (rows.size() < 4 && NextLine(line, 1000)) {
        const auto fields = Fields(line);
        if (!fields.empty() && fields[0] == "row") rows.push_back(fields);
      }
      if (rows.size() == 4 && ok(rows)) return rows;
      ::poll(nullptr, 0, 100);
    }
    return rows;
  }

  // Sends the signal and waits for the end, reading all output meanwhile.
  bool Stop(int signal, int timeoutMs, int& status) {
    ::kill(pid_, signal);
    const int64_t deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        std::string line;
        while (NextLine(line, 200)) {
        }
        return true;
      }
      Fill(out_, buffer_, 10);
    }
    return false;
  }

  std::string Errors() {
    std::string all;
    while (Fill(err_, all, 0)) {
    }
    return all;
  }

 private:
  static bool Fill(int fd, std::string& into, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    into.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  std::string buffer_;
  std::vector<std::string> lines_;
};

std::string Base(const std::string& address) {
  return address.substr(0, address.rfind('.') + 1);
}

const std::regex kMs(R"(\d+ms)");

bool RoundTripsOnResetHosts(const std::vector<Row>& rows) {
  for (size_t i = 0; i < 3; ++i) {
    if (rows[i].size() != 6 || !std::regex_match(rows[i][3], kMs)) return false;
  }
  return true;
}

TEST(HeadlessCycle, LostInternetIsResetThroughTheAccessPointOnce) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  if (testlab::RunCommand({"busybox", "--list"}).Output.find("telnetd\n") == std::string::npos) {
    GTEST_SKIP() << "BusyBox without telnetd: apt-get install busybox-static";
  }

  // The lab internet: three hosts behind one link, in a namespace of their own.
  testlab::NetworkNamespace internet("in");
  testlab::VethLink internetLink(internet);
  const std::string net = Base(internetLink.InnerIPv4());
  const std::vector<std::string> hosts = {net + "2", net + "3", net + "4"};
  for (size_t i = 1; i < hosts.size(); ++i) {
    internet.RunOrThrow({"ip", "addr", "add", hosts[i] + "/24", "dev", internetLink.InnerDevice()});
  }

  // The access point: its power cycle brings the internet back.
  AccessPointOptions device;
  device.PowerCycleCommand = "ip netns exec " + internet.Name() +
                             " sysctl -q -w net.ipv4.icmp_echo_ignore_all=0"
                             " net.ipv6.icmp.echo_ignore_all=0";
  device.BootMs = 100;
  AccessPointLab accessPoint(device);

  ScopedWorkingDir dir;
  // Every host and the reset host are lab addresses.
  std::vector<std::string> ini = {"[Constants]",
                                  "MaxTimeouts=3",
                                  "PingInterval=100",
                                  "[ResetHost]",
                                  "Hostname=" + accessPoint.Address(),
                                  "ChallengesCount=3"};
  for (size_t i = 0; i < kChallenges.size(); ++i) {
    ini.push_back("Challenge" + std::to_string(i + 1) + "=" + kChallenges[i]);
    ini.push_back("Answer" + std::to_string(i + 1) + "=" + kAnswers[i]);
  }
  const std::vector<std::string> addresses = {hosts[0], hosts[1], hosts[2], accessPoint.Address()};
  const std::vector<std::string> names = {"one", "two", "three", "AP"};
  for (size_t i = 0; i < 4; ++i) {
    ini.push_back("[Host" + std::to_string(i + 1) + "]");
    ini.push_back("DisplayName=" + names[i]);
    ini.push_back("Hostname=" + addresses[i]);
    ini.push_back("Timeout=200");
    ini.push_back(std::string("TimeoutDoReset=") + (i < 3 ? "1" : "0"));
  }
  std::string iniText;
  for (const std::string& line : ini) iniText += line + "\r\n";
  WriteFile(dir.File("watchdog.ini"), iniText);

  Headless program;
  ASSERT_GT(program.Pid(), 0);
  ASSERT_EQ(program.RowsWhen(RoundTripsOnResetHosts, 10000).size(), 4u)
      << "the lab internet does not answer";

  // The internet goes away.
  internet.SetEchoIgnored(true);
  ASSERT_TRUE(program.WaitForLine("status\tTrying to reset...", false, 10000));
  ASSERT_TRUE(program.WaitForLine("tray\t1", false, 2000));
  ASSERT_TRUE(program.WaitForLine("status\tReset OK - ", true, 10000));
  ASSERT_TRUE(program.WaitForLine("tray\t0", false, 2000));
  ASSERT_TRUE(accessPoint.WaitPowerCycled(3000));

  // The internet is back, and the rows show it.
  const auto rows = program.RowsWhen(RoundTripsOnResetHosts, 10000);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(RoundTripsOnResetHosts(rows));

  int status = 0;
  ASSERT_TRUE(program.Stop(SIGTERM, 4 * 200 + 1000 + 2000, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string errors = program.Errors();
  EXPECT_EQ(errors, "");

  // The rule fired once: one session, one outcome.
  std::vector<std::string> events;
  for (const std::string& line : program.Lines()) {
    if (line.rfind("row\t", 0) != 0) events.push_back(Fields(line)[0] + "\t" + Fields(line)[1]);
  }
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "status\tTrying to reset...");
  EXPECT_EQ(events[1], "tray\t1");
  EXPECT_EQ(events[2].rfind("status\tReset OK - ", 0), 0u) << events[2];
  EXPECT_EQ(events[3], "tray\t0");

  const std::string log = ReadFile(dir.File("watchdog.log"));
  EXPECT_TRUE(
      std::regex_match(log, std::regex(R"(\d+\.\d+\.\d{4}( \d+:\d\d:\d\d)?: Reset OK\r\n)")))
      << log;

  // The device got the three answers, each with CR LF on the wire.
  EXPECT_EQ(accessPoint.Received(), kAnswers);
  EXPECT_EQ(TelnetData(accessPoint.Wire()), "tulvexon\r\nreset system\r\ny\r\n");

  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(CheckTranscript(transcript, kChallenges, kAnswers, 3), "") << transcript;

  // The password shows nowhere.
  std::string output;
  for (const std::string& line : program.Lines()) output += line + "\n";
  for (const std::string& text : {transcript, log, output, errors}) {
    EXPECT_EQ(text.find(kAnswers[0]), std::string::npos);
  }
}

// A dead host from whose address echo replies keep coming that answer none of
// our requests (2.5 a second, each well within the time-out): on a raw socket
// the prober of that host sees every one of them. Its row still reaches 100 %
// loss, and with every reset-enabled host dead the reset rule fires within
// MaxTimeouts rounds of interval and time-out (plus the first interval).
TEST(HeadlessCycle, ForeignRepliesFromADeadHostDoNotHoldOffTheResetRule) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";

  testlab::NetworkNamespace internet("fr");
  testlab::VethLink internetLink(internet);
  const std::string net = Base(internetLink.InnerIPv4());
  const std::vector<std::string> hosts = {net + "2", net + "3", net + "4"};
  for (size_t i = 1; i < hosts.size(); ++i) {
    internet.RunOrThrow({"ip", "addr", "add", hosts[i] + "/24", "dev", internetLink.InnerDevice()});
  }
  internet.SetEchoIgnored(true);
  testlab::StartOptions ready;
  ready.ReadyTimeoutMs = 5000;
  internet.StartProcess(
      {testlab::IcmpResponderPath(), "spray", internetLink.OuterIPv4(), "100000", "400", hosts[0]},
      ready);

  constexpr int kMaxTimeouts = 3;
  constexpr int kPingInterval = 200;
  // Longer than the gap between two foreign replies, so a wait that each of
  // them restarted would never end.
  constexpr int kTimeout = 600;
  constexpr int kBoundMs = kMaxTimeouts * (kPingInterval + kTimeout) + kPingInterval;
  // Start-up and scheduling on a loaded machine (sanitizer builds are slow).
  constexpr int kSlackMs = 4000;

  ScopedWorkingDir dir;
  // Row 4 is this machine's own end of the link: alive, and not reset-enabled.
  // The reset host is a dead lab host on which nothing serves telnet.
  const std::vector<std::string> addresses = {hosts[0], hosts[1], hosts[2],
                                              internetLink.OuterIPv4()};
  std::vector<std::string> ini = {"[Constants]",
                                  "MaxTimeouts=" + std::to_string(kMaxTimeouts),
                                  "PingInterval=" + std::to_string(kPingInterval),
                                  "[ResetHost]",
                                  "Hostname=" + hosts[1],
                                  "ChallengesCount=3"};
  for (size_t i = 0; i < kChallenges.size(); ++i) {
    ini.push_back("Challenge" + std::to_string(i + 1) + "=" + kChallenges[i]);
    ini.push_back("Answer" + std::to_string(i + 1) + "=" + kAnswers[i]);
  }
  for (size_t i = 0; i < 4; ++i) {
    ini.push_back("[Host" + std::to_string(i + 1) + "]");
    ini.push_back("DisplayName=host" + std::to_string(i + 1));
    ini.push_back("Hostname=" + addresses[i]);
    ini.push_back("Timeout=" + std::to_string(kTimeout));
    ini.push_back(std::string("TimeoutDoReset=") + (i < 3 ? "1" : "0"));
  }
  std::string iniText;
  for (const std::string& line : ini) iniText += line + "\r\n";
  WriteFile(dir.File("watchdog.ini"), iniText);

  const int64_t started = NowMs();
  Headless program;
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(program.WaitForLine("status\tTrying to reset...", false, kBoundMs + kSlackMs))
      << "the reset rule did not fire within " << kBoundMs << " ms plus " << kSlackMs;
  EXPECT_LE(NowMs() - started, kBoundMs + kSlackMs);

  const auto rows = program.RowsWhen(
      [](const std::vector<Row>& r) { return r[0].size() == 6 && r[0][5] == "100%"; }, 5000);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][5], "100%") << "the flooded host's loss";
  EXPECT_EQ(rows[0][3], "-");

  int status = 0;
  ASSERT_TRUE(program.Stop(SIGTERM, kTimeout + 5000, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string errors = program.Errors();
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace pingard
