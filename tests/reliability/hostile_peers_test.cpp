// Hostile peers on the namespace lab. The reset session runs in a client
// namespace and talks over a veth link to a device namespace whose peer
// misbehaves: it streams without end and never prompts, storms the client
// with telnet commands, resets the connection in the middle of the script,
// never answers the connect (its SYNs are dropped), or accepts and stays
// silent. For each: the session ends with one of its three outcomes within
// its budget (plus one wait), holds a bounded amount of input, gives the
// token back, and a shutdown in the middle ends within its bound.
//
// The probers meet a flood of ICMP datagrams that are not theirs: the
// flooded hosts still show every probe lost (each probe ends at its time-out),
// the headless program's memory, descriptors and threads stay flat and its
// shutdown stays within its bound.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "reset/reset_session.h"
#include "tests/lab/lab.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::ScopedWorkingDir;
using resettest::SessionRig;
using testsupport::MonotonicMs;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};
constexpr uint32_t kBudgetMs = 3000;
// Allowance for a loaded machine (sanitizers, two cores); never part of a bound.
constexpr int64_t kSlackMs = test::kLoadSlackMs;
// One wait's worth of held input plus what one read can return.
constexpr size_t kHeldBound = 512 * 1024;

const char kIac = static_cast<char>(255);

// The device's part, on a thread of its own, over one accepted connection.
using PeerPlay = std::function<void(int fd, const std::atomic<bool>& stop)>;

// Reads what is there without waiting; false once the client has closed.
bool Drain(int fd, std::string* into = nullptr) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (into != nullptr) into->append(buffer, static_cast<size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

// Sends chunk again and again while reading what the client sends, until the
// client closes or the test ends.
PeerPlay SendForever(std::string chunk) {
  return [chunk](int fd, const std::atomic<bool>& stop) {
    size_t offset = 0;
    while (!stop) {
      pollfd p{fd, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 50) < 0) return;
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Drain(fd)) return;
      if ((p.revents & POLLOUT) != 0) {
        const ssize_t n =
            ::send(fd, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        if (n > 0) offset = (offset + static_cast<size_t>(n)) % chunk.size();
      }
    }
  };
}

// Accepts and says nothing; reads until the client closes.
void StaysSilent(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) < 0) return;
    if (p.revents != 0 && !Drain(fd)) return;
  }
}

// Asks for the password, takes the answer, then resets the connection.
void ResetsAfterThePassword(int fd, const std::atomic<bool>& stop) {
  const std::string prompt = "\r\nLab AP\r\npassword:";
  ::send(fd, prompt.data(), prompt.size(), MSG_NOSIGNAL);
  std::string received;
  const int64_t until = MonotonicMs() + 5000;
  while (!stop && received.find("tulvexon") == std::string::npos && MonotonicMs() < until) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    if (p.revents != 0 && !Drain(fd, &received)) break;
  }
  const linger abort{1, 0};  // close with RST instead of FIN
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

std::string CommandStorm() {
  std::string storm;
  for (int i = 0; i < 64; ++i) {
    const char option = static_cast<char>(i);
    storm += {kIac, static_cast<char>(253), option};                               // DO
    storm += {kIac, static_cast<char>(251), option};                               // WILL
    storm += {kIac, static_cast<char>(254), option};                               // DONT
    storm += {kIac, static_cast<char>(250), 24, 1, kIac, static_cast<char>(240)};  // SB TTYPE SEND
    storm += {kIac, static_cast<char>(250), 31};  // a sub-negotiation that goes on for a while
    storm += std::string(100, 'n');
    storm += {kIac, static_cast<char>(240), kIac, static_cast<char>(241)};  // SE, NOP
  }
  return storm;
}

// A TCP listener on port 23 inside the device namespace; plays one peer per
// accepted connection.
class HostileDevice {
 public:
  HostileDevice(testlab::NetworkNamespace& ns, PeerPlay play) : play_(std::move(play)) {
    ns.RunInside([this] {
      listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int on = 1;
      ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(23);
      if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener_, 4) != 0) {
        throw std::runtime_error("device cannot listen on port 23");
      }
    });
    thread_ = std::thread([this] { Serve(); });
  }
  ~HostileDevice() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  HostileDevice(const HostileDevice&) = delete;
  HostileDevice& operator=(const HostileDevice&) = delete;

  bool WaitConnected(int timeoutMs) const {
    return test::WaitUntil([this] { return connected_.load(); }, timeoutMs);
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connected_ = true;
      play_(fd, stop_);
      ::close(fd);
    }
  }

  PeerPlay play_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

struct HostileCase {
  std::string Name;
  PeerPlay Play;  // empty: the device's SYNs are dropped, nothing answers
  std::string Outcome;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.Name;
}

