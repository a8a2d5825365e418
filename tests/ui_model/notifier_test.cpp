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

const std::string kDown = "Spojení vypadlo | Neodpovídá: gw, dns, quad9 (od 14:03:07). | critical";
const std::string kStarted =
    "Restartuji zařízení | Spojení neodpovídá, restart zařízení začal v 14:03:22.";
const std::string kOk = "Restart zařízení proběhl | Reset OK";
const std::string kUserStarted =
    "Restartuji zařízení | Restart zařízení na přání uživatele začal v 14:03:22.";
const std::string kUp = "Spojení je zpět | Výpadek skončil po 2 min 5 s.";
const std::string kWithdrawReset = "withdraw reset";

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
        NotifyCase{
            "AWholeOutageWithAReset",
            {Change(Host(OutageChange::Kind::HostDown, 0)), Change(LinkDown(kNow)),
             Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
             Change(LinkUp(kNow, kNow + 125'400)), Change(Host(OutageChange::Kind::HostUp, 0))},
            {kDown, kStarted, kOk, kUp, kWithdrawReset}},
        NotifyCase{"HostsAloneNotifyNothing",
                   {Change(Host(OutageChange::Kind::HostDown, 3)),
                    Change(Host(OutageChange::Kind::HostUp, 3))},
                   {}},
        NotifyCase{"RepeatedEventsNotifyOnce",
                   {Change(LinkDown(kNow)), Change(LinkDown(kNow)), Started(kNow + 15'000),
                    Started(kNow + 15'000), Ended(ResetOutcome::Ok, "Reset OK"),
                    Ended(ResetOutcome::Ok, "Reset OK"), Change(LinkUp(kNow, kNow + 125'400)),
                    Change(LinkUp(kNow, kNow + 125'400))},
                   {kDown, kStarted, kOk, kUp, kWithdrawReset}},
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
                    Ended(ResetOutcome::Ok, "Reset OK"), Change(LinkUp(kNow, kNow + 125'400))},
                   {kOk, kUp, kWithdrawReset}},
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
             kUp, kWithdrawReset}}),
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
}

}  // namespace
}  // namespace pingard
