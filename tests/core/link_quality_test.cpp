// The link's quality over the last results of each host: loss and median at
// their limits, windows not yet full, hosts down, and the windows emptied.
#include "core/link_quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pingard {
namespace {

// Failures in a row that put a host down, passed with each Add. A case that wants a host lossy but
// still up must keep its runs of -1 to two at most, as WindowNotYetFull does with -1, 10, -1.
constexpr int32_t kMaxTimeouts = 3;
// Reset-enabled flags by host index. Host 3 is left out, so a case can feed it results and show
// that they change neither figure.
constexpr std::array<bool, kHostCount> kFirstThree = {true, true, true, false};

// One row of the table: the results go in through Add in the order listed, and what Judge then
// returns is compared with the expected fields.
struct QualityCase {
  // Also the test's name in gtest, through the lambda at the end of the table, so it must be
  // unique and hold only letters, digits or underscores.
  const char* name;
  DegradedSettings settings;
  std::array<bool, kHostCount> enabled;
  std::vector<std::pair<int32_t, int32_t>> results;  // {host, round trip or -1}
  // Has the test call EmptyWindows after the last result, so the verdict comes from empty windows:
  // loss 0, median -1 and no degraded host.
  bool resetOkAtEnd;
  // Expected.
  bool degraded;
  // Whole percent of failures among the windows' results of the enabled hosts that are not down.
  // The results are pooled, not averaged by host: with 4, 4 and 1 results and 2 failures, 2 of 9
  // gives 22, where the mean of 25, 25 and 0 would give 17. It is 0 when no result counts.
  int32_t loss;
  // In milliseconds, failures left out; -1 when there is no answer to take it from.
  int32_t median;
  // In ascending order, since the vectors are compared element by element. A host that is down is
  // not listed, although it counts as bad for the link; and hosts can be listed while the link is
  // not degraded, as {0, 1} in OneHostWellIsNoDegradedLink.
  std::vector<int32_t> hosts;  // degraded rows of the enabled ones
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of QualityCase;
// without it a failure would print the struct's raw bytes.
void PrintTo(const QualityCase& c, std::ostream* os) {
  *os << c.name;
}

// Both limits are met by an equal value: 25 % loss degrades at a limit of 25 and not at 26. An rtt
// of 0 turns the judging by round trip off, so even a median of 900 ms passes.
DegradedSettings Limits(int32_t window, int32_t loss, int32_t rtt) {
  DegradedSettings s;
  s.Window = window;
  s.LossPercent = loss;
  s.RttMs = rtt;
  return s;
}

// The same results for each of hosts, in turns (host 0, 1, ... for each value).
std::vector<std::pair<int32_t, int32_t>> Each(std::vector<int32_t> hosts,
                                              std::vector<int32_t> values) {
  // The values are the outer loop: Each({0, 1}, {10, -1}) gives {0, 10}, {1, 10}, {0, -1}, {1,
  // -1}. Every host still gets its values in the order given, which the runs of failures and the
  // newest results depend on.
  std::vector<std::pair<int32_t, int32_t>> results;
  for (const int32_t value : values) {
    for (const int32_t host : hosts) results.emplace_back(host, value);
  }
  return results;
}

// Appends b after a, so b's results are the newer ones. The first list is taken by value because
// it is extended and returned; the caller's own list stays as it was.
std::vector<std::pair<int32_t, int32_t>> Then(std::vector<std::pair<int32_t, int32_t>> a,
                                              const std::vector<std::pair<int32_t, int32_t>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Only ties the parameter type to the TEST_P. Its cases run as the suite Table/Quality, apart from
// the plain TESTs below that are also named Quality and do not use this fixture.
class Quality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(Quality, JudgesTheLinkOverTheWindows) {
  const QualityCase& c = GetParam();
  LinkQuality quality;
  // Comes before the results: the window length and the limits they are judged by are set here.
  quality.Configure(c.settings);
  for (const auto& [host, value] : c.results) quality.Add(host, value, kMaxTimeouts);
  if (c.resetOkAtEnd) quality.EmptyWindows();
  const DegradedState state = quality.Judge(c.enabled);
  EXPECT_EQ(state.Degraded, c.degraded);
  EXPECT_EQ(state.LossPercent, c.loss);
  EXPECT_EQ(state.MedianMs, c.median);
  EXPECT_EQ(state.Hosts, c.hosts);
  for (int32_t host = 0; host < kHostCount; ++host) {
    const bool listed = std::find(c.hosts.begin(), c.hosts.end(), host) != c.hosts.end();
    // HostDegraded is not told which hosts are enabled, so it can be true for one that the
    // expected list leaves out: in NoResetEnabledHost all four hosts reach the 25 % limit, yet the
    // list is empty. Only enabled hosts can be compared with the list.
    if (c.enabled[static_cast<size_t>(host)]) {
      EXPECT_EQ(quality.HostDegraded(host), listed) << host;
    }
  }
}

// One failure among four results, with a median of 10 ms over the three answers. A single -1 is
// far from a run of three, so a host fed with this stays up.
const std::vector<int32_t> kLossy = {10, -1, 10, 10};  // 25 %

// Some of the figures, worked out: in MedianBelowTheLimit the twelve answers sort to three each of
// 90, 98, 100 and 120, and the middle two, 98 and 100, give 99. WindowNotYetFull has 6 failures of
// 9, 66.7 %, so 67. OneHostWellIsNoDegradedLink has 2 of 12, 16.7 %, so 17. In
// GoingDownEmptiesTheWindow host 0 keeps one result, the answer after its outage, and its window
// is no longer full: hosts 1 and 2 alone do not make the link degraded.
INSTANTIATE_TEST_SUITE_P(
    Table, Quality,
    ::testing::Values(QualityCase{"LossAtTheLimit",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Each({0, 1, 2}, kLossy),
                                  false,
                                  true,
                                  25,
                                  10,
                                  {0, 1, 2}},
                      QualityCase{"LossBelowTheLimit",
                                  Limits(4, 26, 0),
                                  kFirstThree,
                                  Each({0, 1, 2}, kLossy),
                                  false,
                                  false,
                                  25,
                                  10,
                                  {}},
                      // An even number of answers: the mean of the two middle ones.
                      QualityCase{"MedianAtTheLimit",
                                  Limits(4, 100, 100),
                                  kFirstThree,
                                  Each({0, 1, 2}, {90, 100, 120, 100}),
                                  false,
                                  true,
                                  0,
                                  100,
                                  {0, 1, 2}},
                      QualityCase{"MedianBelowTheLimit",
                                  Limits(4, 100, 100),
                                  kFirstThree,
                                  Each({0, 1, 2}, {90, 98, 120, 100}),
                                  false,
                                  false,
                                  0,
                                  99,
                                  {}},
                      QualityCase{"MedianOfTheAnsweredOnly",
                                  Limits(4, 100, 100),
                                  kFirstThree,
                                  Each({0, 1, 2}, {-1, 100, 120, -1}),
                                  false,
                                  true,
                                  50,
                                  110,
                                  {0, 1, 2}},
                      QualityCase{"RttNotJudgedWhenOff",
                                  Limits(4, 100, 0),
                                  kFirstThree,
                                  Each({0, 1, 2}, {900, 900, 900, 900}),
                                  false,
                                  false,
                                  0,
                                  900,
                                  {}},
                      // Two failures of three are no verdict yet.
                      QualityCase{"WindowNotYetFull",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Each({0, 1, 2}, {-1, 10, -1}),
                                  false,
                                  false,
                                  67,
                                  10,
                                  {}},
                      QualityCase{"OneHostWellIsNoDegradedLink",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Then(Each({0, 1}, kLossy), Each({2}, {10, 10, 10, 10})),
                                  false,
                                  false,
                                  17,
                                  10,
                                  {0, 1}},
                      // Host 3 is down (3 failures in a row): it counts as bad, and its
                      // results count in neither figure.
                      QualityCase{"ADownHostWithDegradedOthers",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Then(Each({0, 1}, kLossy), Each({2}, {10, 10, 10, -1, -1, -1})),
                                  false,
                                  true,
                                  25,
                                  10,
                                  {0, 1}},
                      QualityCase{"AllDownIsNoDegradedLink",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Each({0, 1, 2}, {10, -1, -1, -1}),
                                  false,
                                  false,
                                  0,
                                  -1,
                                  {}},
                      // The row that is not reset-enabled neither helps nor hurts.
                      QualityCase{
                          "OnlyTheResetEnabledCount",
                          Limits(4, 25, 0),
                          kFirstThree,
                          Then(Each({0, 1, 2}, kLossy), Each({3}, {10, 10, 10, 10, 10, 10})),
                          false,
                          true,
                          25,
                          10,
                          {0, 1, 2}},
                      QualityCase{"NoResetEnabledHost",
                                  Limits(4, 25, 0),
                                  {false, false, false, false},
                                  Each({0, 1, 2, 3}, kLossy),
                                  false,
                                  false,
                                  0,
                                  -1,
                                  {}},
                      // Host 1's outage emptied its window: the answer after it is no verdict.
                      QualityCase{"GoingDownEmptiesTheWindow",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Then(Each({0, 1, 2}, kLossy), Each({0}, {-1, -1, -1, 10})),
                                  false,
                                  false,
                                  22,
                                  10,
                                  {1, 2}},
                      QualityCase{"ResetOkEmptiesEveryWindow",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Each({0, 1, 2}, kLossy),
                                  true,
                                  false,
                                  0,
                                  -1,
                                  {}},
                      // 3 of 8 is 37.5 %, 1 of 8 is 12.5 %: halves go to the even neighbour.
                      QualityCase{"LossRoundedUpToEven",
                                  Limits(8, 100, 0),
                                  {true, false, false, false},
                                  Each({0}, {10, -1, 10, -1, 10, -1, 10, 10}),
                                  false,
                                  false,
                                  38,
                                  10,
                                  {}},
                      QualityCase{"LossRoundedDownToEven",
                                  Limits(8, 100, 0),
                                  {true, false, false, false},
                                  Each({0}, {10, -1, 10, 10, 10, 10, 10, 10}),
                                  false,
                                  false,
                                  12,
                                  10,
                                  {}},
                      // Only the last Window results count: the early failures have left.
                      QualityCase{"OldResultsLeaveTheWindow",
                                  Limits(4, 25, 0),
                                  kFirstThree,
                                  Each({0, 1, 2}, {-1, -1, 10, 10, 10, 10}),
                                  false,
                                  false,
                                  0,
                                  10,
                                  {}}),
    [](const auto& p) { return std::string(p.param.name); });

// A restart for a degraded link helped once every host that is not down has
// a full window again and the link is not degraded.
TEST(Quality, WellAgainNeedsFullWindowsOfTheHostsUp) {
  LinkQuality quality;
  // With a window of 3 and a limit of 50 %, two failures after an answer make 67 %: enough to
  // degrade a host, and one short of the run that puts it down.
  quality.Configure(Limits(3, 50, 0));
  EXPECT_FALSE(quality.WellAgain(kFirstThree));  // nothing yet
  for (const auto& [host, value] : Each({0, 1}, {10, 10, 10})) {
    quality.Add(host, value, kMaxTimeouts);
  }
  EXPECT_FALSE(quality.WellAgain(kFirstThree));  // host 2's window is empty
  // A run of three failures takes host 2 out of the wait, where an empty window alone would hold
  // the answer back.
  for (int n = 0; n < kMaxTimeouts; ++n) quality.Add(2, -1, kMaxTimeouts);
  EXPECT_TRUE(quality.Down(2));
  EXPECT_TRUE(quality.WellAgain(kFirstThree));  // host 2 is down: not waited for
  // Windows of hosts 0 and 1 are now 10, -1, -1: full, and both hosts still up. With host 2
  // counted as bad, no enabled host is well, so the link is degraded.
  for (const auto& [host, value] : Each({0, 1}, {-1, -1})) quality.Add(host, value, kMaxTimeouts);
  EXPECT_TRUE(quality.Judge(kFirstThree).Degraded);
  EXPECT_FALSE(quality.WellAgain(kFirstThree));
  // Hosts 0 and 1 now have five failures in a row and go down as well. With no host left up there
  // is nothing to wait for, and that must not pass for a recovery.
  for (const auto& [host, value] : Each({0, 1, 2}, {-1, -1, -1})) {
    quality.Add(host, value, kMaxTimeouts);
  }
  EXPECT_FALSE(quality.WellAgain(kFirstThree));  // all down
}

// A smaller window keeps the newest results.
TEST(Quality, ASmallerWindowKeepsTheNewest) {
  LinkQuality quality;
  // Two failures of six are 33 %, over the limit of 30; being only two in a row, they leave the
  // host up.
  quality.Configure(Limits(6, 30, 0));
  for (const int32_t value : {-1, -1, 10, 10, 10, 10}) quality.Add(0, value, kMaxTimeouts);
  EXPECT_TRUE(quality.HostDegraded(0));
  // Narrowing the window must drop the two oldest results, the failures. Keeping the oldest four
  // instead would leave 2 of 4, 50 %, and the host degraded; emptying the window would make
  // WindowFull false.
  quality.Configure(Limits(4, 30, 0));
  EXPECT_TRUE(quality.WindowFull(0));
  EXPECT_FALSE(quality.HostDegraded(0));
}

}  // namespace
}  // namespace pingard
