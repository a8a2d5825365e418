// ICMP echo probes against real peers: the kernel on loopback and in lab
// namespaces, the crafted responder, and the unprivileged datagram socket
// run as another user.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/echo_message.h"
#include "net/ping_prober.h"
#include "net/socket_shim.h"
#include "net/ticks.h"
#include "tests/lab/lab.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using Clock = std::chrono::steady_clock;

#define REQUIRE_ROOT(what) \
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root (" what "); CI runs these as root"

using test::kLoadSlackMs;
// A time-out that a probe which wrongly waited for it would show far beyond
// any bound plus kLoadSlackMs.
constexpr int32_t kLongTimeoutMs = 60'000;

struct ProbeTiming {
  bool Ok;
  int32_t RoundTripMs;
  int64_t ElapsedMs;  // rounded up
};

ProbeTiming TimedProbe(TPingProber& prober, const std::string& host) {
  const Clock::time_point start = Clock::now();
  const bool ok = prober.Probe(host);
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  return ProbeTiming{ok, prober.RoundTripMs, (elapsed.count() + 999) / 1000};
}

// ---- the kernel as peer -----------------------------------------------------

struct LoopbackCase {
  const char* Name;
  const char* Host;
  bool IPv6;
};

class LoopbackProbeTest : public testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackProbeTest, KernelAnswersWithAPlausibleRoundTrip) {
  REQUIRE_ROOT("raw ICMP sockets");
  TPingProber prober;
  prober.TimeoutMs = 1000;
  int handle = -1;
  for (int i = 0; i < 3; ++i) {
    // On loopback the raw socket sees its own request first: it is skipped.
    const ProbeTiming probe = TimedProbe(prober, GetParam().Host);
    ASSERT_TRUE(probe.Ok) << "probe " << i;
    EXPECT_GE(probe.RoundTripMs, 0);
    EXPECT_LE(probe.RoundTripMs, probe.ElapsedMs + 1) << "no longer than the probe took";
    EXPECT_EQ(prober.EchoSocket->UsesIPv6, GetParam().IPv6);
    EXPECT_EQ(prober.RequestType, GetParam().IPv6 ? 128 : 8);
    EXPECT_EQ(prober.ReplyType, GetParam().IPv6 ? 129 : 0);
    EXPECT_FALSE(prober.EchoSocket->IsDatagram());
    if (i == 0) handle = prober.EchoSocket->SocketHandle;
    EXPECT_EQ(prober.EchoSocket->SocketHandle, handle) << "the socket is kept";
    EXPECT_EQ(prober.SequenceCounter, i + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LoopbackProbeTest,
                         testing::Values(LoopbackCase{"IPv4Literal", "127.0.0.1", false},
                                         LoopbackCase{"IPv6Literal", "::1", true},
                                         LoopbackCase{"Localhost", "localhost", false}),
                         [](const testing::TestParamInfo<LoopbackCase>& p) {
                           return std::string(p.param.Name);
                         });

TEST(ProbeTest, LoopbackReadsZeroAndNoProbeReadsLongerThanItTook) {
  REQUIRE_ROOT("raw ICMP sockets");
  TPingProber prober;
  prober.TimeoutMs = 1000;
  int zeros = 0;
  for (int i = 0; i < 50; ++i) {
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(prober.Probe("127.0.0.1")) << "probe " << i;
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    // The round trip lies inside the probe, and rounding keeps that order: a
    // probe of 0.3 ms that straddles a tick boundary still reads 0, not 1.
    EXPECT_LE(static_cast<uint64_t>(prober.RoundTripMs),
              RoundToMilliseconds(static_cast<uint64_t>(took)))
        << "probe " << i << " took " << took << " us";
    if (prober.RoundTripMs == 0) ++zeros;
  }
  EXPECT_GT(zeros, 0) << "the kernel on loopback answers well within half a millisecond";
}

TEST(ProbeTest, TimeOutMayChangeWhileAWorkerProbes) {
  REQUIRE_ROOT("raw ICMP sockets");
  TPingProber prober;
  prober.TimeoutMs = 1000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(prober.Probe("127.0.0.1"));
    done = true;
  });
  // The settings dialog writes the value while the worker reads it.
  for (int32_t value = 1000; !done; value = value == 1000 ? 1001 : 1000) {
    prober.TimeoutMs = value;
    std::this_thread::yield();
  }
  worker.join();
}

