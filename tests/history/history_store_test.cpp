#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "history/history_reader.h"
#include "history/schema.h"
#include "history/sqlite_db.h"
#include "tests/core/test_support.h"
#include "tests/history/history_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard::history {
namespace {

using test::FastOptions;
using test::Hosts;
using test::OpenStore;
using test::QueryInt;
using test::QueryText;
using TempDir = pingard::test::ScopedTempCwd;

// Given as the round trip of a probe without an answer. The store keeps it as NULL, which is why
// the SQL below needs coalesce to show it.
constexpr int32_t kLost = -1;

// One thing the monitor tells the store.
struct Event {
  enum class Kind { Result, ResetStart, ResetEnd, Stop, Plan, Judge, Break, Degraded } What;
  int32_t Host = 0;  // Plan, Judge: the step; Break: the last hop's distance; Degraded: 1 on
  WallMs Time = 0;
  int32_t RoundTripMs = 0;         // Judge: ms to the link's return, -1: did not help
  std::string Text;                // Break: the last hop
  WallMs Since = 0;                // Degraded: when the stretch began
  std::vector<int32_t> Rows = {};  // Degraded: the rows degraded
};

Event R(int32_t host, WallMs time, int32_t roundTripMs) {
  return {Event::Kind::Result, host, time, roundTripMs, {}};
}
Event ResetAt(WallMs time) {
  return {Event::Kind::ResetStart, 0, time, 0, {}};
}
Event ResetDone(WallMs time, std::string text) {
  return {Event::Kind::ResetEnd, 0, time, 0, std::move(text)};
}
Event StopAt(WallMs time) {
  return {Event::Kind::Stop, 0, time, 0, {}};
}
Event PlanStep(WallMs time, int32_t step) {
  return {Event::Kind::Plan, step, time, 0, {}};
}
Event Helped(WallMs time, int32_t step, int32_t recoveryMs) {
  return {Event::Kind::Judge, step, time, recoveryMs, {}};
}
Event NotHelped(WallMs time, int32_t step) {
  return {Event::Kind::Judge, step, time, -1, {}};
}
Event BreakBeyond(WallMs time, std::string hop, int32_t ttl) {
  return {Event::Kind::Break, ttl, time, 0, std::move(hop)};
}

Event DegradedOn(WallMs time, WallMs since, std::vector<int32_t> rows) {
  return {Event::Kind::Degraded, 1, time, 0, {}, since, std::move(rows)};
}
Event DegradedOff(WallMs time, WallMs since) {
  return {Event::Kind::Degraded, 0, time, 0, {}, since, {}};
}

void Feed(HistoryStore& store, const std::vector<Event>& events) {
  for (const Event& e : events) {
    switch (e.What) {
      case Event::Kind::Result:
        store.ProbeResult(e.Host, e.Time, e.RoundTripMs);
        break;
      case Event::Kind::ResetStart:
        store.ResetStarted(e.Time);
        break;
      case Event::Kind::ResetEnd:
        store.ResetEnded(e.Time, e.Text == "Reset OK" ? ResetOutcome::Ok : ResetOutcome::StepFailed,
                         e.Text);
        break;
      case Event::Kind::Stop:
        store.Stopping(e.Time);
        break;
      case Event::Kind::Plan:
        store.ResetPlanned(e.Time, ResetPlan{e.Host, false});
        break;
      case Event::Kind::Judge:
        store.ResetJudged(e.Time, ResetJudgement{e.RoundTripMs < 0 ? RecoveryVerdict::NotHelped
                                                                   : RecoveryVerdict::Helped,
                                                 e.Host, std::max(e.RoundTripMs, 0)});
        break;
      case Event::Kind::Break:
        store.BreakLocated(e.Time,
                           BreakLocation{BreakLocation::Place::BeyondDevice, e.Text, e.Host});
        break;
      case Event::Kind::Degraded: {
        DegradedState state;
        state.Degraded = e.Host != 0;
        state.Since = e.Since;
        state.LossPercent = 35;
        state.MedianMs = 120;
        state.Hosts = e.Rows;
        store.DegradedChanged(e.Time, state);
        break;
      }
    }
  }
}

// "link 150-350 h0|h1 resets=1 Reset OK" (or "host ...", "degraded ..."); an
// open end is written "...".
// The last reset's step, its verdict and the break follow when known:
// "... Reset OK step=2 helped break=za zařízením, ...".
std::string Describe(const OutageRecord& outage) {
  std::string hosts;
  for (const std::string& name : outage.Hosts) hosts += (hosts.empty() ? "" : "|") + name;
  EXPECT_FALSE(outage.Link && outage.Degraded);
  return std::string(outage.Degraded ? "degraded "
                     : outage.Link   ? "link "
                                     : "host ") +
         std::to_string(outage.Start) + "-" + (outage.End ? std::to_string(*outage.End) : "...") +
         " " + hosts + " resets=" + std::to_string(outage.Resets) +
         (outage.LastReset.empty() ? "" : " " + outage.LastReset) +
         (outage.LastStep > 0 ? " step=" + std::to_string(outage.LastStep) : "") +
         (outage.LastVerdict ? std::string(" ") + RecoveryVerdictLabel(*outage.LastVerdict) : "") +
         (outage.BreakText.empty() ? "" : " break=" + outage.BreakText);
}

// Opens a new reader on each call, which also works while a store has the same directory open, and
// keeps the reader's order, so the expected lists test the sorting too.
std::vector<std::string> StoredOutages(const std::string& directory, WallMs since = 0) {
  std::string error;
  const auto reader = HistoryReader::Open(directory, error);
  EXPECT_TRUE(reader) << error;
  std::vector<std::string> outages;
  // EXPECT_TRUE does not leave the function, so this return keeps the loop from using a null
  // reader.
  if (!reader) return outages;
  for (const OutageRecord& outage : reader->Outages(since)) outages.push_back(Describe(outage));
  return outages;
}

// Batches every 20 ms; the clock stands early in 1970, so that nothing the
// tests write with small times is old enough to be folded or pruned.
// ---- outages as the store derives and keeps them ------------------------------------

struct OutageCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* Name;
  // Indexed by host row. Hosts with the flag set are the ones that make up the link: it counts as
  // down while all of them are down.
  std::array<bool, kHostCount> Reset;
  std::vector<Event> Events;
  std::vector<std::string> Outages;  // newest first
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const OutageCase& c, std::ostream* os) {
  *os << c.Name;
}

