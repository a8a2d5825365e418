// The path trace against a routed lab: the client namespace, then the routers
// r1 and r2 (forwarding on), then the target, so that TTL 1 expires at r1,
// TTL 2 at r2 and TTL 3 reaches the target. Every case runs on both kinds of
// socket: the unprivileged datagram socket (ping_group_range admits the
// client's group) and the raw socket it falls back to ("1 0").
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/path_trace.h"
#include "tests/lab/lab.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

struct CarrierCase {
  const char* Name;
  bool PingGroupsAllowed;
  TraceCarrier Expected;
};

class RoutedPathTest : public testing::TestWithParam<CarrierCase> {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) {
      GTEST_SKIP() << "needs root for the routed namespace lab; CI runs these as root";
    }
    Client = std::make_unique<testlab::NetworkNamespace>("tc");
    R1 = std::make_unique<testlab::NetworkNamespace>("r1");
    R2 = std::make_unique<testlab::NetworkNamespace>("r2");
    Target = std::make_unique<testlab::NetworkNamespace>("tt");
    // Outer ends .1, inner ends .2: the client .1 and r1 .2 on the first
    // link, r1 .1 and r2 .2 on the second, r2 .1 and the target .2 on the last.
    ToR1 = std::make_unique<testlab::VethLink>(*R1, Client.get());
    ToR2 = std::make_unique<testlab::VethLink>(*R2, R1.get());
    ToTarget = std::make_unique<testlab::VethLink>(*Target, R2.get());
    Client->RunOrThrow({"ip", "route", "replace", "default", "via", ToR1->InnerIPv4()});
    R1->RunOrThrow({"ip", "route", "replace", "default", "via", ToR2->InnerIPv4()});
    R2->RunOrThrow({"ip", "route", "replace", ToR1->IPv4Prefix(), "via", ToR2->OuterIPv4()});
    Target->RunOrThrow({"ip", "route", "replace", "default", "via", ToTarget->OuterIPv4()});
    for (testlab::NetworkNamespace* router : {R1.get(), R2.get()}) {
      router->SetSysctl("net.ipv4.ip_forward", "1");
      // Every time-exceeded message is sent, however quickly they follow.
      router->SetSysctl("net.ipv4.icmp_ratelimit", "0");
    }
    Client->AllowUnprivilegedPing(GetParam().PingGroupsAllowed);
  }

  // What r1, r2 and the target answer from: their addresses on the way back.
  std::string R1Address() const { return ToR1->InnerIPv4(); }
  std::string R2Address() const { return ToR2->InnerIPv4(); }
  std::string TargetAddress() const { return ToTarget->InnerIPv4(); }

  TraceResult Trace(const TraceOptions& options = {}) {
    TraceResult trace;
    Client->RunInside([&] { trace = TracePath(TargetAddress(), options); });
    EXPECT_EQ(trace.Carrier, GetParam().Expected);
    return trace;
  }

  // The router sends no ICMP message of its own (time exceeded among them)
  // while it forwards everything else: its locally made ICMP finds no route.
  static void Silence(testlab::NetworkNamespace& router) {
    router.RunOrThrow(
        {"ip", "rule", "add", "iif", "lo", "ipproto", "icmp", "blackhole", "priority", "100"});
  }

  std::unique_ptr<testlab::NetworkNamespace> Client, R1, R2, Target;
  std::unique_ptr<testlab::VethLink> ToR1, ToR2, ToTarget;
};

TEST_P(RoutedPathTest, EachRouterAnswersItsHopAndTheTargetEndsTheTrace) {
  std::vector<std::string> told;
  TraceOptions options;
  options.HopDone = [&told](int32_t ttl, const std::string& hop) {
    told.push_back(std::to_string(ttl) + " " + hop);
  };
  const TraceResult trace = Trace(options);
  EXPECT_EQ(trace.Hops, (std::vector<std::string>{R1Address(), R2Address(), TargetAddress()}));
  EXPECT_TRUE(trace.ReachedTarget);
  EXPECT_EQ(trace.End, TraceEnd::ReachedTarget);
  EXPECT_EQ(trace.ErrorCode, 0);
  EXPECT_EQ(told, (std::vector<std::string>{"1 " + R1Address(), "2 " + R2Address(),
                                            "3 " + TargetAddress()}));
  // The trace is its own: run again on a fresh socket, it finds the same.
  EXPECT_EQ(Trace().Hops, trace.Hops);
}