TEST(ProbeTest, SocketFamilyStaysFixedOnceCreated) {
  REQUIRE_ROOT("raw ICMP sockets");
  TPingProber prober;
  prober.TimeoutMs = kLongTimeoutMs;
  ASSERT_TRUE(prober.Probe("::1"));
  const ProbeTiming other = TimedProbe(prober, "127.0.0.1");
  EXPECT_FALSE(other.Ok);
  EXPECT_EQ(other.RoundTripMs, -1);
  EXPECT_LT(other.ElapsedMs, kLoadSlackMs) << "fails at the connect step, without waiting";
  EXPECT_NE(prober.EchoSocket->ErrorCode, 0);
  EXPECT_TRUE(prober.Probe("::1")) << "the socket still serves its own family";
}

// Another program pinging between the same two addresses as a prober (a
// flood ping of the same host, a neighbouring test on loopback): every raw
// socket connected there used to take each of its datagrams into its
// receive buffer. While the probing thread waited for the processor the
// buffer filled, the probe's own reply was dropped, and a healthy host
// counted a failure. Here the flood comes between two probes, while nobody
// reads: the next probe must still find its reply, and the buffer must hold
// nothing of the flood.
class ForeignFloodTest : public testing::TestWithParam<LoopbackCase> {};

TEST_P(ForeignFloodTest, ForeignEchoTrafficTakesNoRoomFromTheProbesReply) {
  REQUIRE_ROOT("raw ICMP sockets");
  const LoopbackCase& family = GetParam();
  TPingProber prober;
  prober.TimeoutMs = 1000;
  ASSERT_TRUE(prober.Probe(family.Host));

  const int af = family.IPv6 ? AF_INET6 : AF_INET;
  const NativeSocket flood =
      OpenSocket(af, SOCK_RAW, family.IPv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
  ASSERT_NE(flood, kInvalidSocket);
  sockaddr_storage target{};
  socklen_t targetLength = 0;
  if (family.IPv6) {
    auto& six = reinterpret_cast<sockaddr_in6&>(target);
    six.sin6_family = AF_INET6;
    six.sin6_addr = in6addr_loopback;
    targetLength = sizeof(six);
  } else {
    auto& four = reinterpret_cast<sockaddr_in&>(target);
    four.sin_family = AF_INET;
    four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    targetLength = sizeof(four);
  }
  ASSERT_EQ(ConnectSocket(flood, reinterpret_cast<const sockaddr*>(&target), targetLength), 0);
  // Replies and requests of an identifier no raw prober draws (the kernel
  // answers each request too), far more than the buffer holds.
  const uint8_t requestType = family.IPv6 ? 128 : 8;
  const uint8_t replyType = family.IPv6 ? 129 : 0;
  int sent = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string message = BuildEchoRequest(i % 2 == 0 ? replyType : requestType, 0xFFFF,
                                           static_cast<uint16_t>(i), CurrentTick(), 32);
    // The kernel fills the checksum of ICMPv6 on a raw socket itself.
    if (!family.IPv6) StoreLittleEndian16(message, kEchoChecksumOffset, InternetChecksum(message));
    if (::send(flood, message.data(), message.size(), 0) == static_cast<ssize_t>(message.size())) {
      ++sent;
    }
  }
  CloseSocket(flood);
  ASSERT_GT(sent, 3000);
  EXPECT_EQ(prober.EchoSocket->PendingBytes(), 0) << "the flood was queued on the prober's socket";
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(prober.Probe(family.Host)) << "probe " << i << " after a flood of " << sent;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignFloodTest,
                         testing::Values(LoopbackCase{"IPv4", "127.0.0.1", false},
                                         LoopbackCase{"IPv6", "::1", true}),
                         [](const testing::TestParamInfo<LoopbackCase>& p) {
                           return std::string(p.param.Name);
                         });