// Holds no state: each case gets its own directory and store.
class StoredOutageRules : public ::testing::TestWithParam<OutageCase> {};

// The same list is expected with the store open and after it is destroyed. Destroying it without
// Stopping must therefore leave an open outage open, as StillOpenWhileRunning shows.
TEST_P(StoredOutageRules, ReadBackNewestFirst) {
  const OutageCase& c = GetParam();
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(c.Reset[0], c.Reset[1], c.Reset[2], c.Reset[3]));
    Feed(*store, c.Events);
    // Commits the queue now, so that the reader's separate connection can see it without waiting
    // for the batch interval.
    store->Flush();
    EXPECT_EQ(StoredOutages(dir.Path()), c.Outages) << "while the store is open";
  }
  EXPECT_EQ(StoredOutages(dir.Path()), c.Outages) << "after it closed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredOutageRules,
    ::testing::Values(
        OutageCase{"SingleLossesAreNoOutage",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(0, 200, 4), R(1, 300, kLost), R(1, 400, 4)},
                   {}},
        OutageCase{"LinkWithItsResets",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(1, 150, kLost), R(0, 200, kLost), R(1, 250, kLost),
                    ResetAt(260), ResetDone(270, "Unable to reset, step 2"), ResetAt(280),
                    ResetDone(290, "Reset OK"), R(1, 350, 4), R(0, 400, 4)},
                   {"link 150-350 h0|h1 resets=2 Reset OK", "host 150-350 h1 resets=2 Reset OK",
                    "host 100-400 h0 resets=2 Reset OK"}},
        OutageCase{"ResetBeforeTheLinkWentDownCountsForTheHostOnly",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(0, 200, kLost), ResetAt(210), ResetDone(220, "Reset OK"),
                    R(1, 300, kLost), R(1, 400, kLost), R(0, 500, 1), R(1, 600, 1)},
                   {"link 300-500 h0|h1 resets=0", "host 300-600 h1 resets=0",
                    "host 100-500 h0 resets=1 Reset OK"}},
        OutageCase{"HostWithoutResetIsAHostOutageOnly",
                   {true, false, false, false},
                   {R(2, 100, kLost), R(2, 200, kLost), R(2, 300, 2)},
                   {"host 100-300 h2 resets=0"}},
        // Down together, noticed in another order: the link first, then the rows.
        OutageCase{"SameStartLinkFirstThenHostsByRow",
                   {true, true, true, false},
                   {R(2, 100, kLost), R(0, 100, kLost), R(1, 100, kLost), R(2, 200, kLost),
                    R(0, 200, kLost), R(1, 200, kLost), R(0, 300, 4), R(1, 300, 4), R(2, 300, 4)},
                   {"link 100-300 h0|h1|h2 resets=0", "host 100-300 h0 resets=0",
                    "host 100-300 h1 resets=0", "host 100-300 h2 resets=0"}},
        OutageCase{"StillOpenWhileRunning",
                   {true, false, false, false},
                   {R(0, 100, kLost), R(0, 200, kLost), ResetAt(300)},
                   {"link 100-... h0 resets=1", "host 100-... h0 resets=1"}},
        OutageCase{"StoppingClosesWhatIsOpen",
                   {true, false, false, false},
                   {R(0, 100, kLost), R(0, 200, kLost), StopAt(900)},
                   {"link 100-900 h0 resets=0", "host 100-900 h0 resets=0"}},
        // The recovery loop: the last session's step and verdict, and the
        // last break found during the link outage (kept with the link only).
        OutageCase{"LastSessionsStepAndVerdictAndTheLastBreak",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(1, 100, kLost), R(0, 200, kLost), R(1, 200, kLost),
                    BreakBeyond(210, "100.64.0.1", 3), PlanStep(210, 1), ResetAt(210),
                    ResetDone(220, "Reset OK"), NotHelped(300, 1),
                    BreakBeyond(310, "100.64.8.7", 4), PlanStep(310, 2), ResetAt(310),
                    ResetDone(320, "Reset OK"), Helped(400, 2, 80), R(0, 400, 1), R(1, 400, 1)},
                   {"link 100-400 h0|h1 resets=2 Reset OK step=2 helped "
                    "break=za zařízením, poslední odpovídající 100.64.8.7, krok 4",
                    "host 100-400 h0 resets=2 Reset OK step=2 helped",
                    "host 100-400 h1 resets=2 Reset OK step=2 helped"}},
        // A session under way has its step and no verdict yet; a failed one
        // is never judged.
        OutageCase{"RunningOrFailedSessionsHaveNoVerdict",
                   {true, false, false, false},
                   {R(0, 100, kLost), R(0, 200, kLost), PlanStep(210, 3), ResetAt(210),
                    ResetDone(220, "Unable to reset, step 2"), Helped(230, 3, 10), R(0, 300, 1),
                    R(0, 400, kLost), R(0, 500, kLost), PlanStep(510, 2), ResetAt(510)},
                   {"link 400-... h0 resets=1 step=2", "host 400-... h0 resets=1 step=2",
                    "link 100-300 h0 resets=1 Unable to reset, step 2 step=3",
                    "host 100-300 h0 resets=1 Unable to reset, step 2 step=3"}},
        // A break found while no link outage lasts is kept nowhere, and the
        // next link outage starts without one.
        OutageCase{
            "BreakOutsideALinkOutageIsNotKept",
            {true, false, false, false},
            {R(0, 100, kLost), R(0, 200, kLost), BreakBeyond(210, "100.64.0.1", 3), R(0, 300, 1),
             BreakBeyond(310, "100.64.0.2", 3), R(0, 400, kLost), R(0, 500, kLost), R(0, 600, 1)},
            {"link 400-600 h0 resets=0", "host 400-600 h0 resets=0",
             "link 100-300 h0 resets=0 break=za zařízením, poslední odpovídající "
             "100.64.0.1, krok 3",
             "host 100-300 h0 resets=0"}},
        // A degraded stretch from its start (Since, before it was told) to
        // the end event, with the hosts degraded at its start and the resets
        // started in it, the break found before one of them too.
        OutageCase{"DegradedStretchWithItsResets",
                   {true, true, false, false},
                   {R(0, 100, 300), R(1, 100, kLost), DegradedOn(400, 250, {0, 1}),
                    BreakBeyond(500, "100.64.0.1", 3), ResetAt(500), ResetDone(520, "Reset OK"),
                    R(0, 600, 280), R(1, 600, 250), DegradedOff(900, 250), ResetAt(950)},
                   {"degraded 250-900 h0|h1 resets=1 Reset OK break=za zařízením, poslední "
                    "odpovídající 100.64.0.1, krok 3"}},
        // The link goes down from degraded: the stretch ends while the link
        // outage (the same row -1) goes on, and each keeps its own end and
        // break.
        OutageCase{"DegradedEndsWhileTheLinkOutageGoesOn",
                   {true, true, false, false},
                   {DegradedOn(150, 50, {0, 1}), R(0, 200, kLost), R(1, 200, kLost),
                    R(0, 300, kLost), R(1, 300, kLost), DegradedOff(300, 50),
                    BreakBeyond(310, "100.64.8.7", 4), R(0, 400, 1), R(1, 400, 1)},
                   {"link 200-400 h0|h1 resets=0 break=za zařízením, poslední odpovídající "
                    "100.64.8.7, krok 4",
                    "host 200-400 h0 resets=0", "host 200-400 h1 resets=0",
                    "degraded 50-300 h0|h1 resets=0"}},
        // Starting together: the link's, then the degraded stretch, then the
        // hosts' by row, whichever was told first.
        OutageCase{"SameStartLinkThenDegradedThenHosts",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(1, 100, kLost), DegradedOn(150, 100, {1}), R(0, 200, kLost),
                    R(1, 200, kLost), R(0, 300, 1), R(1, 300, 1), DegradedOff(400, 100)},
                   {"link 100-300 h0|h1 resets=0", "degraded 100-400 h1 resets=0",
                    "host 100-300 h0 resets=0", "host 100-300 h1 resets=0"}},
        OutageCase{"StoppingClosesADegradedStretch",
                   {true, false, false, false},
                   {DegradedOn(200, 100, {0}), R(0, 300, 900), StopAt(900)},
                   {"degraded 100-900 h0 resets=0"}},
        OutageCase{"DegradedStillOpenWhileRunning",
                   {true, false, true, false},
                   {DegradedOn(200, 100, {0, 2}), ResetAt(300)},
                   {"degraded 100-... h0|h2 resets=1"}}),
    [](const ::testing::TestParamInfo<OutageCase>& param) { return param.param.Name; });