// The lab of one case: a device namespace and a client namespace joined by a
// veth link. The client gives up an unanswered connect after one retry
// (about three seconds) instead of the two minutes of the default.
struct HostileLab {
  testlab::NetworkNamespace Device{"hd"};
  testlab::NetworkNamespace Client{"hc"};
  testlab::VethLink Link{Device, &Client};
  std::unique_ptr<HostileDevice> Peer;
  std::string Address;

  explicit HostileLab(const HostileCase& c) {
    Client.SetSysctl("net.ipv4.tcp_syn_retries", "1");
    if (c.Play) {
      Peer = std::make_unique<HostileDevice>(Device, c.Play);
      Address = Link.InnerIPv4();
    } else {
      // An address in the link's prefix that no interface holds, with a
      // neighbour entry to a hardware address nobody has: the device side
      // drops every frame sent there, so each SYN is lost without an answer.
      const std::string prefix = Link.IPv4Prefix().substr(0, Link.IPv4Prefix().rfind('.'));
      Address = prefix + ".77";
      Client.RunOrThrow({"ip", "neigh", "replace", Address, "lladdr", "02:00:5e:00:53:77", "dev",
                         Link.OuterDevice(), "nud", "permanent"});
    }
  }
};

// Objects of sessions left behind by shutdown stay reachable to the end.
std::vector<void*>& KeptForAbandonedSessions() {
  static auto* kept = new std::vector<void*>;
  return *kept;
}

class HostilePeer : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the namespace lab";
  }
};

TEST_P(HostilePeer, SessionEndsWithOneOutcomeBoundedAndGivesTheTokenBack) {
  const HostileCase& c = GetParam();
  ScopedWorkingDir dir;
  HostileLab lab(c);
  SessionRig rig(kChallenges, kAnswers, lab.Address);
  resettest::StopOnExit stopOnExit(rig);
  auto session = std::make_unique<TThReset>(rig.Context(), kBudgetMs);
  session->TelnetClient->RemotePort = "23";
  const int64_t started = MonotonicMs();
  lab.Client.RunInside([&] { session->Start(); });  // its socket lives in the client namespace

  ASSERT_TRUE(rig.PumpUntilTokenBack(static_cast<int>(kBudgetMs) + TThReset::kPromptWaitMs +
                                     static_cast<int>(kSlackMs) + 3000));
  const int64_t took = MonotonicMs() - started;
  EXPECT_EQ(rig.Reporter.Calls, (std::vector<std::string>{"ShowResetStarted", c.Outcome}));
  EXPECT_LE(took, kBudgetMs + TThReset::kPromptWaitMs + kSlackMs) << "ms until the token came back";
  EXPECT_LE(session->MostInputHeld.load(), kHeldBound);
  EXPECT_TRUE(session->WaitFor(2000));
}

TEST_P(HostilePeer, ShutdownInTheMiddleEndsWithinItsBound) {
  const HostileCase& c = GetParam();
  ScopedWorkingDir dir;
  HostileLab lab(c);
  auto* rig = new SessionRig(kChallenges, kAnswers, lab.Address);
  auto* session = new TThReset(rig->Context(), 60000);
  session->TelnetClient->RemotePort = "23";
  lab.Client.RunInside([&] { session->Start(); });
  ASSERT_TRUE(rig->PumpUntilReports(1, 5000));
  if (lab.Peer) {
    ASSERT_TRUE(lab.Peer->WaitConnected(5000));
  }

  rig->StopEvent.Set();
  session->Terminate();
  const int64_t asked = MonotonicMs();
  const bool ended = session->WaitFor(TThReset::kPromptWaitMs + kSlackMs);
  if (ended) {
    EXPECT_LE(MonotonicMs() - asked, TThReset::kPromptWaitMs + kSlackMs);
    // Shutdown drops the outcome report; the token is back all the same.
    EXPECT_TRUE(rig->ResetIdleEvent.IsSet());
    EXPECT_EQ(rig->Reporter.Calls, std::vector<std::string>{"ShowResetStarted"});
    EXPECT_LE(session->MostInputHeld.load(), kHeldBound);
    delete session;
    delete rig;
    return;
  }
  // Only a connect that is never answered may keep the session past the
  // bound: it is left behind, as shutdown does, and ends once the system
  // gives the connect up, giving the token back.
  EXPECT_FALSE(c.Play) << "a connected session outlived its shutdown bound";
  session->Abandon();
  KeptForAbandonedSessions().push_back(session);
  KeptForAbandonedSessions().push_back(rig);
  EXPECT_TRUE(rig->ResetIdleEvent.Wait(6000));
}

