// What the tooltip is made of, gathered from the monitor's events.
#include "ui/model/tray_facts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ui/model/duration_text.h"

namespace pingard {
namespace {

// 5.3.2026 13:03:07 UTC.
constexpr WallMs kNow = 1772715787000;

HostIdentities Hosts() {
  return {{{"127.0.0.1", "one", true},
           {"127.0.0.2", "two", true},
           {"127.0.0.3", "three", true},
           {"127.0.0.4", "four", false}}};
}

TEST(TrayStatusTest, FollowsTheLastResultOfEachHost) {
  int changes = 0;
  TrayStatus status([&] { ++changes; });
  status.HostsChanged(Hosts());
  EXPECT_FALSE(status.Facts().AnyResult);
  status.ProbeResult(0, kNow, -1);
  status.ProbeResult(3, kNow, -1);
  status.ProbeResult(1, kNow, 12);
  EXPECT_EQ(status.Facts().Silent, (std::vector<std::string>{"one", "four"}));
  status.ProbeResult(0, kNow + 1000, 9);
  EXPECT_EQ(status.Facts().Silent, (std::vector<std::string>{"four"}));
  EXPECT_EQ(changes, 5);

  // A renamed host keeps its state; a host with a new address starts afresh.
  HostIdentities hosts = Hosts();
  hosts[3].DisplayName = "AP";
  status.HostsChanged(hosts);
  EXPECT_EQ(status.Facts().Silent, (std::vector<std::string>{"AP"}));
  hosts[3].Address = "127.0.0.9";
  status.HostsChanged(hosts);
  EXPECT_TRUE(status.Facts().Silent.empty());
  status.ProbeResult(-1, kNow, -1);  // not a row: ignored
  status.ProbeResult(4, kNow, -1);
  EXPECT_TRUE(status.Facts().Silent.empty());
}

TEST(TrayStatusTest, CountsLossOverTheLastTenMinutesOnly) {
  TrayStatus status(nullptr);
  status.HostsChanged(Hosts());
  // Twenty minutes of one result a second: a loss every fourth in the first
  // ten minutes, every tenth in the last ten.
  const WallMs start = kNow - 20 * 60 * 1000;
  for (int s = 0; s < 20 * 60; ++s) {
    const bool early = s < 10 * 60;
    const bool lost = early ? s % 4 == 0 : s % 10 == 0;
    status.ProbeResult(s % 4, start + s * 1000 + 250, lost ? -1 : 10);
  }
  const TrayStatusFacts facts = status.Facts();
  EXPECT_EQ(facts.RecentProbes, 600);
  EXPECT_EQ(facts.RecentLost, 60);

  // Many results within one second are still all counted.
  for (int i = 0; i < 1000; ++i) status.ProbeResult(0, kNow + 500, i % 2 ? 5 : -1);
  EXPECT_EQ(status.Facts().RecentProbes, 1600 - 1);  // the oldest second left the window
}

TEST(TrayStatusTest, RemembersTheLastResetAndTheOneUnderWay) {
  TrayStatus status(nullptr);
  status.ResetStarted(kNow);
  EXPECT_EQ(status.Facts().ResetSince, kNow);
  status.ResetEnded(kNow + 5000, ResetOutcome::StepFailed,
                    "Unable to reset, invalid response in step #3");
  const TrayStatusFacts facts = status.Facts();
  EXPECT_FALSE(facts.ResetSince);
  EXPECT_EQ(facts.LastResetTime, kNow + 5000);
  EXPECT_EQ(facts.LastResetText, "Unable to reset, invalid response in step #3");
}

// The verdict belongs to the last session that ended "Reset OK"; one of a
// session before it (judged when the next one started) or after a failure
// changes nothing. The break's place lasts until the link is back.
TEST(TrayStatusTest, KeepsTheLastVerdictAndTheBreakOfThisOutage) {
  int changes = 0;
  TrayStatus status([&] { ++changes; });
  const ResetJudgement notHelped{RecoveryVerdict::NotHelped, 1, 0};
  const ResetJudgement helped{RecoveryVerdict::Helped, 2, 92'000};

  status.ResetStarted(kNow);
  status.ResetEnded(kNow + 5000, ResetOutcome::Ok, "Reset OK");
  EXPECT_FALSE(status.Facts().LastResetVerdict);
  status.ResetJudged(kNow + 60'000, notHelped);
  EXPECT_EQ(status.Facts().LastResetVerdict, RecoveryVerdict::NotHelped);
  status.ResetJudged(kNow + 61'000, helped);  // a second verdict of the same session
  EXPECT_EQ(status.Facts().LastResetVerdict, RecoveryVerdict::NotHelped);

  // The next session starts before the verdict of the one before comes.
  status.ResetEnded(kNow + 70'000, ResetOutcome::Ok, "Reset OK");
  EXPECT_FALSE(status.Facts().LastResetVerdict);
  status.ResetStarted(kNow + 80'000);
  status.ResetJudged(kNow + 80'000, notHelped);
  status.ResetEnded(kNow + 85'000, ResetOutcome::ConnectFailed,
                    "Unable to reset, cannot connect to 10.0.0.1");
  status.ResetJudged(kNow + 90'000, helped);
  EXPECT_FALSE(status.Facts().LastResetVerdict);

  const int before = changes;
  status.BreakLocated(kNow + 95'000,
                      BreakLocation{BreakLocation::Place::BeyondDevice, "100.64.0.1", 3});
  EXPECT_EQ(status.Facts().BreakText, "za zařízením, poslední odpovídající 100.64.0.1, krok 3");
  EXPECT_GT(changes, before);
  status.OutageChanged({OutageChange::Kind::HostUp, 0, kNow, kNow + 99'000, {0}});
  EXPECT_FALSE(status.Facts().BreakText.empty());
  status.OutageChanged({OutageChange::Kind::LinkUp, -1, kNow, kNow + 100'000, {0, 1, 2}});
  EXPECT_EQ(status.Facts().BreakText, "");

  // A trace while only some hosts were silent (no link outage to end): it
  // lasts while one is, and goes when all answer again.
  status.ProbeResult(0, kNow + 101'000, -1);
  status.ProbeResult(1, kNow + 101'000, -1);
  status.BreakLocated(kNow + 102'000,
                      BreakLocation{BreakLocation::Place::AtDevice, "127.0.0.5", 1});
  status.ProbeResult(0, kNow + 103'000, 4);
  EXPECT_EQ(status.Facts().BreakText, "u zařízení, poslední odpovídající 127.0.0.5, krok 1");
  status.ProbeResult(1, kNow + 104'000, 4);
  EXPECT_EQ(status.Facts().BreakText, "");
}

TEST(TrayStatusTest, FollowsThePauseOfRestarts) {
  int changes = 0;
  TrayStatus status([&] { ++changes; });
  status.SetResetsPausedUntil(kNow);
  EXPECT_EQ(status.Facts().PausedUntil, kNow);
  status.SetResetsPausedUntil(kNow);  // no change: nothing said
  status.SetResetsPausedUntil(std::nullopt);
  EXPECT_FALSE(status.Facts().PausedUntil);
  EXPECT_EQ(changes, 2);
}

struct DurationCase {
  int64_t Ms;
  const char* Text;
};

TEST(DurationTextTest, TwoLargestUnits) {
  const DurationCase cases[] = {
      {-5, "0 s"},
      {0, "0 s"},
      {999, "0 s"},
      {45'000, "45 s"},
      {60'000, "1 min"},
      {125'400, "2 min 5 s"},
      {3'600'000, "1 h"},
      {4'859'000, "1 h 20 min"},
      {86'400'000, "1 d"},
      {187'200'000, "2 d 4 h"},
      {90'061'000, "1 d 1 h"},
  };
  for (const DurationCase& c : cases) {
    EXPECT_EQ(PlainDurationText(c.Ms), c.Text) << c.Ms;
  }
}

// The degraded line's facts: the state while the link is degraded, none
// after its end, and whether the median is judged.
TEST(TrayStatusTest, FollowsTheDegradedLink) {
  int changes = 0;
  TrayStatus status([&] { ++changes; });
  status.HostsChanged(Hosts());
  EXPECT_FALSE(status.Facts().Degraded.has_value());
  const DegradedState degraded{true, kNow, 35, 120, {0, 2}};
  status.DegradedChanged(kNow, degraded);
  ASSERT_TRUE(status.Facts().Degraded.has_value());
  EXPECT_EQ(status.Facts().Degraded->LossPercent, 35);
  EXPECT_EQ(status.Facts().Degraded->MedianMs, 120);
  EXPECT_EQ(status.Facts().Degraded->Hosts, (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(status.Facts().DegradedMedianShown);
  status.SetDegradedMedianShown(true);
  EXPECT_TRUE(status.Facts().DegradedMedianShown);
  status.SetDegradedMedianShown(true);  // no change: no news
  status.DegradedChanged(kNow + 60'000, DegradedState{false, kNow, 0, -1, {}});
  EXPECT_FALSE(status.Facts().Degraded.has_value());
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace pingard