TEST(ProbeTest, UnresolvableNameFailsAtOnce) {
  REQUIRE_ROOT("an empty network namespace");
  testlab::RunInFreshNetworkNamespace([] {
    TPingProber prober;
    prober.TimeoutMs = kLongTimeoutMs;
    for (int i = 0; i < 2; ++i) {
      const ProbeTiming probe = TimedProbe(prober, "pingard-unresolvable.invalid");
      EXPECT_FALSE(probe.Ok);
      EXPECT_EQ(probe.RoundTripMs, -1);
      EXPECT_LT(probe.ElapsedMs, kLoadSlackMs) << "no wait for a reply that cannot come";
      EXPECT_EQ(prober.SequenceCounter, 0) << "nothing was sent";
    }
  });
}

// A lab namespace behind a veth link from the root namespace.
class NamespaceProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for network namespaces and raw sockets";
    Far = std::make_unique<testlab::NetworkNamespace>("far");
    Link = std::make_unique<testlab::VethLink>(*Far);
  }
  std::unique_ptr<testlab::NetworkNamespace> Far;
  std::unique_ptr<testlab::VethLink> Link;
};

TEST_F(NamespaceProbeTest, AnsweringHostSucceedsAndSilentHostFailsAfterItsTimeOut) {
  for (const std::string& host : {Link->InnerIPv4(), Link->InnerIPv6()}) {
    SCOPED_TRACE(host);
    TPingProber prober;
    prober.TimeoutMs = 1000;
    Far->SetEchoIgnored(false);
    EXPECT_TRUE(prober.Probe(host));
    Far->SetEchoIgnored(true);
    prober.TimeoutMs = 150;
    const ProbeTiming silent = TimedProbe(prober, host);
    EXPECT_FALSE(silent.Ok);
    EXPECT_EQ(silent.RoundTripMs, -1);
    EXPECT_GE(silent.ElapsedMs, 150) << "waited the whole time-out";
  }
}

TEST_F(NamespaceProbeTest, CutLinkFailsWithoutLeavingTheLab) {
  TPingProber prober;
  prober.TimeoutMs = 150;
  Link->SetInnerUp(false);
  EXPECT_FALSE(prober.Probe(Link->InnerIPv4()));
  Link->SetInnerUp(true);
  prober.TimeoutMs = 1000;
  EXPECT_TRUE(prober.Probe(Link->InnerIPv4())) << "the outer routes survived the cut";
}

// ---- crafted datagrams --------------------------------------------------------

// The far namespace does not answer on its own; the responder sends exactly
// what a case needs.
class CraftedIcmpTest : public NamespaceProbeTest {
 protected:
  void SetUp() override {
    NamespaceProbeTest::SetUp();
    if (IsSkipped()) return;
    Far->SetEchoIgnored(true);
  }
  void StartResponder(std::vector<std::string> args, bool ipv6 = false) {
    std::vector<std::string> argv{testlab::IcmpResponderPath()};
    if (ipv6) argv.push_back("-6");
    argv.insert(argv.end(), args.begin(), args.end());
    testlab::StartOptions options;
    options.ReadyTimeoutMs = 5000;
    Far->StartProcess(argv, options);
  }
  std::string Host(bool ipv6) const { return ipv6 ? Link->InnerIPv6() : Link->InnerIPv4(); }
};

class CraftedBothFamiliesTest : public CraftedIcmpTest, public testing::WithParamInterface<bool> {};

TEST_P(CraftedBothFamiliesTest, DelayedReplyMeasuresTheDelay) {
  StartResponder({"delay", "150"}, GetParam());
  TPingProber prober;
  prober.TimeoutMs = 1000;
  const ProbeTiming probe = TimedProbe(prober, Host(GetParam()));
  ASSERT_TRUE(probe.Ok);
  EXPECT_GE(probe.RoundTripMs, 150);
  EXPECT_LE(probe.RoundTripMs, probe.ElapsedMs + 1);
}

TEST_P(CraftedBothFamiliesTest, EchoRequestWithTheCurrentIdentifierIsSkipped) {
  StartResponder({"request-first"}, GetParam());
  TPingProber prober;
  prober.TimeoutMs = 1000;
  // Taking the request as the match would end the probe with false.
  EXPECT_TRUE(prober.Probe(Host(GetParam())));
}