// The end decides, not the start: with a limit of 1000, 100-300 is left out and 900-1100 is kept.
// The outage of h3 shows that 0 is an ordinary start time. No host has its reset flag set, so no
// link outages mix in.
TEST(HistoryStore, SinceKeepsWhatStartedLaterOrWasStillOpen) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    Feed(*store, {R(0, 100, kLost), R(0, 200, kLost), R(0, 300, 1),      // ended before 1000
                  R(1, 900, kLost), R(1, 950, kLost), R(1, 1100, 1),     // spans 1000
                  R(2, 2000, kLost), R(2, 2100, kLost), R(3, 0, kLost),  // open
                  R(3, 50, kLost)});
  }
  // Read straight from the file, without opening a store again, since that would close the open
  // outages.
  EXPECT_EQ(StoredOutages(dir.Path(), 1000),
            (std::vector<std::string>{"host 2000-... h2 resets=0", "host 900-1100 h1 resets=0",
                                      "host 0-... h3 resets=0"}));
}

// A program that ended without stopping (killed, power cut) left outages and
// a reset session open: nothing was watched after its last result.
TEST(HistoryStore, ReopenClosesWhatWasLeftOpenAtTheLastResult) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(true, false, false, false));
    // The answer of h1 at 700 is the last result of any host, so it sets the closing time for h0
    // as well, although h0 was last heard of at 200.
    Feed(*store, {R(0, 100, kLost), R(0, 200, kLost), ResetAt(250), R(1, 700, 3)});
  }  // no Stopping
  EXPECT_EQ(StoredOutages(dir.Path()),
            (std::vector<std::string>{"link 100-... h0 resets=1", "host 100-... h0 resets=1"}));
  {
    // Opening alone does the closing; the checks below run before the new store is given any
    // event.
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    EXPECT_EQ(StoredOutages(dir.Path()),
              (std::vector<std::string>{"link 100-700 h0 resets=1", "host 100-700 h0 resets=1"}));
    EXPECT_EQ(QueryInt(dir.Path(), "SELECT end_ms FROM reset"), 700);
    // The new run starts its own outages.
    store->HostsChanged(Hosts(true, false, false, false));
    // h0 is still lost at 800, yet the earlier outage is not continued: the new store needs its
    // own two losses and starts at 800.
    Feed(*store, {R(0, 800, kLost), R(0, 900, kLost), R(0, 1000, 1)});
  }
  EXPECT_EQ(StoredOutages(dir.Path()),
            (std::vector<std::string>{"link 800-1000 h0 resets=0", "host 800-1000 h0 resets=0",
                                      "link 100-700 h0 resets=1", "host 100-700 h0 resets=1"}));
}

