// The tcp check's probe: a timed connect, closed before a byte goes out, that
// fails at once when refused and at its time-out when nothing answers.
#include "net/tcp_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/net/test_peer.h"
#include "tests/support/wait_until.h"

#ifndef _WIN32
#include "tests/lab/lab.h"
#endif

namespace pingard {
namespace {

using testpeer::PeerConnection;
using testpeer::TestListener;

struct Outcome {
  bool Answered = false;
  int32_t RoundTripMs = -1;
};

// The probe on a thread of its own, so that a test can wait for it to end
// within a deadline of its choosing instead of timing it.
std::future<Outcome> ProbeInBackground(std::string address, int32_t port, int32_t timeoutMs) {
  return std::async(std::launch::async, [address = std::move(address), port, timeoutMs] {
    Outcome outcome;
    outcome.Answered = TcpConnectProbe(address, port, timeoutMs, outcome.RoundTripMs);
    return outcome;
  });
}

bool Ended(const std::future<Outcome>& probe) {
  return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

struct LoopbackFamily {
  const char* Name;
  int Family;
  const char* Address;
};
const std::vector<LoopbackFamily> kLoopbackFamilies = {
    {"IPv4", AF_INET, "127.0.0.1"},
    {"IPv6", AF_INET6, "::1"},
};

// A listener answers: the probe reports the connect's time, and the peer
// sees a connection that ends without a single byte.
TEST(TcpProbeTest, ListenerAnswersAndSeesNoData) {
  for (const LoopbackFamily& family : kLoopbackFamilies) {
    SCOPED_TRACE(family.Name);
    TestListener listener(family.Family);
    int32_t roundTripMs = -1;
    ASSERT_TRUE(
        TcpConnectProbe(family.Address, listener.Port(), test::kPatientWaitMs, roundTripMs));
    EXPECT_GE(roundTripMs, 0);
    EXPECT_LE(roundTripMs, test::kPatientWaitMs);

    PeerConnection peer(listener.Accept());
    std::string received;
    EXPECT_TRUE(peer.WaitForEnd(test::kPatientWaitMs, &received)) << "the probe left it open";
    EXPECT_EQ(received, "");
  }
}

// A port nobody listens on answers the SYN with a reset: the probe fails as
// soon as that comes, although its time-out lies far beyond the test's wait.
TEST(TcpProbeTest, RefusedPortFailsAtOnce) {
  for (const LoopbackFamily& family : kLoopbackFamilies) {
    SCOPED_TRACE(family.Name);
    uint16_t closedPort = 0;
    {
      TestListener gone(family.Family);
      closedPort = gone.Port();
    }
    std::future<Outcome> probe =
        ProbeInBackground(family.Address, closedPort, 4 * test::kPatientWaitMs);
    ASSERT_TRUE(test::WaitUntil([&] { return Ended(probe); }, test::kPatientWaitMs))
        << "a refused connect waited for its time-out";
    EXPECT_FALSE(probe.get().Answered);
  }
}

// What is no address literal or no port fails without a name lookup or a
// packet; the round trip is then 0.
TEST(TcpProbeTest, WhatCannotBeConnectedToFails) {
  TestListener listener;
  struct BadTarget {
    const char* Name;
    std::string Address;
    int32_t Port;
  };
  const std::vector<BadTarget> cases = {
      {"empty address", "", listener.Port()},
      {"a name, never looked up", "localhost", listener.Port()},
      {"not an address", "127.0.0.1.5", listener.Port()},
      {"port 0", "127.0.0.1", 0},
      {"negative port", "127.0.0.1", -1},
      {"port beyond 65535", "127.0.0.1", 65536 + listener.Port()},
  };
  for (const BadTarget& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t roundTripMs = -1;
    EXPECT_FALSE(TcpConnectProbe(c.Address, c.Port, test::kPatientWaitMs, roundTripMs));
    EXPECT_EQ(roundTripMs, 0);
  }
}

// A network namespace of the test's own (only "lo"), where nftables rules
// and missing routes shape what a connect meets.
class TcpProbeNamespaceTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "needs a network namespace (Linux only)";
#else
    if (!testlab::IsRoot())
      GTEST_SKIP() << "needs root for a network namespace; CI runs it as root";
    Inside = std::make_unique<testlab::NetworkNamespace>("tp");
#endif
  }

#ifndef _WIN32
  std::unique_ptr<testlab::NetworkNamespace> Inside;
  testlab::TempDirectory Files;
#endif
};

// A peer whose SYNs are dropped on the way in answers nothing: a probe with
// a short time-out fails, long before the system's own limit of about two
// minutes. One with a long time-out is still waiting when the drop is lifted
// after the first SYN was dropped, and the system's next SYN then connects:
// a probe that gave up early would have failed instead. Without the rule
// the same listener answers: the drop is what silenced it.
TEST_F(TcpProbeNamespaceTest, SilentPeerFailsAtItsTimeoutAndNotBefore) {
#ifndef _WIN32
  for (const LoopbackFamily& family : kLoopbackFamilies) {
    SCOPED_TRACE(family.Name);
    Inside->RunInside([&] {
      TestListener listener(family.Family);
      const std::string rules = Files.WriteFile("drop.nft",
                                                "table inet pingard_silent {\n"
                                                "  chain input {\n"
                                                "    type filter hook input priority 0;\n"
                                                "    tcp dport " +
                                                    listener.PortText() +
                                                    " counter drop\n"
                                                    "  }\n"
                                                    "}\n");
      const auto dropped = [&] {
        const std::string listed =
            Inside->Run({"nft", "list", "table", "inet", "pingard_silent"}).Output;
        return listed.find("counter packets 0 ") == std::string::npos &&
               listed.find("counter packets ") != std::string::npos;
      };

      Inside->RunOrThrow({"nft", "-f", rules});
      std::future<Outcome> shortProbe = ProbeInBackground(family.Address, listener.Port(), 300);
      ASSERT_TRUE(test::WaitUntil([&] { return Ended(shortProbe); }, test::kPatientWaitMs))
          << "the probe outlived its time-out";
      EXPECT_FALSE(shortProbe.get().Answered);
      Inside->RunOrThrow({"nft", "delete", "table", "inet", "pingard_silent"});

      Inside->RunOrThrow({"nft", "-f", rules});
      std::future<Outcome> longProbe =
          ProbeInBackground(family.Address, listener.Port(), 4 * test::kPatientWaitMs);
      ASSERT_TRUE(test::WaitUntil(dropped, test::kPatientWaitMs)) << "no SYN was dropped";
      Inside->RunOrThrow({"nft", "delete", "table", "inet", "pingard_silent"});
      ASSERT_TRUE(test::WaitUntil([&] { return Ended(longProbe); }, 2 * test::kPatientWaitMs))
          << "the retried SYN did not connect";
      EXPECT_TRUE(longProbe.get().Answered) << "gave up before its time-out";

      int32_t roundTripMs = -1;
      EXPECT_TRUE(
          TcpConnectProbe(family.Address, listener.Port(), test::kPatientWaitMs, roundTripMs));
    });
  }
#endif
}

// Where no route leads (the namespace has only "lo"), the connect fails
// when it starts, however long the time-out; nothing leaves the namespace.
TEST_F(TcpProbeNamespaceTest, UnreachableNetworkFailsAtOnce) {
#ifndef _WIN32
  for (const char* address : {"198.18.255.254", "fd70:696e:6761:ffff::1"}) {
    SCOPED_TRACE(address);
    Inside->RunInside([&] {
      std::future<Outcome> probe = ProbeInBackground(address, 443, 4 * test::kPatientWaitMs);
      ASSERT_TRUE(test::WaitUntil([&] { return Ended(probe); }, test::kPatientWaitMs))
          << "an unreachable network waited for the time-out";
      EXPECT_FALSE(probe.get().Answered);
    });
  }
#endif
}

}  // namespace
}  // namespace pingard
