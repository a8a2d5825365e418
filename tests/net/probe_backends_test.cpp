// Probes through every way this system offers to send them: a raw socket,
// and on Windows the system's ICMP helper, which the prober uses when raw
// sockets are refused. Only what needs no lab: loopback answers, again and
// again on the same socket and after a change of host, and an address
// without a route fails at once. Run inside a network namespace with only lo.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/echo_helper.h"
#include "net/ping_prober.h"
#include "net/socket_shim.h"
#include "tests/net/test_peer.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using Clock = std::chrono::steady_clock;

// An address of a private range that no route may lead to here.
constexpr const char* kUnroutedAddress = "10.255.255.1";

struct Backend {
  const char* Name;
  bool Helper;
};

class ProbeBackendTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam().Helper) {
      EchoHelper helper;
      if (!helper.Open()) GTEST_SKIP() << "this system offers no ICMP helper";
      Prober.UseEchoHelper = true;
    }
    Prober.TimeoutMs = 2000;
  }

  // Probes host count times; every probe must be answered.
  void ExpectAnswers(const std::string& host, int count) {
    for (int i = 0; i < count; ++i) {
      const Clock::time_point start = Clock::now();
      ASSERT_TRUE(Prober.Probe(host)) << host << ", probe " << i;
      const auto tookMs =
          std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - start).count();
      EXPECT_GE(Prober.RoundTripMs, 0);
      EXPECT_LE(Prober.RoundTripMs, tookMs) << "no longer than the probe took";
    }
  }

  TPingProber Prober;
};

// True when the system knows no route to the address: a UDP connect, which
// sends nothing, fails.
bool Unrouted(const char* address) {
  if (!StartSocketSystem()) return false;
  const NativeSocket probe = OpenSocket(AF_INET, SOCK_DGRAM, 0);
  if (probe == kInvalidSocket) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  const bool parsed = inet_pton(AF_INET, address, &target.sin_addr) == 1;
  const int32_t error =
      parsed ? ConnectSocket(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target) : 0;
  CloseSocket(probe);
  return parsed && error != 0;
}

TEST_P(ProbeBackendTest, LoopbackAnswersEveryProbe) {
  ExpectAnswers("127.0.0.1", 3);
  EXPECT_EQ(Prober.RequestType, 8);
  EXPECT_EQ(Prober.ReplyType, 0);
  EXPECT_EQ(Prober.SequenceCounter, 3);
  EXPECT_FALSE(Prober.EchoSocket->PermissionRefused());
  if (GetParam().Helper) {
    EXPECT_EQ(Prober.EchoSocket->SocketHandle, kInvalidSocket) << "the helper needs no socket";
  } else {
    EXPECT_NE(Prober.EchoSocket->SocketHandle, kInvalidSocket);
  }
}

TEST_P(ProbeBackendTest, RawSocketIsKeptForItsHostAndReplacedForAnother) {
  ExpectAnswers("127.0.0.1", 2);
  // The whole of 127.0.0.0/8 is loopback: another host that answers.
  ExpectAnswers("127.0.0.2", 2);
  ExpectAnswers("127.0.0.1", 2);
  if (!GetParam().Helper) {
    EXPECT_NE(Prober.EchoSocket->SocketHandle, kInvalidSocket);
    EXPECT_FALSE(Prober.EchoSocket->UsesIPv6) << "the family stays";
  }
}

// Why this system cannot probe ::1 the backend's way; empty when it can.
std::string IPv6Missing(bool helper) {
  try {
    testpeer::TestListener listener(AF_INET6);
  } catch (const std::exception&) {
    return "no IPv6 loopback (::1) here";
  }
  if (helper) {
    EchoHelper echo;
    return echo.Open() && echo.HasIPv6() ? ""
                                         : "the system's ICMP helper has no IPv6 (Wine's has none)";
  }
  const NativeSocket raw = OpenSocket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
  if (raw == kInvalidSocket) return "no raw ICMPv6 socket here (Wine has none)";
  CloseSocket(raw);
  return "";
}

TEST_P(ProbeBackendTest, IPv6LoopbackAnswers) {
  const std::string missing = IPv6Missing(GetParam().Helper);
  if (!missing.empty()) GTEST_SKIP() << missing;
  ExpectAnswers("::1", 3);
  EXPECT_EQ(Prober.RequestType, 128);
  EXPECT_EQ(Prober.ReplyType, 129);
}

TEST_P(ProbeBackendTest, AddressWithoutARouteFailsAtOnce) {
  if (!Unrouted(kUnroutedAddress)) {
    GTEST_SKIP() << kUnroutedAddress
                 << " has a route here: run inside a network namespace with only lo";
  }
  Prober.TimeoutMs = 60'000;
  for (int i = 0; i < 2; ++i) {
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(Prober.Probe(kUnroutedAddress)) << "probe " << i;
    const auto tookMs = std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(Prober.RoundTripMs, -1);
    EXPECT_LT(tookMs, test::kLoadSlackMs) << "fails without waiting for the time-out";
  }
  EXPECT_FALSE(Prober.EchoSocket->PermissionRefused()) << "no route is not a refusal";
  ExpectAnswers("127.0.0.1", 1);
}

// The system's ICMP helper is a Windows facility: elsewhere only the socket
// path is tried.
const Backend kBackends[] = {
    Backend{"RawSocket", false},
#ifdef _WIN32
    Backend{"SystemHelper", true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Table, ProbeBackendTest, testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
}  // namespace pingard