// Like an outage, a degraded stretch left open by a program that did not
// stop ends at the last result; the next run keeps its own.
TEST(HistoryStore, ReopenClosesADegradedStretchAtTheLastResult) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(true, true, false, false));
    Feed(*store, {DegradedOn(300, 100, {0, 1}), R(0, 400, 500), R(1, 700, 600)});
  }  // no Stopping
  EXPECT_EQ(StoredOutages(dir.Path()),
            (std::vector<std::string>{"degraded 100-... h0|h1 resets=0"}));
  EXPECT_EQ(QueryText(dir.Path(), "SELECT scope || ' ' || host FROM outage"), "degraded -1");
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    EXPECT_EQ(StoredOutages(dir.Path()),
              (std::vector<std::string>{"degraded 100-700 h0|h1 resets=0"}));
    store->HostsChanged(Hosts(true, true, false, false));
    Feed(*store, {DegradedOn(900, 800, {1}), DegradedOff(1000, 800)});
  }
  EXPECT_EQ(StoredOutages(dir.Path()),
            (std::vector<std::string>{"degraded 800-1000 h1 resets=0",
                                      "degraded 100-700 h0|h1 resets=0"}));
}

TEST(HistoryStore, KeepsResultsHostsAndResetSessions) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    HostIdentities hosts = Hosts(true, false, false, true);
    // A comma, double quotes and letters outside ASCII must come back unchanged.
    hosts[1].DisplayName = "Brána, \"hlavní\"";
    store->HostsChanged(hosts);
    Feed(*store, {R(0, 100, 12), R(1, 100, kLost), ResetAt(150), ResetDone(160, "Reset OK")});
  }
  // Joining a string with NULL gives NULL, which group_concat skips. Without coalesce the lost
  // probe would be missing from the text instead of failing the comparison.
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT group_concat(t || ':' || host || ':' || "
                      "coalesce(rtt, 'lost'), ' ') FROM result"),
            "100:0:12 100:1:lost");
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT group_concat(row || ':' || address || ':' || name || "
                      "':' || reset, ' ') FROM host"),
            "0:127.0.0.1:h0:1 1:127.0.0.2:Brána, \"hlavní\":0 2:127.0.0.3:h2:0 3:127.0.0.4:h3:1");
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT start_ms || '-' || end_ms || ' ' || outcome || ' ' || "
                      "text FROM reset"),
            "150-160 ok Reset OK");
  // WAL mode is stored in the file itself, so a new connection still reports it after the store
  // has closed.
  EXPECT_EQ(QueryText(dir.Path(), "PRAGMA journal_mode"), "wal");
}

// ---- the recovery loop's columns of the reset table ------------------------------------

struct ResetRowCase {
  const char* Name;
  std::vector<Event> Events;
  // Per session in the order started: start:outcome:step:verdict:recovery_ms, '-' for NULL.
  const char* Rows;
};

void PrintTo(const ResetRowCase& c, std::ostream* os) {
  *os << c.Name;
}

class ResetRows : public ::testing::TestWithParam<ResetRowCase> {};