INSTANTIATE_TEST_SUITE_P(
    Lab, HostilePeer,
    ::testing::Values(
        HostileCase{"SendsWithoutEndNeverThePrompt", SendForever(std::string(16384, '.')),
                    "ShowStepFailed(0)"},
        HostileCase{"StormOfTelnetCommands", SendForever(CommandStorm()), "ShowStepFailed(0)"},
        HostileCase{"ResetInTheMiddleOfTheScript", ResetsAfterThePassword, "ShowStepFailed(1)"},
        HostileCase{"ConnectNeverAnswered", nullptr, "ShowConnectFailed"},
        HostileCase{"AcceptsAndStaysSilent", StaysSilent, "ShowStepFailed(0)"}),
    [](const auto& p) { return p.param.Name; });

// ---- a flood of ICMP datagrams that are not the probers' ----------------------

TEST(HostileIcmp, FloodOfForeignRepliesKeepsResourcesFlatAndShutdownBounded) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the namespace lab";
  testlab::NetworkNamespace flooder("fl");
  testlab::VethLink link(flooder);
  flooder.SetEchoIgnored(true);
  // Every request is answered by a reply with another identifier every
  // millisecond, for as long as the test lasts.
  flooder.StartProcess({testlab::IcmpResponderPath(), "flood", "100000000", "1"},
                       {.ReadyTimeoutMs = 5000, .LogPath = ""});
  flooder.StartProcess({testlab::IcmpResponderPath(), "-6", "flood", "100000000", "1"},
                       {.ReadyTimeoutMs = 5000, .LogPath = ""});

  testlab::TempDirectory dir;
  testsupport::HeadlessConfig config;
  config.Hosts = {link.InnerIPv4(), link.InnerIPv6(), "127.0.0.1", "::1"};
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(config));
  testsupport::HeadlessProcess program(dir.Path());

  // The loopback hosts are answered all along: their rows carry round trips.
  const auto loopbackAnswered = [&] {
    for (const std::string& row : program.Lines("row\t3\t")) {
      if (row.find("ms\t") != std::string::npos) return true;
    }
    return false;
  };
  // Asks for the table until it satisfies done.
  const auto askUntil = [&](const std::function<bool()>& done) {
    return test::WaitUntil(done, test::kPatientWaitMs, [&](int) {
      ::kill(program.Pid(), SIGUSR1);
      program.WaitForLine("row\t4", 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
  };
  ASSERT_TRUE(askUntil(loopbackAnswered)) << program.Output();

  const testsupport::ResourceUse before = program.Resources();
  // Exposure: a few thousand foreign datagrams at each of the two probers.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const testsupport::ResourceUse after = program.Resources();
  // A leak of one receive buffer per datagram would exceed this many times
  // over; the sanitizers' bookkeeping needs more room.
  const int64_t allowanceKb = testsupport::kSanitizedBuild ? 32768 : 4096;
  EXPECT_LE(after.RssKb - before.RssKb, allowanceKb)
      << "resident kB " << before.RssKb << " -> " << after.RssKb;
  std::printf("ICMP flood: resident %lld -> %lld kB, fds %d -> %d, threads %d -> %d\n",
              static_cast<long long>(before.RssKb), static_cast<long long>(after.RssKb),
              before.OpenFds, after.OpenFds, before.Threads, after.Threads);
  // The loopback workers may be between closing and opening a socket.
  EXPECT_LE(after.OpenFds, before.OpenFds + 2);
  EXPECT_EQ(after.Threads, before.Threads);

  // The flood does not blind the watchdog: each probe of a flooded host ends
  // at its time-out, so those rows show every probe lost.
  const auto floodedRowsLost = [&] {
    int lost = 0;
    for (const char* prefix : {"row\t1\t", "row\t2\t"}) {
      const auto rows = program.Lines(prefix);
      if (!rows.empty() && rows.back().size() > 5 &&
          rows.back().compare(rows.back().size() - 5, 5, "\t100%") == 0) {
        ++lost;
      }
    }
    return lost == 2;
  };
  EXPECT_TRUE(askUntil(floodedRowsLost)) << program.Output();

  // Shutdown ends the process within its bound.
  int64_t bound = 1000;
  for (const int32_t timeout : config.Timeouts) bound += timeout;
  const int64_t took = program.Terminate(static_cast<int>(bound + kSlackMs + 5000));
  ASSERT_GE(took, 0) << "the program did not end";
  EXPECT_LE(took, bound + kSlackMs);
  EXPECT_TRUE(WIFEXITED(program.ExitStatus()) && WEXITSTATUS(program.ExitStatus()) == 0)
      << program.Output();
}

}  // namespace
}  // namespace pingard