TEST_P(RoutedPathTest, AHopThatDoesNotAnswerLeavesAGapAndTheTraceGoesOn) {
  struct Case {
    const char* Name;
    int Silent;  // 1: r1, 2: r2
  } cases[] = {{"SilentFirstRouter", 1}, {"SilentSecondRouter", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Silence(c.Silent == 1 ? *R1 : *R2);
    const TraceResult trace = Trace();
    const std::vector<std::string> expected =
        c.Silent == 1 ? std::vector<std::string>{"", R2Address(), TargetAddress()}
                      : std::vector<std::string>{R1Address(), "", TargetAddress()};
    EXPECT_EQ(trace.Hops, expected);
    EXPECT_TRUE(trace.ReachedTarget);
    (c.Silent == 1 ? *R1 : *R2)
        .RunOrThrow(
            {"ip", "rule", "del", "iif", "lo", "ipproto", "icmp", "blackhole", "priority", "100"});
  }
}

TEST_P(RoutedPathTest, ATargetCutOffEndsWithTheLastRouterThatAnsweredWithinTheBudget) {
  // The target no longer answers: every probe from TTL 3 on reaches it and
  // vanishes. With the default bounds (8 hops, 500 ms each, 4 s in all) the
  // trace ends on its own, r2 the furthest hop that answered.
  Target->SetEchoIgnored(true);
  const TraceResult trace = Trace();
  ASSERT_GE(trace.Hops.size(), 2u);
  EXPECT_LE(trace.Hops.size(), 8u);
  EXPECT_EQ(trace.Hops[0], R1Address());
  EXPECT_EQ(trace.Hops[1], R2Address());
  for (size_t i = 2; i < trace.Hops.size(); ++i) EXPECT_EQ(trace.Hops[i], "") << "TTL " << i + 1;
  EXPECT_FALSE(trace.ReachedTarget);
  EXPECT_TRUE(trace.End == TraceEnd::HopsExhausted || trace.End == TraceEnd::BudgetSpent)
      << static_cast<int>(trace.End);
}

TEST_P(RoutedPathTest, ARouterThatReportsTheTargetUnreachableEndsTheTraceThere) {
  R2->RunOrThrow({"ip", "route", "add", "unreachable", TargetAddress() + "/32"});
  const TraceResult trace = Trace();
  EXPECT_EQ(trace.Hops, (std::vector<std::string>{R1Address(), R2Address()}));
  EXPECT_FALSE(trace.ReachedTarget);
  EXPECT_EQ(trace.End, TraceEnd::Unreachable);
}

TEST_P(RoutedPathTest, AStopWhileAHopIsAwaitedEndsTheTraceWithWhatItHad) {
  // Bounds far beyond the test's patience: only the stop can end the wait
  // for the silent target at TTL 3 in time.
  Target->SetEchoIgnored(true);
  TraceOptions options;
  options.Limits.MaxHops = 3;
  options.Limits.HopWaitMs = test::kPatientWaitMs + 30'000;
  options.Limits.BudgetMs = 10 * options.Limits.HopWaitMs;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> hopsDone{0};
  options.Stop = [&stop] { return stop.load(); };
  options.HopDone = [&hopsDone](int32_t ttl, const std::string&) { hopsDone = ttl; };
  std::atomic<bool> returned{false};
  TraceResult trace;
  std::thread tracer([&] {
    trace = Trace(options);
    returned = true;
  });
  const bool secondHop =
      test::WaitUntil([&] { return hopsDone.load() >= 2; }, test::kPatientWaitMs);
  stop = true;
  const bool ended = test::WaitUntil([&] { return returned.load(); }, test::kPatientWaitMs);
  tracer.join();
  ASSERT_TRUE(secondHop) << "r1 and r2 answered";
  EXPECT_TRUE(ended) << "the stop ended the wait for the third hop";
  EXPECT_EQ(trace.End, TraceEnd::Stopped);
  EXPECT_EQ(trace.Hops, (std::vector<std::string>{R1Address(), R2Address()}));
  EXPECT_FALSE(trace.ReachedTarget);
}

INSTANTIATE_TEST_SUITE_P(Carriers, RoutedPathTest,
                         testing::Values(CarrierCase{"Datagram", true, TraceCarrier::Datagram},
                                         CarrierCase{"Raw", false, TraceCarrier::Raw}),
                         [](const testing::TestParamInfo<CarrierCase>& p) {
                           return std::string(p.param.Name);
                         });

// The trace tool run as nobody in the client namespace: without privilege
// only the datagram socket is left, and where ping_group_range refuses it
// the raw socket is refused too (it needs CAP_NET_RAW).
class UnprivilegedTraceTest : public RoutedPathTest {
 protected:
  std::string RunAsNobody() {
    const std::string tool = Directory.CopyExecutable(PINGARD_TRACE_TOOL_PATH);
    const testlab::CommandResult result = Client->Run(
        {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", tool, TargetAddress()});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    return result.Output;
  }

  testlab::TempDirectory Directory;
};

TEST_P(UnprivilegedTraceTest, OnlyTheDatagramSocketTracesWithoutPrivilege) {
  const std::string line = RunAsNobody();
  if (GetParam().PingGroupsAllowed) {
    EXPECT_EQ(line, "carrier=datagram end=reached error=0 reached=1 hops=" + R1Address() + "," +
                        R2Address() + "," + TargetAddress() + "\n");
  } else {
    EXPECT_EQ(line,
              "carrier=none end=noprobe error=" + std::to_string(EPERM) + " reached=0 hops=\n");
  }
}

INSTANTIATE_TEST_SUITE_P(PingGroups, UnprivilegedTraceTest,
                         testing::Values(CarrierCase{"Allowed", true, TraceCarrier::Datagram},
                                         CarrierCase{"Refused", false, TraceCarrier::None}),
                         [](const testing::TestParamInfo<CarrierCase>& p) {
                           return std::string(p.param.Name);
                         });

TEST(PathTraceLabTest, AnAddressWithoutARouteEndsTheTraceAtOnce) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for an empty network namespace";
  testlab::RunInFreshNetworkNamespace([] {
    // Only lo: nothing leaves, and the first send finds no route.
    const TraceResult trace = TracePath("198.18.255.77");
    EXPECT_EQ(trace.End, TraceEnd::NoProbe);
    EXPECT_EQ(trace.ErrorCode, ENETUNREACH);
    EXPECT_TRUE(trace.Hops.empty());
  });
}

}  // namespace
}  // namespace pingard