// Each event in a batch of its own: a verdict finds its session in the file,
// whatever was committed before.
TEST_P(ResetRows, StepAndVerdictGoToTheirOwnSession) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(true, false, false, false));
    for (const Event& event : GetParam().Events) {
      Feed(*store, {event});
      store->Flush();
    }
  }
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT group_concat(start_ms || ':' || coalesce(outcome, '-') || ':' || "
                      "coalesce(step, '-') || ':' || coalesce(verdict, '-') || ':' || "
                      "coalesce(recovery_ms, '-'), ' ') FROM (SELECT * FROM reset ORDER BY id)"),
            GetParam().Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResetRows,
    ::testing::Values(
        ResetRowCase{
            "HelpedKeepsTheTimeToTheLinksReturn",
            {PlanStep(90, 1), ResetAt(100), ResetDone(200, "Reset OK"), Helped(92'200, 1, 92'000)},
            "100:ok:1:helped:92000"},
        ResetRowCase{
            "NotHelpedKeepsNoTime",
            {PlanStep(90, 2), ResetAt(100), ResetDone(200, "Reset OK"), NotHelped(180'200, 2)},
            "100:ok:2:not_helped:-"},
        ResetRowCase{
            "EachVerdictGoesToItsOwnSession",
            {PlanStep(90, 1), ResetAt(100), ResetDone(200, "Reset OK"), NotHelped(300, 1),
             PlanStep(390, 2), ResetAt(400), ResetDone(500, "Reset OK"), Helped(600, 2, 100)},
            "100:ok:1:not_helped:- 400:ok:2:helped:100"},
        // Another session started before the first was judged: the verdict
        // that comes then is still the first one's.
        ResetRowCase{"JudgedAfterTheNextSessionStarted",
                     {PlanStep(90, 1), ResetAt(100), ResetDone(200, "Reset OK"), PlanStep(290, 2),
                      ResetAt(300), NotHelped(300, 1), ResetDone(400, "Unable to reset, step 1")},
                     "100:ok:1:not_helped:- 300:step_failed:2:-:-"},
        ResetRowCase{"AFailedSessionIsNeverJudged",
                     {PlanStep(90, 2), ResetAt(100), ResetDone(200, "Unable to reset, step 1"),
                      Helped(300, 2, 100)},
                     "100:step_failed:2:-:-"},
        ResetRowCase{
            "ASessionIsJudgedOnce",
            {ResetAt(100), ResetDone(200, "Reset OK"), Helped(300, 1, 100), NotHelped(400, 1)},
            "100:ok:1:helped:100"},
        // Without a plan told the step stays unknown, unless a verdict names it.
        ResetRowCase{"WithoutAPlanTheStepIsThatOfTheVerdict",
                     {ResetAt(100), ResetDone(200, "Unable to reset, step 1"), ResetAt(300),
                      ResetDone(400, "Reset OK"), NotHelped(500, 3)},
                     "100:step_failed:-:-:- 300:ok:3:not_helped:-"},
        ResetRowCase{"APlanGoesWithTheNextSessionOnly",
                     {PlanStep(90, 2), ResetAt(100), ResetDone(200, "Unable to reset, step 1"),
                      ResetAt(300), ResetDone(400, "Unable to reset, step 1")},
                     "100:step_failed:2:-:- 300:step_failed:-:-:-"},
        // An end whose start never reached the file still has its step.
        ResetRowCase{"AnEndWithoutItsStartKeepsThePlannedStep",
                     {PlanStep(190, 3), ResetDone(200, "Reset OK"), Helped(250, 3, 50)},
                     "200:ok:3:helped:50"}),
    [](const ::testing::TestParamInfo<ResetRowCase>& param) { return param.param.Name; });

// ---- a history.db made before the recovery loop's columns ------------------------------

// The schema as the program wrote it before reset.step, verdict, recovery_ms
// and outage.break_text existed.
constexpr const char* kSchemaWithoutRecoveryColumns = R"sql(
CREATE TABLE IF NOT EXISTS host(
  row INTEGER PRIMARY KEY, address TEXT NOT NULL, name TEXT NOT NULL, reset INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS result(t INTEGER NOT NULL, host INTEGER NOT NULL, rtt INTEGER);
CREATE INDEX IF NOT EXISTS result_t ON result(t);
CREATE TABLE IF NOT EXISTS minute(
  m INTEGER NOT NULL, host INTEGER NOT NULL, probes INTEGER NOT NULL, lost INTEGER NOT NULL,
  min_ms INTEGER, sum_ms INTEGER NOT NULL, max_ms INTEGER,
  PRIMARY KEY(m, host)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS hour(
  h INTEGER NOT NULL, host INTEGER NOT NULL, probes INTEGER NOT NULL, lost INTEGER NOT NULL,
  min_ms INTEGER, sum_ms INTEGER NOT NULL, max_ms INTEGER,
  PRIMARY KEY(h, host)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS reset(
  id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER, outcome TEXT,
  text TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS reset_start ON reset(start_ms);
CREATE TABLE IF NOT EXISTS outage(
  id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER, scope TEXT NOT NULL,
  host INTEGER NOT NULL, names TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS outage_start ON outage(start_ms);
PRAGMA user_version=1;
PRAGMA journal_mode=WAL;
INSERT INTO host VALUES(0, '127.0.0.1', 'h0', 1), (1, '127.0.0.2', 'h1', 0),
  (2, '127.0.0.3', 'h2', 0), (3, '127.0.0.4', 'h3', 0);
INSERT INTO result VALUES(100, 0, NULL), (200, 0, NULL), (300, 0, 4);
INSERT INTO minute VALUES(0, 1, 60, 1, 2, 180, 5);
INSERT INTO hour VALUES(0, 2, 1800, 0, 1, 3600, 9);
INSERT INTO reset(start_ms, end_ms, outcome, text) VALUES(210, 220, 'ok', 'Reset OK');
INSERT INTO outage(start_ms, end_ms, scope, host, names) VALUES(100, 300, 'link', -1, 'h0'),
  (100, 300, 'host', 0, 'h0');
)sql";

std::string Columns(const std::string& directory, const std::string& table) {
  return QueryText(directory,
                   "SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "')");
}

// Everything the older file held is still there, read alike before and
// after the columns are added; what comes later fills them.
TEST(OlderHistory, GainsTheRecoveryColumnsAndKeepsEveryRow) {
  TempDir dir;
  {
    Database old;
    ASSERT_TRUE(old.Open(HistoryPath(dir.Path()), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(old.Exec(kSchemaWithoutRecoveryColumns)) << old.Error();
  }
  const std::vector<std::string> oldOutages = {"link 100-300 h0 resets=1 Reset OK",
                                               "host 100-300 h0 resets=1 Reset OK"};
  // --outages or the window before a watchdog of this version opened it.
  EXPECT_EQ(StoredOutages(dir.Path()), oldOutages);
  EXPECT_EQ(Columns(dir.Path(), "reset"), "id,start_ms,end_ms,outcome,text");

  const auto rows = [&] {
    return QueryText(dir.Path(),
                     "SELECT (SELECT count(*) FROM host) || ' ' || (SELECT count(*) FROM result) "
                     "|| ' ' || (SELECT count(*) FROM minute) || ' ' || (SELECT count(*) FROM "
                     "hour) || ' ' || (SELECT count(*) FROM reset) || ' ' || (SELECT count(*) "
                     "FROM outage)");
  };
  EXPECT_EQ(rows(), "4 3 1 1 1 2");
  for (int run = 0; run < 2; ++run) {  // the second open finds the columns there
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    EXPECT_EQ(Columns(dir.Path(), "reset"),
              "id,start_ms,end_ms,outcome,text,step,verdict,recovery_ms");
    EXPECT_EQ(Columns(dir.Path(), "outage"), "id,start_ms,end_ms,scope,host,names,break_text");
    EXPECT_EQ(QueryInt(dir.Path(), "PRAGMA user_version"), 1);
    store.reset();
    EXPECT_EQ(rows(), "4 3 1 1 1 2") << "run " << run;
  }
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT group_concat(m || ':' || host || ':' || probes || ':' || lost || ':' "
                      "|| sum_ms) FROM minute"),
            "0:1:60:1:180");
  EXPECT_EQ(StoredOutages(dir.Path()), oldOutages);
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(true, false, false, false));
    Feed(*store, {R(0, 1000, kLost), R(0, 1100, kLost), BreakBeyond(1110, "100.64.0.1", 3),
                  PlanStep(1110, 2), ResetAt(1110), ResetDone(1120, "Reset OK"),
                  Helped(1200, 2, 80), R(0, 1200, 1)});
  }
  EXPECT_EQ(
      StoredOutages(dir.Path()),
      (std::vector<std::string>{"link 1000-1200 h0 resets=1 Reset OK step=2 helped "
                                "break=za zařízením, poslední odpovídající 100.64.0.1, krok 3",
                                "host 1000-1200 h0 resets=1 Reset OK step=2 helped", oldOutages[0],
                                oldOutages[1]}));
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT group_concat(start_ms || ':' || text || ':' || coalesce(step, '-') "
                      "|| ':' || coalesce(verdict, '-'), ' ') FROM (SELECT * FROM reset ORDER BY "
                      "id)"),
            "210:Reset OK:-:- 1110:Reset OK:2:helped");
}

// Hosts probed without a pause give thousands of results a second: they are
// committed in batches of a few thousand, not held until the interval ends.
TEST(HistoryStore, LargeQueueIsCommittedBeforeTheIntervalEnds) {
  TempDir dir;
  StoreOptions options = FastOptions();
  options.BatchIntervalMs = 600'000;
  auto store = OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->HostsChanged(Hosts(true, true, true, true));
  for (int32_t n = 0; n < 10'000; ++n) store->ProbeResult(n % kHostCount, 100 + n, 1);
  std::optional<int64_t> stored;
  // At most one batch's worth may still wait.
  pingard::test::WaitUntil(
      [&] {
        stored = QueryInt(dir.Path(), "SELECT count(*) FROM result");
        return stored.value_or(0) >= 6000;
      },
      pingard::test::kPatientWaitMs, {}, 20);
  EXPECT_GE(stored.value_or(0), 6000) << "results waiting for the end of a 10-minute interval";
  store.reset();
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 10'000);
}

// ---- folding and retention ------------------------------------------------------------

constexpr WallMs kNow = 1'797'391'588'000;
constexpr WallMs kMinute = 60'000;
constexpr WallMs kHour = 60 * kMinute;
constexpr WallMs kDay = 24 * kHour;

// Ages are measured from kNow instead of the real time, so what is folded or dropped is the same
// on every run.
StoreOptions FixedClock(int32_t retentionDays) {
  StoreOptions options = FastOptions();
  options.RetentionDays = retentionDays;
  options.Clock = [] { return kNow; };
  return options;
}

// Five results a minute apart, starting at a whole minute: round trips 10,
// 20, lost, 30, 40.
std::vector<Event> FiveMinutes(int32_t host, WallMs start) {
  // The odd milliseconds place results inside their minute, up to its last millisecond with
  // 59,999. Together they give 5 probes, 1 lost, minimum 10, maximum 40 and a mean of (10 + 20 +
  // 30 + 40) / 4 = 25, the loss left out.
  return {R(host, start, 10), R(host, start + kMinute + 5, 20),
          R(host, start + 2 * kMinute + 7, kLost), R(host, start + 3 * kMinute, 30),
          R(host, start + 4 * kMinute + 59'999, 40)};
}

// Writes each bucket as start:probes/lost min/mean/max, with the start in minutes from kNow,
// negative for the past. Two hours before the current hour reads "-146:5/1 10.0/25.0/40.0". The
// expected values use the same division, so both sides round alike.
std::string Figures(const std::vector<LatencyBucket>& buckets) {
  std::string text;
  for (const LatencyBucket& b : buckets) {
    char line[160];
    std::snprintf(line, sizeof line, "%s%lld:%lld/%lld %.1f/%.1f/%.1f", text.empty() ? "" : " ",
                  static_cast<long long>((b.Start - kNow) / kMinute),
                  static_cast<long long>(b.Probes), static_cast<long long>(b.Lost), b.MinMs,
                  b.MeanMs, b.MaxMs);
    text += line;
  }
  return text;
}

TEST(HistoryStore, OldResultsFoldIntoMinutesThenHoursThenGo) {
  TempDir dir;
  // The integer division rounds down to a whole hour. Each group of five results then lies within
  // one hour and in five different minutes, which the row counts below depend on.
  const WallMs recent = kNow / kHour * kHour - 2 * kHour;     // raw, kept as it is
  const WallMs threeDays = kNow / kHour * kHour - 3 * kDay;   // minutes
  const WallMs fortyDays = kNow / kHour * kHour - 40 * kDay;  // hours
  const WallMs tooOld = kNow / kHour * kHour - 800 * kDay;    // gone after 731 days
  {
    auto store = OpenStore(dir.Path(), FixedClock(731));
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    for (const WallMs start : {tooOld, fortyDays, threeDays, recent}) {
      Feed(*store, FiveMinutes(1, start));
    }
    // An outage of 2 ms that ended 800 days ago. It belongs to host 2 so that the figures of host
    // 1 stay at five probes for each start.
    Feed(*store, {R(2, tooOld, kLost), R(2, tooOld + 1, kLost), R(2, tooOld + 2, 1)});
    // Maintain works on stored rows, so the queued results have to be in the file first.
    store->Flush();
    store->Maintain();
    store->Flush();
  }
  // Five raw rows from recent, five minute rows from threeDays and one hour row from fortyDays;
  // tooOld leaves nothing in these tables.
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 5);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM minute"), 5);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM hour"), 1);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM outage"), 0) << "the old outage is gone";

  std::string error;
  const auto reader = HistoryReader::Open(dir.Path(), error);
  ASSERT_TRUE(reader) << error;
  const auto figures = [&](WallMs from, WallMs bucket) {
    return Figures(reader->Latency(1, from, from + 10 * kMinute, bucket));
  };
  // Raw rows in minute buckets, and the same five minutes as one bucket.
  const long long r = (recent - kNow) / kMinute;
  // Builds five buckets with consecutive minute numbers. The minute with the lost probe still has
  // a bucket, with its latencies shown as zero.
  const std::string m = [&](long long first) {
    std::string t;
    const char* rows[] = {"1/0 10.0/10.0/10.0", "1/0 20.0/20.0/20.0", "1/1 0.0/0.0/0.0",
                          "1/0 30.0/30.0/30.0", "1/0 40.0/40.0/40.0"};
    for (int i = 0; i < 5; ++i) t += (i ? " " : "") + std::to_string(first + i) + ":" + rows[i];
    return t;
  }(r);
  EXPECT_EQ(figures(recent, kMinute), m);
  // The zeros of the lost minute must not pull the mean down: it stays 25, not 20.
  EXPECT_EQ(figures(recent, 10 * kMinute), std::to_string(r) + ":5/1 10.0/25.0/40.0");
  // Per-minute figures: the same numbers as the raw rows had.
  const long long d = (threeDays - kNow) / kMinute;
  EXPECT_EQ(figures(threeDays, 10 * kMinute), std::to_string(d) + ":5/1 10.0/25.0/40.0");
  // The end of the range is exclusive: the result of 30 ms at exactly three minutes is not in it.
  EXPECT_EQ(Figures(reader->Latency(1, threeDays + 2 * kMinute, threeDays + 3 * kMinute, kMinute)),
            std::to_string(d + 2) + ":1/1 0.0/0.0/0.0");
  // Hourly figures land in the bucket their hour starts in, whatever the bucket.
  const long long h = (fortyDays - kNow) / kMinute;
  EXPECT_EQ(figures(fortyDays, kMinute), std::to_string(h) + ":5/1 10.0/25.0/40.0");
  EXPECT_EQ(figures(tooOld, kMinute), "");
  // One query across all three kinds of rows, in day buckets.
  const auto all = reader->Latency(1, kNow - 50 * kDay, kNow, kDay);
  // One bucket each for fortyDays, threeDays and recent; days without results give none, and
  // tooOld lies before the 50 days asked for.
  ASSERT_EQ(all.size(), 3u);
  for (const LatencyBucket& b : all) EXPECT_EQ(b.Probes, 5);
  // Host 0 was never probed and gives no buckets, rather than empty ones.
  EXPECT_TRUE(reader->Latency(0, kNow - 50 * kDay, kNow, kDay).empty());
}

// A short retention keeps the minutes no longer than itself.
TEST(HistoryStore, ShortRetentionDropsMinutesAndOutagesBeyondIt) {
  TempDir dir;
  const WallMs fifteenDays = kNow / kHour * kHour - 15 * kDay;
  {
    auto store = OpenStore(dir.Path(), FixedClock(10));
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    Feed(*store, FiveMinutes(0, fifteenDays));
    // The outage of host 3 starts before the 10-day limit and ends within it, and the two resets
    // lie on either side of it.
    Feed(*store, {R(3, fifteenDays, kLost), R(3, fifteenDays + 1, kLost), R(3, kNow - kDay, 1),
                  ResetAt(fifteenDays), ResetDone(fifteenDays + 1, "Reset OK"),
                  ResetAt(kNow - kDay), ResetDone(kNow - kDay + 1, "Reset OK")});
    store->Flush();
    store->Maintain();
    store->Flush();
  }
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM minute"), 0);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM hour"), 0);
  // What remains is the answer of host 3 from a day ago; the five results of host 0 and the two
  // losses are fifteen days old.
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 1);
  // The outage ended a day ago: it is kept, the reset of fifteen days ago is not.
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM outage"), 1);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM reset"), 1);
}

