#include "ui/model/notifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/model/local_time.h"

namespace pingard {
namespace {

// 5.3.2026 14:03:07 in Prague (UTC+1).
constexpr WallMs kNow = 1772715787000;

class RecordingSink : public INotificationSink {
 public:
  void Show(const Notification& n) override {
    Shown.push_back(n.Summary + " | " + n.Body + (n.Critical ? " | critical" : ""));
  }
  void Withdraw(NotificationSlot slot) override {
    Shown.push_back(slot == NotificationSlot::Link ? "withdraw link" : "withdraw reset");
  }
  std::vector<std::string> Shown;
};

OutageChange LinkDown(WallMs start, std::vector<int32_t> hosts = {0, 1, 2}) {
  return {OutageChange::Kind::LinkDown, -1, start, 0, std::move(hosts)};
}
OutageChange LinkUp(WallMs start, WallMs end) {
  return {OutageChange::Kind::LinkUp, -1, start, end, {0, 1, 2}};
}
OutageChange Host(OutageChange::Kind kind, int32_t host) {
  return {kind, host, kNow, 0, {host}};
}

using Step = std::function<void(Notifier&)>;

struct NotifyCase {
  const char* Name;
  std::vector<Step> Steps;
  std::vector<std::string> Expected;
};

void PrintTo(const NotifyCase& c, std::ostream* os) {
  *os << c.Name;
}

Step Change(OutageChange change) {
  return [change](Notifier& n) { n.OutageChanged(change); };
}
Step Started(WallMs t) {
  return [t](Notifier& n) { n.ResetStarted(t); };
}
Step Ended(ResetOutcome outcome, std::string text) {
  return [outcome, text](Notifier& n) { n.ResetEnded(kNow + 20'000, outcome, text); };
}
// "Restart now": the user asks, and the session starts (or does not).
Step UserAsked() {
  return [](Notifier& n) { n.UserAskedForReset(); };
}
Step UserRefused() {
  return [](Notifier& n) { n.UserResetRefused(); };
}
Step Enable(bool on) {
  return [on](Notifier& n) { n.SetEnabled(on); };
}
Step Planned(int32_t step, bool byUser = false) {
  return [step, byUser](Notifier& n) { n.ResetPlanned(kNow + 15'000, ResetPlan{step, byUser}); };
}
Step Located(BreakLocation::Place where, std::string lastHop, int32_t ttl) {
  return [where, lastHop, ttl](Notifier& n) {
    n.BreakLocated(kNow + 14'000, BreakLocation{where, lastHop, ttl});
  };
}
Step Judged(RecoveryVerdict verdict, int32_t step = 1, int64_t recoveryMs = 92'400) {
  return [verdict, step, recoveryMs](Notifier& n) {
    n.ResetJudged(kNow + 112'400, ResetJudgement{verdict, step, recoveryMs});
  };
}

// The link degraded at kNow: rows 0 and 1 of the three reset-enabled ones
// (row 2 down), 35 % lost, a median of 850 ms.
Step DegradedOn(int32_t medianMs = 850) {
  return [medianMs](Notifier& n) {
    n.DegradedChanged(kNow, DegradedState{true, kNow, 35, medianMs, {0, 1}});
  };
}
// Its end 5 min 3 s later (Since: when the stretch began).
Step DegradedOff() {
  return [](Notifier& n) {
    n.DegradedChanged(kNow + 303'000, DegradedState{false, kNow, 0, -1, {}});
  };
}
// [Degraded] RttMs above 0: the median is part of the judgement.
Step MedianJudged(bool judged) {
  return [judged](Notifier& n) { n.SetDegradedMedianShown(judged); };
}

const std::string kDown = "Spojení vypadlo | Neodpovídá: gw, dns, quad9 (od 14:03:07). | critical";
const std::string kStarted =
    "Restartuji zařízení | Spojení neodpovídá, restart zařízení začal v 14:03:22.";
const std::string kOk = "Restart zařízení proběhl | Reset OK";
const std::string kUserStarted =
    "Restartuji zařízení | Restart zařízení na přání uživatele začal v 14:03:22.";
const std::string kUp = "Spojení je zpět | Výpadek skončil po 2 min 5 s.";
const std::string kWithdrawReset = "withdraw reset";
const std::string kHelped =
    "Restart zařízení proběhl | Reset OK\nRestart pomohl, spojení je zpět po 1 min 32 s.";
const std::string kNotHelped = "Restart zařízení proběhl | Reset OK\nRestart nepomohl.";
const std::string kDegraded = "Spojení je zhoršené: ztráta 35 % | gw, dns";
const std::string kDegradedEnded = "Zhoršení skončilo po 5 min 3 s. | ";
const std::string kBeyond = "\nza zařízením, poslední odpovídající 100.64.0.1, krok 3";
constexpr auto kBeyondDevice = BreakLocation::Place::BeyondDevice;

class NotifierTest : public testing::TestWithParam<NotifyCase> {};

TEST_P(NotifierTest, NotifiesOncePerEvent) {
  RecordingSink sink;
  // Prague in March: one hour east of UTC.
  Notifier notifier(sink, [](WallMs t) { return TimeOfDayText(OffsetLocalTime(t, 3600)); });
  notifier.HostsChanged({{{"127.0.0.1", "gw", true},
                          {"127.0.0.2", "dns", true},
                          {"127.0.0.3", "quad9", true},
                          {"127.0.0.4", "", false}}});
  for (const Step& step : GetParam().Steps) step(notifier);
  EXPECT_EQ(sink.Shown, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotifierTest,
    testing::Values(
        NotifyCase{"AWholeOutageWithAReset",
                   {Change(Host(OutageChange::Kind::HostDown, 0)), Change(LinkDown(kNow)),
                    Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
                    Change(LinkUp(kNow, kNow + 125'400)), Judged(RecoveryVerdict::Helped),
                    Change(Host(OutageChange::Kind::HostUp, 0))},
                   // The session's notification waits for its verdict, which comes
                   // with the link's return, and stays: it is about that return.
                   {kDown, kStarted, kOk, kUp, kHelped}},
        NotifyCase{"HostsAloneNotifyNothing",
                   {Change(Host(OutageChange::Kind::HostDown, 3)),
                    Change(Host(OutageChange::Kind::HostUp, 3))},
                   {}},
        NotifyCase{"RepeatedEventsNotifyOnce",
                   {Change(LinkDown(kNow)), Change(LinkDown(kNow)), Started(kNow + 15'000),
                    Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
                    Ended(ResetOutcome::Ok, "Reset OK"), Change(LinkUp(kNow, kNow + 125'400)),
                    Change(LinkUp(kNow, kNow + 125'400)), Judged(RecoveryVerdict::Helped),
                    Judged(RecoveryVerdict::Helped)},
                   {kDown, kStarted, kOk, kUp, kHelped}},
        NotifyCase{"AFailedResetIsCritical",
                   {Started(kNow + 15'000), Ended(ResetOutcome::ConnectFailed,
                                                  "Unable to reset, cannot connect to 10.0.0.1")},
                   {kStarted,
                    "Restart zařízení se nezdařil | Unable to reset, cannot connect to "
                    "10.0.0.1 | critical"}},
        NotifyCase{"AHostWithoutANameGoesByItsAddress",
                   {Change(LinkDown(kNow, {3}))},
                   {"Spojení vypadlo | Neodpovídá: 127.0.0.4 (od 14:03:07). | critical"}},
        NotifyCase{"NothingWhileOff",
                   {Enable(false), Change(LinkDown(kNow)), Started(kNow + 15'000),
                    Ended(ResetOutcome::Ok, "Reset OK"), Change(LinkUp(kNow, kNow + 125'400))},
                   {}},
        // Switched on during an outage: its end is news, its start is not told late.
        NotifyCase{"SwitchedOnMidOutage",
                   {Enable(false), Change(LinkDown(kNow)), Started(kNow + 15'000), Enable(true),
                    Ended(ResetOutcome::Ok, "Reset OK"), Change(LinkUp(kNow, kNow + 125'400)),
                    Judged(RecoveryVerdict::Helped)},
                   {kOk, kUp, kHelped}},
        // A second outage is a new event.
        NotifyCase{"TwoOutages",
                   {Change(LinkDown(kNow)), Change(LinkUp(kNow, kNow + 125'400)),
                    Change(LinkDown(kNow)), Change(LinkUp(kNow, kNow + 125'400))},
                   {kDown, kUp, kDown, kUp}},
        // A restart the user asked for says so, not that the link is down.
        NotifyCase{"ARestartTheUserAskedFor",
                   {UserAsked(), Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
                    Started(kNow + 15'000)},
                   {kUserStarted, kOk, kStarted}},
        NotifyCase{"ARefusedRestartLeavesTheNextOneToTheRule",
                   {UserAsked(), UserRefused(), Started(kNow + 15'000)},
                   {kStarted}},
        // A failed session is critical while the link is down, and goes when it is back.
        NotifyCase{
            "NothingOfAnOutageStaysWhenTheLinkIsBack",
            {Change(LinkDown(kNow)), Started(kNow + 15'000),
             Ended(ResetOutcome::ConnectFailed, "Unable to reset, cannot connect to 10.0.0.1"),
             Change(LinkUp(kNow, kNow + 125'400))},
            {kDown, kStarted,
             "Restart zařízení se nezdařil | Unable to reset, cannot connect to "
             "10.0.0.1 | critical",
             kUp, kWithdrawReset}},
        // The verdict before the link's return (the order the two come in
        // is not the notifier's to choose): it stays all the same.
        NotifyCase{
            "AVerdictThatHelpedBeforeTheLinksReturnStays",
            {Change(LinkDown(kNow)), Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
             Judged(RecoveryVerdict::Helped), Change(LinkUp(kNow, kNow + 125'400))},
            {kDown, kStarted, kOk, kHelped, kUp}},
        // The restart storm: each session of the rule is one notification,
        // updated with its end and its verdict; all of it goes with the outage.
        NotifyCase{
            "ARestartThatDidNotHelpIsOneNotificationUntilTheLinkIsBack",
            {Change(LinkDown(kNow)), Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
             Judged(RecoveryVerdict::NotHelped), Change(LinkUp(kNow, kNow + 125'400))},
            {kDown, kStarted, kOk, kNotHelped, kUp, kWithdrawReset}},
        NotifyCase{
            "ALaterStepAndABreakBeyondTheDeviceAreNamedInEachOfTheSessionsNotifications",
            {Located(kBeyondDevice, "100.64.0.1", 3), Planned(2), Started(kNow + 15'000),
             Ended(ResetOutcome::Ok, "Reset OK"), Judged(RecoveryVerdict::NotHelped, 2)},
            {"Restartuji zařízení (krok 2) | Spojení neodpovídá, restart zařízení začal v "
             "14:03:22." +
                 kBeyond,
             "Restart zařízení (krok 2) proběhl | Reset OK" + kBeyond,
             "Restart zařízení (krok 2) proběhl | Reset OK\nRestart (krok 2) nepomohl." + kBeyond}},
        NotifyCase{"AHelpingLaterStepSaysSo",
                   {Planned(3), Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
                    Judged(RecoveryVerdict::Helped, 3, 5'000)},
                   {"Restartuji zařízení (krok 3) | Spojení neodpovídá, restart zařízení začal v "
                    "14:03:22.",
                    "Restart zařízení (krok 3) proběhl | Reset OK",
                    "Restart zařízení (krok 3) proběhl | Reset OK\nRestart (krok 3) pomohl, "
                    "spojení je zpět po 5 s."}},
        NotifyCase{
            "AFailedLaterStepIsCritical",
            {Planned(2), Started(kNow + 15'000),
             Ended(ResetOutcome::StepFailed, "Unable to reset, invalid response in step #2")},
            {"Restartuji zařízení (krok 2) | Spojení neodpovídá, restart zařízení začal v "
             "14:03:22.",
             "Restart zařízení (krok 2) se nezdařil | Unable to reset, invalid response "
             "in step #2 | critical"}},
        // Only a break beyond the device says that the restart may not help.
        NotifyCase{"ABreakAtTheDeviceAddsNoLine",
                   {Located(BreakLocation::Place::AtDevice, "127.0.0.5", 1), Planned(1),
                    Started(kNow + 15'000)},
                   {kStarted}},
        // The rule's trace found the break beyond the device and started
        // nothing; the user's restart after it had no trace of its own, and
        // the step after a plan does not stick to a session told without one.
        NotifyCase{
            "AUsersRestartDoesNotTakeTheRulesTrace",
            {Located(kBeyondDevice, "100.64.0.1", 3), Planned(1, true), Started(kNow + 15'000),
             Ended(ResetOutcome::Ok, "Reset OK"), Planned(2), Started(kNow + 15'000),
             Ended(ResetOutcome::Ok, "Reset OK"), Started(kNow + 15'000)},
            {kUserStarted, kOk,
             "Restartuji zařízení (krok 2) | Spojení neodpovídá, restart zařízení začal v "
             "14:03:22.",
             "Restart zařízení (krok 2) proběhl | Reset OK", kStarted}},
        // A verdict given when the next session was already planned is not
        // that session's news: its start replaces the end of the one before.
        NotifyCase{"AVerdictAfterTheNextSessionWasPlannedIsNotTold",
                   {Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"), Planned(1),
                    Judged(RecoveryVerdict::NotHelped), Started(kNow + 15'000),
                    Judged(RecoveryVerdict::NotHelped)},
                   {kStarted, kOk, kStarted}},
        NotifyCase{
            "AVerdictWithoutAReportedSessionIsNotTold",
            {Judged(RecoveryVerdict::Helped), Started(kNow + 15'000),
             Ended(ResetOutcome::ConnectFailed, "Unable to reset, cannot connect to 10.0.0.1"),
             Judged(RecoveryVerdict::Helped)},
            {kStarted,
             "Restart zařízení se nezdařil | Unable to reset, cannot connect to "
             "10.0.0.1 | critical"}},
        // A degraded link is told once, and so is its end; the median only
        // where it is judged and known.
        NotifyCase{"ADegradedLinkAndItsEnd",
                   {DegradedOn(), DegradedOn(), DegradedOff(), DegradedOff()},
                   {kDegraded, kDegradedEnded}},
        NotifyCase{"TheMedianIsNamedWhereItIsJudged",
                   {MedianJudged(true), DegradedOn(), DegradedOff(), DegradedOn(-1)},
                   {"Spojení je zhoršené: ztráta 35 %, medián odezvy 850 ms | gw, dns",
                    kDegradedEnded, kDegraded}},
        // The link goes down from degraded: its news replaces the degraded
        // one, and the degraded stretch's end (which the outage brings) is not told.
        NotifyCase{"ALinkDownFromDegradedTellsNoEnd",
                   {DegradedOn(), Change(LinkDown(kNow)), DegradedOff(),
                    Change(LinkUp(kNow, kNow + 125'400))},
                   {kDegraded, kDown, kUp}},
        // A lesser news does not hide the outage's.
        NotifyCase{"DegradedDuringALinkOutageIsNotTold",
                   {Change(LinkDown(kNow)), DegradedOn(), DegradedOff()},
                   {kDown}},
        NotifyCase{"DegradedAgainAfterAnOutageIsNewsAgain",
                   {DegradedOn(), Change(LinkDown(kNow)), Change(LinkUp(kNow, kNow + 125'400)),
                    DegradedOff(), DegradedOn(), DegradedOff()},
                   {kDegraded, kDown, kUp, kDegraded, kDegradedEnded}},
        // Switched on while degraded: the end is news, the start is not told late.
        NotifyCase{"SwitchedOnWhileDegraded",
                   {Enable(false), DegradedOn(), Enable(true), DegradedOff()},
                   {kDegradedEnded}},
        // The user's cancel is a failure like the others.
        NotifyCase{"ACancelledSessionFailed",
                   {Planned(1, true), Started(kNow + 15'000),
                    Ended(ResetOutcome::Cancelled, "Unable to reset, cancelled")},
                   {kUserStarted,
                    "Restart zařízení se nezdařil | Unable to reset, cancelled | critical"}}),
    [](const testing::TestParamInfo<NotifyCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace pingard

namespace pingard {
namespace {

// Each kind of notification has its slot: the link's return replaces the news
// of its loss; a session's end the news of its start.
TEST(NotificationSlotTest, LinkAndResetEachHaveOne) {
  EXPECT_EQ(SlotOf(Notification::Kind::LinkDown), NotificationSlot::Link);
  EXPECT_EQ(SlotOf(Notification::Kind::LinkUp), NotificationSlot::Link);
  EXPECT_EQ(SlotOf(Notification::Kind::ResetStarted), NotificationSlot::Reset);
  EXPECT_EQ(SlotOf(Notification::Kind::ResetEnded), NotificationSlot::Reset);
  EXPECT_EQ(SlotOf(Notification::Kind::ResetJudged), NotificationSlot::Reset);
  // A degraded link and its end are the link's news: an outage replaces them.
  EXPECT_EQ(SlotOf(Notification::Kind::Degraded), NotificationSlot::Link);
  EXPECT_EQ(SlotOf(Notification::Kind::DegradedEnded), NotificationSlot::Link);
}

}  // namespace
}  // namespace pingard
