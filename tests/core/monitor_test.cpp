#include <gtest/gtest.h>

#include <cfenv>
#include <ostream>
#include <vector>

#include "core/ping_monitor.h"
#include "tests/core/test_support.h"

namespace pingard {
namespace {

using test::FakeView;

struct StatsCase {
  const char* name;
  std::vector<int32_t> values;  // -1 is a failed probe
  const char* ping;
  const char* average;
  const char* loss;
};

void PrintTo(const StatsCase& c, std::ostream* os) {
  *os << c.name;
}

class HandlePingResultTable : public ::testing::TestWithParam<StatsCase> {};

TEST_P(HandlePingResultTable, ShowsTheRow) {
  const StatsCase& c = GetParam();
  FakeView view;
  TPingObj monitor(view, 1);
  for (const int32_t value : c.values) HandlePingResult(monitor, value, 5, nullptr);
  EXPECT_EQ(view.HostText(1, HostColumn::LastPing), c.ping);
  EXPECT_EQ(view.HostText(1, HostColumn::Average), c.average);
  EXPECT_EQ(view.HostText(1, HostColumn::Loss), c.loss);
}

std::vector<int32_t> Failures(int failures, int total, int32_t value = 10) {
  std::vector<int32_t> values;
  for (int i = 0; i < total; ++i) values.push_back(i < failures ? -1 : value);
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandlePingResultTable,
    ::testing::Values(StatsCase{"NothingYet", {}, "-", "-", "-"},
                      StatsCase{"First23", {23}, "23ms", "23ms", "0%"},
                      StatsCase{"Then23AndAFailure", {23, -1}, "-", "23ms", "50%"},
                      StatsCase{"FailureFirstKeepsTheAverageDash", {-1}, "-", "-", "100%"},
                      StatsCase{"AverageHalfGoesToEven", {10, 15}, "15ms", "12ms", "0%"},
                      StatsCase{"AverageThirteenPointSeven", {10, 15, 16}, "16ms", "14ms", "0%"},
                      StatsCase{"AverageThirteenPointFive", {13, 14}, "14ms", "14ms", "0%"},
                      StatsCase{"AverageHalfOfOne", {0, 1}, "1ms", "0ms", "0%"},
                      StatsCase{"ZeroRoundTrip", {0}, "0ms", "0ms", "0%"},
                      StatsCase{"OneOfEightLost", Failures(1, 8), "10ms", "10ms", "12%"},
                      StatsCase{"ThreeOfEightLost", Failures(3, 8), "10ms", "10ms", "38%"},
                      StatsCase{"OneOfThreeLost", Failures(1, 3), "10ms", "10ms", "33%"},
                      StatsCase{"TwoOfThreeLost", Failures(2, 3), "10ms", "10ms", "67%"},
                      StatsCase{"OnlyFailures", Failures(4, 4), "-", "-", "100%"},
                      StatsCase{"SuccessAfterFailure", {-1, 7}, "7ms", "7ms", "50%"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HandlePingResult, CountsAndStreak) {
  FakeView view;
  TPingObj monitor(view, 0);
  EXPECT_EQ(view.events, (std::vector<std::string>{"P1=-", "A1=-", "PL1=-"}));
  for (const int32_t value : {5, -1, -1, -1}) HandlePingResult(monitor, value, 100, nullptr);
  EXPECT_EQ(monitor.ReplyCount, 1u);
  EXPECT_EQ(monitor.TimeoutCount, 3u);
  EXPECT_EQ(monitor.ConsecutiveTimeouts, 3);
  HandlePingResult(monitor, 9, 100, nullptr);
  EXPECT_EQ(monitor.ConsecutiveTimeouts, 0);
  EXPECT_DOUBLE_EQ(monitor.AverageMs, 7.0);
}

TEST(HandlePingResult, ResetRuleRunsBeforeTheLossCellOfTheFailure) {
  FakeView view;
  TPingObj monitor(view, 0);
  std::vector<std::string> seen;
  auto rule = [&] { seen.push_back(view.HostText(0, HostColumn::Loss)); };
  HandlePingResult(monitor, -1, 2, rule);
  EXPECT_TRUE(seen.empty());
  HandlePingResult(monitor, -1, 2, rule);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "100%");  // still the cell of the first failure's update
  EXPECT_EQ(view.events.back(), "PL1=100%");
}

TEST(HandlePingResult, HostWithoutResetNeverAppliesTheRule) {
  FakeView view;
  TPingObj monitor(view, 3);
  monitor.ResetEnabled = false;
  int calls = 0;
  for (int i = 0; i < 20; ++i) HandlePingResult(monitor, -1, 1, [&] { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(monitor.ConsecutiveTimeouts, 20);
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(12.5), 12.0);
  EXPECT_EQ(RoundHalfEven(13.5), 14.0);
  EXPECT_EQ(RoundHalfEven(0.5), 0.0);
  EXPECT_EQ(RoundHalfEven(37.5), 38.0);
  EXPECT_EQ(RoundHalfEven(13.666), 14.0);
  // Whatever rounding mode the thread is in.
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(RoundHalfEven(12.5), 12.0);
  EXPECT_EQ(RoundHalfEven(12.2), 12.0);
  std::fesetround(FE_TONEAREST);
}

}  // namespace
}  // namespace pingard