// ---- files it cannot use ------------------------------------------------------------------

TEST(HistoryStore, FileThatIsNoDatabaseIsRefused) {
  TempDir dir;
  std::string garbage;
  // A fixed pattern, the same on every run. Its first byte is 0, while a SQLite file starts with
  // the letter S.
  for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 7919) % 251);
  pingard::test::WriteFile(dir.File(kFileName), garbage);
  std::string error;
  EXPECT_FALSE(HistoryStore::Open(dir.Path(), FastOptions(), error));
  EXPECT_EQ(error, "history " + dir.File(kFileName) + ": file is not a database");
  EXPECT_FALSE(HistoryReader::Open(dir.Path(), error));
  EXPECT_EQ(error, "history " + dir.File(kFileName) + ": file is not a database");
}

// The store does not create the directory, and its message ends with the system's own text for the
// error.
TEST(HistoryStore, MissingDirectoryIsRefused) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(HistoryStore::Open(dir.File("gone"), FastOptions(), error));
  EXPECT_EQ(error, "history " + dir.File("gone/history.db") + ": cannot write in " +
                       dir.File("gone") + ": No such file or directory");
}

// Runs check in a child process and returns what it wrote to the pipe (at
// most 4 KiB) once it has ended.
std::string InChild(const std::function<std::string()>& check) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  // The child works on a copy of the test's memory, and a changed user or mount namespace ends
  // with it. What comes back is the text in the pipe.
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    const std::string said = check();
    (void)!write(pipeEnds[1], said.data(), said.size());
    // _exit runs no destructors, so the child's copy of TempDir does not remove the directory the
    // parent is still using, and the child does not go on to run other tests.
    _exit(0);
  }
  // While the parent held its own write end open, read would never report the end of the data and
  // the loop would hang.
  close(pipeEnds[1]);
  std::string said;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    said.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return said;
}

