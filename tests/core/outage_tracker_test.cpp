#include "core/outage_tracker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pingard {
namespace {

constexpr int32_t kLost = -1;

struct Result {
  int32_t Host;
  WallMs Time;
  int32_t RoundTripMs;  // kLost: failed
};

struct TrackerCase {
  const char* Name;
  std::array<bool, kHostCount> Reset;
  std::vector<Result> Results;
  // Every change, in order: "down h0 @100", "up h0 100-400", "link down h0,h1 @200",
  // "link up h0,h1 200-400".
  std::vector<std::string> Changes;
  bool LinkDownAtEnd;
};

void PrintTo(const TrackerCase& c, std::ostream* os) {
  *os << c.Name;
}

std::string Describe(const OutageChange& change) {
  std::string hosts;
  for (const int32_t host : change.Hosts) {
    if (!hosts.empty()) hosts += ',';
    hosts += "h" + std::to_string(host);
  }
  const std::string span = std::to_string(change.Start) + "-" + std::to_string(change.End);
  switch (change.What) {
    case OutageChange::Kind::HostDown:
      return "down h" + std::to_string(change.Host) + " @" + std::to_string(change.Start);
    case OutageChange::Kind::HostUp:
      return "up h" + std::to_string(change.Host) + " " + span;
    case OutageChange::Kind::LinkDown:
      return "link down " + hosts + " @" + std::to_string(change.Start);
    case OutageChange::Kind::LinkUp:
      return "link up " + hosts + " " + span;
  }
  return "?";
}

class OutageRules : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(OutageRules, ChangesFollowTheResults) {
  const TrackerCase& c = GetParam();
  OutageTracker tracker;
  std::vector<std::string> changes;
  tracker.AddListener([&](const OutageChange& change) { changes.push_back(Describe(change)); });
  HostIdentities hosts;
  for (size_t i = 0; i < hosts.size(); ++i) {
    hosts[i] = {"127.0.0." + std::to_string(i + 1), "h" + std::to_string(i), c.Reset[i]};
  }
  tracker.HostsChanged(hosts);
  for (const Result& r : c.Results) tracker.ProbeResult(r.Host, r.Time, r.RoundTripMs);
  EXPECT_EQ(changes, c.Changes);
  EXPECT_EQ(tracker.LinkDownSince().has_value(), c.LinkDownAtEnd);
}

const std::array<bool, kHostCount> kFirstTwoReset = {true, true, false, false};
const std::array<bool, kHostCount> kNoReset = {false, false, false, false};

INSTANTIATE_TEST_SUITE_P(
    Table, OutageRules,
    ::testing::Values(
        TrackerCase{"SingleLossIsNoOutage",
                    kFirstTwoReset,
                    {{0, 100, kLost}, {0, 200, 5}, {0, 300, kLost}, {0, 400, 5}},
                    {},
                    false},
        TrackerCase{"TwoLossesStartAtTheFirst",
                    kFirstTwoReset,
                    {{0, 100, 5}, {0, 200, kLost}, {0, 300, kLost}, {0, 400, kLost}, {0, 500, 7}},
                    {"down h0 @200", "up h0 200-500"},
                    false},
        TrackerCase{"OverlappingResetHostsMakeOneLinkOutage",
                    kFirstTwoReset,
                    {{0, 100, kLost},
                     {1, 150, kLost},
                     {0, 200, kLost},
                     {1, 250, kLost},
                     {0, 300, kLost},
                     {1, 350, 4},
                     {0, 400, 4}},
                    {"down h0 @100", "down h1 @150", "link down h0,h1 @150",
                     "link up h0,h1 150-350", "up h1 150-350", "up h0 100-400"},
                    false},
        TrackerCase{
            "HostWithoutResetDoesNotMatter",
            kFirstTwoReset,
            {{2, 50, kLost},
             {2, 60, kLost},
             {0, 100, kLost},
             {0, 200, kLost},
             {2, 250, 3},
             {1, 300, kLost},
             {1, 400, kLost}},
            {"down h2 @50", "down h0 @100", "up h2 50-250", "down h1 @300", "link down h0,h1 @300"},
            true},
        TrackerCase{"NoResetHostNeverMakesALinkOutage",
                    kNoReset,
                    {{0, 100, kLost},
                     {0, 200, kLost},
                     {1, 100, kLost},
                     {1, 200, kLost},
                     {2, 100, kLost},
                     {2, 200, kLost},
                     {3, 100, kLost},
                     {3, 200, kLost}},
                    {"down h0 @100", "down h1 @100", "down h2 @100", "down h3 @100"},
                    false},
        TrackerCase{"LinkComesBackWithTheFirstResetHost",
                    {true, true, true, false},
                    {{0, 100, kLost},
                     {0, 200, kLost},
                     {1, 110, kLost},
                     {1, 210, kLost},
                     {2, 120, kLost},
                     {2, 220, kLost},
                     {2, 320, 9},
                     {2, 420, kLost},
                     {2, 520, kLost}},
                    {"down h0 @100", "down h1 @110", "down h2 @120", "link down h0,h1,h2 @120",
                     "link up h0,h1,h2 120-320", "up h2 120-320", "down h2 @420",
                     "link down h0,h1,h2 @420"},
                    true},
        TrackerCase{"OnlyOneResetHost",
                    {false, false, false, true},
                    {{3, 100, kLost}, {3, 200, kLost}, {3, 300, 1}},
                    {"down h3 @100", "link down h3 @100", "link up h3 100-300", "up h3 100-300"},
                    false}),
    [](const ::testing::TestParamInfo<TrackerCase>& param) { return param.param.Name; });

// The reset-enabled set changes while hosts are down: the link follows it.
TEST(OutageTracker, SettingsSaveMovesTheLink) {
  OutageTracker tracker;
  std::vector<std::string> changes;
  tracker.AddListener([&](const OutageChange& change) { changes.push_back(Describe(change)); });
  HostIdentities hosts;
  hosts[0] = {"127.0.0.1", "h0", true};
  hosts[1] = {"127.0.0.2", "h1", false};
  tracker.HostsChanged(hosts);
  for (const Result& r : std::vector<Result>{{0, 100, kLost}, {0, 200, kLost}}) {
    tracker.ProbeResult(r.Host, r.Time, r.RoundTripMs);
  }
  tracker.ProbeResult(1, 250, 3);
  hosts[1].ResetEnabled = true;  // h1 answers: no more link outage
  tracker.HostsChanged(hosts);
  hosts[1].ResetEnabled = false;
  tracker.HostsChanged(hosts);
  EXPECT_EQ(changes, (std::vector<std::string>{"down h0 @100", "link down h0 @100",
                                               "link up h0 100-250", "link down h0 @250"}));
  EXPECT_TRUE(tracker.HostDown(0));
  EXPECT_FALSE(tracker.HostDown(1));
  EXPECT_EQ(tracker.LinkDownSince(), std::optional<WallMs>(250));
}

}  // namespace
}  // namespace pingard