TEST_P(CraftedBothFamiliesTest, UnreachableWithTheCurrentIdentifierFailsAtOnce) {
  StartResponder({"unreachable"}, GetParam());
  TPingProber prober;
  prober.TimeoutMs = kLongTimeoutMs;
  const ProbeTiming probe = TimedProbe(prober, Host(GetParam()));
  EXPECT_FALSE(probe.Ok);
  EXPECT_EQ(probe.RoundTripMs, -1);
  EXPECT_LT(probe.ElapsedMs, kLoadSlackMs) << "ended by the message, not by the time-out";
}

TEST_P(CraftedBothFamiliesTest, NonMatchingStreamDoesNotStretchTheTimeOut) {
  // Six replies of another identifier 40 ms apart, then the real one: 240 ms
  // in all. Within a 150 ms time-out it comes too late, however many
  // datagrams arrived meanwhile; within 1000 ms it counts, with its full age.
  StartResponder({"flood", "6", "40"}, GetParam());
  TPingProber prober;
  prober.TimeoutMs = 150;
  const ProbeTiming late = TimedProbe(prober, Host(GetParam()));
  EXPECT_FALSE(late.Ok);
  EXPECT_EQ(late.RoundTripMs, -1);
  EXPECT_GE(late.ElapsedMs, 150);
  ::poll(nullptr, 0, 400);  // the rest of that flood goes by

  prober.TimeoutMs = 1000;
  const ProbeTiming inTime = TimedProbe(prober, Host(GetParam()));
  ASSERT_TRUE(inTime.Ok);
  EXPECT_GE(inTime.RoundTripMs, 240);
  EXPECT_GE(inTime.ElapsedMs, 240);
}

// A host that never answers while foreign echo replies from its address (an
// identifier no raw prober draws) reach this machine at 2.5 per second, each
// arriving well within the time-out: the probe still ends when its time-out
// has passed since the send. The stream stops after ten seconds, so a probe
// that waited for a quiet spell would end, much later, instead of hanging.
TEST_P(CraftedBothFamiliesTest, ForeignRepliesDoNotKeepADeadHostsProbeWaiting) {
  const bool ipv6 = GetParam();
  const std::string outer = ipv6 ? Link->OuterIPv6() : Link->OuterIPv4();
  StartResponder({"spray", outer, "25", "400", Host(ipv6)}, ipv6);
  TPingProber prober;
  prober.TimeoutMs = 1000;
  ::poll(nullptr, 0, 100);  // the stream is under way
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ProbeTiming probe = TimedProbe(prober, Host(ipv6));
    EXPECT_FALSE(probe.Ok);
    EXPECT_EQ(probe.RoundTripMs, -1);
    EXPECT_GE(probe.ElapsedMs, 1000);
    // Several seconds of slack, yet short of the stream's ten seconds.
    EXPECT_LT(probe.ElapsedMs, 1000 + 5000) << "the foreign replies stretched the wait";
  }
}

TEST_P(CraftedBothFamiliesTest, ReplyToAnEarlierRequestDoesNotCount) {
  StartResponder({"stale"}, GetParam());
  TPingProber prober;
  prober.TimeoutMs = 100;
  EXPECT_FALSE(prober.Probe(Host(GetParam())));  // unanswered
  // Answered with the first request's reply: another identifier.
  EXPECT_FALSE(prober.Probe(Host(GetParam())));
}

TEST_P(CraftedBothFamiliesTest, LateStampWithTheCurrentIdentifierCountsItsAge) {
  StartResponder({"stale-stamp"}, GetParam());
  TPingProber prober;
  prober.TimeoutMs = 100;
  EXPECT_FALSE(prober.Probe(Host(GetParam())));
  const ProbeTiming second = TimedProbe(prober, Host(GetParam()));
  ASSERT_TRUE(second.Ok);
  EXPECT_GE(second.RoundTripMs, 100) << "the age of the first request";
}

TEST_P(CraftedBothFamiliesTest, ReplyWithTheIdentifierButAnotherSequenceDoesNotCount) {
  // The identifier of a raw socket's request is drawn from a small range and
  // comes round again; a reply must carry the request's sequence number too.
  StartResponder({"wrong-sequence"}, GetParam());
  TPingProber prober;
  prober.TimeoutMs = 300;
  for (int i = 0; i < 3; ++i) {
    const ProbeTiming probe = TimedProbe(prober, Host(GetParam()));
    EXPECT_FALSE(probe.Ok) << "probe " << i;
    EXPECT_EQ(probe.RoundTripMs, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, CraftedBothFamiliesTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "IPv6" : "IPv4");
                         });