// As root the permission bits stop nothing; a read-only bind mount in a
// mount namespace of a child process does.
TEST(HistoryStore, ReadOnlyDirectoryIsRefused) {
  for (const bool withFile : {false, true}) {
    TempDir dir;
    if (withFile) OpenStore(dir.Path()).reset();  // an existing history, closed cleanly
    const std::string said = InChild([&]() -> std::string {
      if (geteuid() == 0) {
        // The order matters. Making the mounts private keeps the later ones from spreading to the
        // parent's namespace, and the read-only flag needs a second call because a first bind
        // mount ignores it.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir.Path().c_str(), dir.Path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, dir.Path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr) != 0) {
          return "skip: no mount namespace here";
        }
      } else if (chmod(dir.Path().c_str(), 0555) != 0) {
        return "skip: chmod failed";
      }
      std::string error;
      auto store = HistoryStore::Open(dir.Path(), FastOptions(), error);
      return store ? "opened" : error;
    });
    // A chmod in the child changes the real directory, unlike its mounts, so the parent has to
    // make it writable again before it can be removed.
    chmod(dir.Path().c_str(), 0755);
    if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
    // The reason differs between the two cases and between root and other users, so the test fixes
    // just the prefix and that it is a single line.
    EXPECT_EQ(said.rfind("history " + dir.File(kFileName) + ": ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
  }
}

// --outages may run as a user who can read the history but not write in its
// directory (the -shm file cannot be made there).
TEST(HistoryStore, ReaderNeedsNoWriteAccess) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    Feed(*store, {R(0, 100, kLost), R(0, 200, kLost), R(0, 300, 1)});
  }
  ASSERT_EQ(chmod(dir.File(kFileName).c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  // The group is changed first, because after setuid the process may no longer do so. The parent
  // keeps its rights for the chmod afterwards.
  const std::string said = InChild([&]() -> std::string {
    // As root the permission bits stop nothing: read as nobody.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip: setuid";
    std::string error;
    const auto reader = HistoryReader::Open(dir.Path(), error);
    if (!reader) return error;
    std::string outages;
    for (const OutageRecord& outage : reader->Outages(0)) outages += Describe(outage);
    return outages;
  });
  chmod(dir.Path().c_str(), 0755);
  if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
  EXPECT_EQ(said, "host 100-300 h0 resets=0");
}

// A file another process holds at start-up does not cost the run its
// history: the store waits for it (queuing), opens it once it is free, and
// says both once.
TEST(HistoryStore, FileLockedByAnotherProcessIsOpenedOnceFree) {
  TempDir dir;
  OpenStore(dir.Path()).reset();
  int release[2], locked[2];
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(locked), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(release[1]);
    close(locked[0]);
    sqlite3* db = nullptr;
    sqlite3_open(HistoryPath(dir.Path()).c_str(), &db);
    const bool ok = sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO result VALUES(1, 0, 1);",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    (void)!write(locked[1], ok ? "y" : "n", 1);
    char c;
    (void)!read(release[0], &c, 1);  // until the parent closes its end
    _exit(0);
  }
  close(release[0]);
  close(locked[1]);
  char answer = 0;
  ASSERT_EQ(read(locked[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  test::SaidLines said;
  StoreOptions options = FastOptions();
  options.Notice = said.Listener();
  auto store = OpenStore(dir.Path(), options);
  ASSERT_TRUE(store) << "the history is off for the whole run";
  const std::string path = dir.File(kFileName);
  EXPECT_EQ(said.Copy(),
            std::vector<std::string>{"history " + path +
                                     ": in use by another process; trying again later"});
  store->HostsChanged(Hosts(false, false, false, false));
  for (WallMs t = 100; t < 110; ++t) store->ProbeResult(0, t, 1);
  store->Flush();  // tried, and still held
  close(release[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(locked[0]);
  // Once the other process has gone, the file opens with what was queued;
  // the other's transaction never happened.
  EXPECT_TRUE(pingard::test::WaitUntil(
      [&] { return QueryInt(dir.Path(), "SELECT count(*) FROM result") == 10; },
      pingard::test::kPatientWaitMs))
      << QueryInt(dir.Path(), "SELECT count(*) FROM result").value_or(-1) << " results";
  store->ProbeResult(0, 200, 1);
  store->Flush();
  store.reset();
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 11);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM host"), kHostCount);
  EXPECT_EQ(said.Copy(), (std::vector<std::string>{
                             "history " + path + ": in use by another process; trying again later",
                             "history " + path + ": writing again"}));
}

// A write that fails later is said once; the store goes on taking records.
TEST(HistoryStore, FailingWritesAreSaidOnceAndDropped) {
  TempDir dir;
  test::SaidLines said;
  StoreOptions options = FastOptions();
  options.Notice = said.Listener();
  auto store = OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->ProbeResult(0, 100, 1);
  store->Flush();
  {
    Database other;
    ASSERT_TRUE(other.Open(HistoryPath(dir.Path()), SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(other.Exec("DROP TABLE result"));
  }
  for (WallMs t = 200; t < 260; t += 10) {
    store->ProbeResult(0, t, 1);
    store->Flush();
  }
  // Once writing works again, that is said once too.
  {
    Database other;
    ASSERT_TRUE(other.Open(HistoryPath(dir.Path()), SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(
        other.Exec("CREATE TABLE result(t INTEGER NOT NULL, host INTEGER NOT NULL, rtt INTEGER)"));
  }
  for (WallMs t = 300; t < 360; t += 10) {
    store->ProbeResult(0, t, 1);
    store->Flush();
  }
  store.reset();
  EXPECT_EQ(said.Copy(),
            (std::vector<std::string>{
                "history " + dir.File(kFileName) +
                    ": no such table: result; the history misses what cannot be written",
                "history " + dir.File(kFileName) + ": writing again"}));
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 6);
}

}  // namespace
}  // namespace pingard::history