// ---- the unprivileged datagram socket ----------------------------------------

std::vector<std::map<std::string, long>> ParseProbeLines(const std::string& output) {
  std::vector<std::map<std::string, long>> probes;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("probe=", 0) != 0) continue;
    std::map<std::string, long> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const size_t equals = word.find('=');
      if (equals != std::string::npos)
        fields[word.substr(0, equals)] = std::stol(word.substr(equals + 1));
    }
    probes.push_back(fields);
  }
  return probes;
}

// The tool runs as nobody inside Near, which reaches Far over a veth link.
class UnprivilegedProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root to set up namespaces and switch users";
    Near = std::make_unique<testlab::NetworkNamespace>("near");
    Far = std::make_unique<testlab::NetworkNamespace>("far");
    Link = std::make_unique<testlab::VethLink>(*Far, Near.get());
    Tool = Directory.CopyExecutable(PINGARD_PROBE_TOOL_PATH);
  }

  std::vector<std::map<std::string, long>> RunAsNobody(const std::string& host, int timeoutMs,
                                                       int count) {
    const testlab::CommandResult result =
        Near->Run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", Tool, host,
                   std::to_string(timeoutMs), std::to_string(count)});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    auto probes = ParseProbeLines(result.Output);
    EXPECT_EQ(probes.size(), static_cast<size_t>(count)) << result.Output;
    return probes;
  }

  testlab::TempDirectory Directory;
  std::string Tool;
  std::unique_ptr<testlab::NetworkNamespace> Near;
  std::unique_ptr<testlab::NetworkNamespace> Far;
  std::unique_ptr<testlab::VethLink> Link;
};

TEST_F(UnprivilegedProbeTest, DatagramSocketProbesWhenPingGroupsAllowIt) {
  Near->AllowUnprivilegedPing(true);
  for (const std::string& host :
       {std::string("127.0.0.1"), std::string("::1"), Link->InnerIPv4(), Link->InnerIPv6()}) {
    SCOPED_TRACE(host);
    const auto probes = RunAsNobody(host, 1000, 2);
    for (const auto& probe : probes) {
      EXPECT_EQ(probe.at("ok"), 1);
      EXPECT_EQ(probe.at("datagram"), 1);
      EXPECT_GE(probe.at("rtt"), 0);
      EXPECT_LE(probe.at("rtt"), probe.at("elapsed") + 1);
    }
  }
}

TEST_F(UnprivilegedProbeTest, NoSocketAtAllFailsEveryProbeAtOnce) {
  Near->AllowUnprivilegedPing(false);
  const auto probes = RunAsNobody("127.0.0.1", kLongTimeoutMs, 2);
  for (const auto& probe : probes) {
    EXPECT_EQ(probe.at("ok"), 0);
    EXPECT_EQ(probe.at("rtt"), -1);
    EXPECT_NE(probe.at("error"), 0);
    EXPECT_LT(probe.at("elapsed"), kLoadSlackMs) << "no wait without a socket";
  }
}

TEST_F(UnprivilegedProbeTest, DatagramSocketTellsEarlierRepliesBySequence) {
  // On a datagram socket every request carries the same identifier (the
  // kernel's); a reply to the previous request must still not count.
  Near->AllowUnprivilegedPing(true);
  Far->SetEchoIgnored(true);
  testlab::StartOptions options;
  options.ReadyTimeoutMs = 5000;
  const pid_t stale = Far->StartProcess({testlab::IcmpResponderPath(), "stale"}, options);
  auto probes = RunAsNobody(Link->InnerIPv4(), 100, 2);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[1].at("ok"), 0);
  Far->StopProcess(stale);

  Far->StartProcess({testlab::IcmpResponderPath(), "stale-stamp"}, options);
  probes = RunAsNobody(Link->InnerIPv4(), 100, 2);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[1].at("ok"), 1) << "current sequence, earlier stamp";
  EXPECT_GE(probes[1].at("rtt"), 100);
}

}  // namespace
}  // namespace pingard
