// What the tray program decides, for both windows: the presenter with a fake
// window, on a controller started from a loopback watchdog.ini.
#include "ui/model/tray_presenter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/reset_guard.h"
#include "platform/main_dispatcher.h"
#include "platform/profile_file.h"
#include "tests/core/fake_session.h"
#include "tests/core/test_support.h"
#include "tests/ui_model/fake_tray_view.h"
#include "ui/model/message_texts.h"
#include "ui/model/tray_texts.h"

namespace pingard {
namespace {

using test::FakeTrayView;

// A session that counts the user's cancels (a real one then ends at its next wait).
class CancellableSession : public test::FakeSession {
 public:
  CancellableSession(test::SessionLog& log, Event& token, int& cancels)
      : FakeSession(log, token), cancels_(cancels) {}
  void Cancel() override { ++cancels_; }

 private:
  int& cancels_;
};

// 5.3.2026 14:03:07 one hour east of UTC.
constexpr WallMs kNow = 1772715787000;

CalendarTime Prague(WallMs time) {
  return OffsetLocalTime(time, 3600);
}

// Every host and the reset host on loopback; a ping interval that keeps the
// workers in their pause.
std::string LoopbackIni() {
  return test::CrLf({"[Constants]", "MaxTimeouts=1000", "PingInterval=60000", "[ResetHost]",
                     "Hostname=127.0.0.5", "[Host1]", "Hostname=127.0.0.1", "DisplayName=one",
                     "[Host2]", "Hostname=127.0.0.2", "DisplayName=two", "[Host3]",
                     "Hostname=127.0.0.3", "DisplayName=three", "[Host4]", "Hostname=127.0.0.4",
                     "DisplayName=four"});
}

class TrayPresenterTest : public testing::Test {
 protected:
  void SetUp() override { test::WriteFile(dir_.File("watchdog.ini"), LoopbackIni()); }

  void Make(Capabilities capabilities = Capabilities{true, true, true}) {
    presenter_ = std::make_unique<TrayPresenter>(
        view_, dispatcher_, test::LoopbackDefaults(),
        [this](const SessionContext& context) -> std::unique_ptr<IResetSession> {
          auto session =
              std::make_unique<CancellableSession>(log_, *context.ResetIdleEvent, cancels_);
          sessions_.push_back(session.get());
          sessionSteps_.push_back(context.Step);
          return session;
        },
        capabilities, &Prague);
  }

  void StartIt() {
    Make();
    ASSERT_EQ(presenter_->Start(), "");
  }

  MainController& Controller() { return presenter_->Controller(); }

  test::ScopedTempCwd dir_;
  FakeTrayView view_;
  LoopDispatcher dispatcher_;
  test::SessionLog log_;
  std::vector<test::FakeSession*> sessions_;
  std::vector<int32_t> sessionSteps_;  // the ladder step each session was made for
  int cancels_ = 0;
  std::unique_ptr<TrayPresenter> presenter_;  // last: goes first
};

struct CommandCase {
  TrayCommand Command;
  const char* Caption;
};

TEST_F(TrayPresenterTest, GivesEveryCommandItsCaptionAndOffersWhatTheBuildHas) {
  Make(Capabilities{false, false, false});
  const CommandCase cases[] = {
      {TrayCommand::ToggleWindow, "Skrýt/Zobrazit"},
      {TrayCommand::Settings, "Nastavení..."},
      {TrayCommand::About, "O programu..."},
      {TrayCommand::History, "Historie"},
      {TrayCommand::ResetNow, "Restartovat zařízení teď"},
      {TrayCommand::PauseResets, "Pozastavit restarty na 1 hodinu"},
      {TrayCommand::Exit, "Ukončit"},
      {TrayCommand::ResetNowStep2, "Restartovat zařízení teď (krok 2)"},
      {TrayCommand::ResetNowStep3, "Restartovat zařízení teď (krok 3)"},
      {TrayCommand::CancelReset, "Zrušit restart"},
  };
  static_assert(std::size(cases) == kTrayCommandCount);
  for (const CommandCase& c : cases) {
    EXPECT_EQ(view_.Of(c.Command).Caption, c.Caption);
    // A build without the history does not offer its window; there is no
    // session to cancel yet.
    EXPECT_EQ(view_.Of(c.Command).Enabled,
              c.Command != TrayCommand::History && c.Command != TrayCommand::CancelReset)
        << c.Caption;
    // The ladder's further steps come with the settings that name them.
    EXPECT_EQ(view_.Of(c.Command).Offered,
              c.Command != TrayCommand::ResetNowStep2 && c.Command != TrayCommand::ResetNowStep3)
        << c.Caption;
  }
  ASSERT_EQ(presenter_->Start(), "");
  presenter_->Run(TrayCommand::History);
  EXPECT_TRUE(view_.HistoryHosts.empty());
  EXPECT_EQ(view_.ToolTip,
            "Pingard\nZatím žádné výsledky\nZtráta za 10 min: zatím bez výsledků\n"
            "Poslední restart: zatím žádný");
}

TEST_F(TrayPresenterTest, AFailedStartShowsTheBoxAndTakesAwaySettingsAndRestartNow) {
  Make();
  Controller().StartSocketInterface = [] {
    throw std::runtime_error("Error loading Socket interface (ws2_32.dll)!");
  };
  EXPECT_EQ(presenter_->Start(), "Error loading Socket interface (ws2_32.dll)!");
  EXPECT_EQ(view_.Errors, std::vector<std::string>{"Error loading Socket interface (ws2_32.dll)!"});
  EXPECT_FALSE(view_.Of(TrayCommand::Settings).Enabled);
  for (TrayCommand reset :
       {TrayCommand::ResetNow, TrayCommand::ResetNowStep2, TrayCommand::ResetNowStep3}) {
    EXPECT_FALSE(view_.Of(reset).Enabled) << view_.Of(reset).Caption;
  }
  for (TrayCommand still : {TrayCommand::ToggleWindow, TrayCommand::About, TrayCommand::PauseResets,
                            TrayCommand::Exit}) {
    EXPECT_TRUE(view_.Of(still).Enabled) << view_.Of(still).Caption;
  }
  // Neither runs when asked for all the same (a menu opened before).
  presenter_->Run(TrayCommand::Settings);
  presenter_->Run(TrayCommand::ResetNow);
  EXPECT_EQ(view_.SettingsShown, 0);
  EXPECT_TRUE(view_.Questions.empty());
  EXPECT_EQ(log_.created, 0);
}

TEST_F(TrayPresenterTest, ThePauseLineStaysForTheWholePauseAndTheStatusComesBackAfter) {
  StartIt();
  int64_t clock = 5000000;  // both clocks of the guard rails
  Controller().Guard().SetClocks([&] { return clock; }, [&] { return clock; });
  Controller().Reporter().ShowCannotConnectTo("127.0.0.1");
  const std::string failed = "Unable to reset, cannot connect to 127.0.0.1";
  ASSERT_EQ(view_.Status, failed);
  const std::string tip = view_.ToolTip;

  presenter_->Run(TrayCommand::PauseResets);
  ASSERT_TRUE(Controller().ResetsPaused());
  EXPECT_EQ(view_.Timer, ResetGuard::kUserPauseMs);
  const std::string paused = ResetsPausedText(*Controller().ResetsPausedUntil(), &Prague);
  EXPECT_EQ(paused.rfind("Restarty pozastaveny do ", 0), 0u) << paused;
  EXPECT_EQ(view_.Status, paused);
  EXPECT_EQ(view_.ToolTip, tip + "\n" + paused);
  EXPECT_EQ(view_.Of(TrayCommand::PauseResets).Caption, "Obnovit restarty");

  // What the status operations write meanwhile waits for the pause's end.
  Controller().Reporter().ShowResetStarted();
  EXPECT_EQ(view_.Status, paused);
  EXPECT_EQ(presenter_->StatusLine(), paused);

  // The timer runs out before the pause has (the machine's clocks are the
  // guard's): nothing changes; then it has.
  clock += ResetGuard::kUserPauseMs - 1;
  presenter_->TimerElapsed();
  EXPECT_TRUE(Controller().ResetsPaused());
  EXPECT_EQ(view_.Status, paused);
  clock += 1;
  presenter_->TimerElapsed();
  EXPECT_FALSE(Controller().ResetsPaused());
  EXPECT_EQ(view_.Status, "Trying to reset...");
  EXPECT_EQ(view_.ToolTip.find("Restarty pozastaveny"), std::string::npos) << view_.ToolTip;
  EXPECT_EQ(view_.Of(TrayCommand::PauseResets).Caption, "Pozastavit restarty na 1 hodinu");
  EXPECT_FALSE(view_.Timer);

  // Resumed by hand: the timer stops and the last status text comes back.
  presenter_->Run(TrayCommand::PauseResets);
  EXPECT_TRUE(view_.Timer);
  presenter_->Run(TrayCommand::PauseResets);
  EXPECT_FALSE(Controller().ResetsPaused());
  EXPECT_FALSE(view_.Timer);
  EXPECT_EQ(view_.Status, "Trying to reset...");
}

enum class ESession { None, Running, StartsDuringTheQuestion };

struct ResetNowCase {
  const char* Name;
  bool Answer;
  ESession Session;
  std::vector<std::string> Questions;
  int Sessions;  // started by the command
  std::vector<std::string> Notices;
  std::vector<std::string> Notifications;
};

void PrintTo(const ResetNowCase& c, std::ostream* os) {
  *os << c.Name;
}

class ResetNowTest : public TrayPresenterTest, public testing::WithParamInterface<ResetNowCase> {};

TEST_P(ResetNowTest, AsksThenStartsOneSessionThatSaysTheUserAskedForIt) {
  const ResetNowCase& c = GetParam();
  StartIt();
  if (c.Session == ESession::Running) {
    ASSERT_TRUE(Controller().ResetNow());
  }
  if (c.Session == ESession::StartsDuringTheQuestion) {
    view_.OnBox = [&] {
      if (view_.Notices.empty()) Controller().ResetNow();
    };
  }
  view_.Notifications.clear();
  const int before = log_.created + (c.Session == ESession::StartsDuringTheQuestion ? 1 : 0);
  view_.ConfirmAnswer = c.Answer;

  const int created = log_.created;
  presenter_->Run(TrayCommand::ResetNow);
  // A session made now reports its start as a real one does.
  if (log_.created > created) Controller().Reporter().ShowResetStarted();

  EXPECT_EQ(view_.Questions, c.Questions);
  EXPECT_EQ(log_.created - before, c.Sessions);
  EXPECT_EQ(view_.Notices, c.Notices);
  EXPECT_EQ(Controller().ResetRunning(), c.Sessions == 1 || c.Session != ESession::None);
  // The notification's time of day is the start's, on the local clock.
  for (std::string& n : view_.Notifications) n = n.substr(0, n.rfind(" v ") + 3);
  EXPECT_EQ(view_.Notifications, c.Notifications);
}

const char* const kQuestion = "Zařízení 127.0.0.5 se restartuje. Pokračovat?";
const char* const kByUser = "Restartuji zařízení | Restart zařízení na přání uživatele začal v ";

INSTANTIATE_TEST_SUITE_P(
    Table, ResetNowTest,
    testing::Values(ResetNowCase{"Accepted", true, ESession::None, {kQuestion}, 1, {}, {kByUser}},
                    ResetNowCase{"Declined", false, ESession::None, {kQuestion}, 0, {}, {}},
                    ResetNowCase{"WhileASessionRunsSaysSoWithoutAsking",
                                 true,
                                 ESession::Running,
                                 {},
                                 0,
                                 {"Restart už probíhá."},
                                 {}},
                    ResetNowCase{
                        "ASessionStartedDuringTheQuestion",
                        true,
                        ESession::StartsDuringTheQuestion,
                        {kQuestion},
                        0,
                        {"Restart už probíhá."},
                        // The rule's (here the test's) session is not the user's.
                        {"Restartuji zařízení | Spojení neodpovídá, restart zařízení začal v "}}),
    [](const testing::TestParamInfo<ResetNowCase>& p) { return p.param.Name; });

// "Zrušit restart" is there while a session runs, whoever started it, and
// reaches the session; the session's end takes it away again.
TEST_F(TrayPresenterTest, CancelIsEnabledWhileASessionRunsAndReachesIt) {
  StartIt();
  presenter_->Run(TrayCommand::CancelReset);  // nothing runs: nothing to reach
  EXPECT_EQ(cancels_, 0);

  ASSERT_TRUE(Controller().ResetNow());  // the rule's, as far as the menu is concerned
  Controller().Reporter().ShowResetStarted();
  EXPECT_TRUE(view_.Of(TrayCommand::CancelReset).Enabled);
  EXPECT_TRUE(presenter_->Enabled(TrayCommand::CancelReset));
  presenter_->Run(TrayCommand::CancelReset);
  EXPECT_EQ(cancels_, 1);

  // The session ends at its next wait, says so and gives the token back.
  Controller().Reporter().ShowCancelled();
  sessions_.back()->End();
  EXPECT_FALSE(view_.Of(TrayCommand::CancelReset).Enabled);
  presenter_->Run(TrayCommand::CancelReset);
  EXPECT_EQ(cancels_, 1);
  EXPECT_NE(view_.ToolTip.find(", Unable to reset, cancelled"), std::string::npos) << view_.ToolTip;
  EXPECT_EQ(view_.Notifications.back(),
            "Restart zařízení se nezdařil | Unable to reset, cancelled | critical");

  // One the user started through the menu is cancelled the same way.
  presenter_->Run(TrayCommand::ResetNow);
  ASSERT_EQ(log_.created, 2);
  Controller().Reporter().ShowResetStarted();
  presenter_->Run(TrayCommand::CancelReset);
  EXPECT_EQ(cancels_, 2);
  Controller().Reporter().ShowResetOk();
  EXPECT_FALSE(view_.Of(TrayCommand::CancelReset).Enabled);
}

// With a ladder of one step (no [ResetStep2] or [ResetStep3]) the menus
// have no step items, and a step not offered does not start.
TEST_F(TrayPresenterTest, AOneStepLadderOffersNoStepItems) {
  StartIt();
  ASSERT_EQ(Controller().ResetSteps(), std::vector<int32_t>{1});
  for (TrayCommand step : {TrayCommand::ResetNowStep2, TrayCommand::ResetNowStep3}) {
    EXPECT_FALSE(view_.Of(step).Offered);
    EXPECT_FALSE(presenter_->Offered(step));
    presenter_->Run(step);
  }
  presenter_->ResetNow(3);
  EXPECT_TRUE(view_.Questions.empty());
  EXPECT_EQ(log_.created, 0);
}

// Each step of a longer ladder has its item, which asks naming that step's
// device and starts that step; the items follow a settings save.
TEST_F(TrayPresenterTest, ALongerLadderOffersItsStepsAndFollowsTheSettings) {
  test::WriteFile(dir_.File("watchdog.ini"),
                  LoopbackIni() + test::CrLf({"", "[ResetStep3]", "Method=command",
                                              "Command=/usr/local/bin/modem-cycle"}));
  StartIt();
  ASSERT_EQ(Controller().ResetSteps(), (std::vector<int32_t>{1, 3}));
  EXPECT_FALSE(view_.Of(TrayCommand::ResetNowStep2).Offered);
  EXPECT_TRUE(view_.Of(TrayCommand::ResetNowStep3).Offered);
  EXPECT_TRUE(view_.Of(TrayCommand::ResetNowStep3).Enabled);

  presenter_->Run(TrayCommand::ResetNowStep3);
  EXPECT_EQ(view_.Questions,
            std::vector<std::string>{
                "Zařízení se restartuje příkazem /usr/local/bin/modem-cycle. Pokračovat?"});
  ASSERT_EQ(log_.created, 1);
  EXPECT_EQ(sessionSteps_, std::vector<int32_t>{3});
  Controller().Reporter().ShowResetOk();
  sessions_.back()->End();

  // The dialog's save takes step 3 away and adds step 2.
  view_.OnBox = [&] {
    Settings changed = Controller().CurrentSettings();
    std::swap(changed.Steps[0], changed.Steps[1]);
    Controller().ApplySettings(changed);
  };
  presenter_->Run(TrayCommand::Settings);
  ASSERT_EQ(Controller().ResetSteps(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(view_.Of(TrayCommand::ResetNowStep2).Offered);
  EXPECT_FALSE(view_.Of(TrayCommand::ResetNowStep3).Offered);
}

// Where the trace found the break is in the tooltip for the rest of the link
// outage, and goes when the link is back.
TEST_F(TrayPresenterTest, TheToolTipSaysWhereTheBreakIsUntilTheLinkIsBack) {
  StartIt();
  const std::string line = "Přerušení za zařízením, poslední odpovídající 100.64.0.1, krok 3";
  WallMs t = kNow;
  for (int round = 0; round < 2; ++round) {
    for (int32_t host = 0; host < kHostCount; ++host)
      presenter_->Outages().ProbeResult(host, t, -1);
    t += 1000;
  }
  ASSERT_TRUE(presenter_->Outages().LinkDownSince());
  presenter_->TrayFacts().BreakLocated(
      t, BreakLocation{BreakLocation::Place::BeyondDevice, "100.64.0.1", 3});
  EXPECT_NE(view_.ToolTip.find(line), std::string::npos) << view_.ToolTip;
  for (int32_t host = 0; host < kHostCount; ++host) presenter_->Outages().ProbeResult(host, t, 5);
  ASSERT_FALSE(presenter_->Outages().LinkDownSince());
  EXPECT_EQ(view_.ToolTip.find("Přerušení"), std::string::npos) << view_.ToolTip;
}

// Each host's check is told to the window at start-up (a pinged host has
// no suffix), and again only when it changes; the Name cell stays the
// display name.
TEST_F(TrayPresenterTest, TellsTheWindowEachHostsCheckOnce) {
  StartIt();
  for (int32_t host = 0; host < kHostCount; ++host) {
    EXPECT_EQ(view_.Checks[static_cast<size_t>(host)],
              (HostCheckShown{"", "Kontrola: ping (ICMP)"}))
        << host;
    EXPECT_EQ(presenter_->ShownCheck(host), view_.Checks[static_cast<size_t>(host)]);
  }
  EXPECT_EQ(view_.CheckCalls, kHostCount);
  EXPECT_EQ(view_.Cells[0][0], "one");
  EXPECT_EQ(presenter_->ShownCheck(kHostCount), HostCheckShown{});

  view_.OnBox = [&] { Controller().ApplySettings(Controller().CurrentSettings()); };
  presenter_->Run(TrayCommand::Settings);
  EXPECT_EQ(view_.CheckCalls, kHostCount);
}

// While the link is degraded the tooltip says so, and the notification
// takes the link's slot in the window.
TEST_F(TrayPresenterTest, ADegradedLinkIsInTheToolTipAndNotified) {
  StartIt();
  const DegradedState degraded{true, kNow, 35, 120, {0, 1}};
  presenter_->TrayFacts().DegradedChanged(kNow, degraded);
  presenter_->Notifications().DegradedChanged(kNow, degraded);
  EXPECT_NE(view_.ToolTip.find("\nSpojení je zhoršené: ztráta 35 %\n"), std::string::npos)
      << view_.ToolTip;
  EXPECT_EQ(view_.Notifications,
            std::vector<std::string>{"Spojení je zhoršené: ztráta 35 % | one, two"});
  const DegradedState ended{false, kNow, 0, -1, {}};
  presenter_->TrayFacts().DegradedChanged(kNow + 65'000, ended);
  presenter_->Notifications().DegradedChanged(kNow + 65'000, ended);
  EXPECT_EQ(view_.ToolTip.find("zhoršené"), std::string::npos) << view_.ToolTip;
  EXPECT_EQ(view_.Notifications.back(), "Zhoršení skončilo po 1 min 5 s. | ");
}

// The checks of the file reach the window with what they ask; the degraded
// notification names the median where the file judges it.
TEST_F(TrayPresenterTest, TheFilesChecksReachTheWindowAndTheMedianItsNotification) {
  {
    TIniFile ini(dir_.File("watchdog.ini"));
    ini.WriteString("Host2", "Check", "tcp");
    ini.WriteString("Host2", "Port", "8080");
    ini.WriteString("Host3", "Check", "dns");
    ini.WriteString("Host4", "Check", "http");
    ini.WriteString("Host4", "Url", "http://127.0.0.4/");
    ini.WriteString("Degraded", "RttMs", "500");
  }
  StartIt();
  EXPECT_EQ(view_.Checks[0], (HostCheckShown{"", "Kontrola: ping (ICMP)"}));
  EXPECT_EQ(view_.Checks[1], (HostCheckShown{" (TCP)", "Kontrola: TCP, port 8080"}));
  EXPECT_EQ(view_.Checks[2], (HostCheckShown{" (DNS)", "Kontrola: DNS, dotaz ."}));
  EXPECT_EQ(view_.Checks[3], (HostCheckShown{" (HTTP)", "Kontrola: HTTP, http://127.0.0.4/"}));
  EXPECT_EQ(view_.Cells[1][0], "two");

  const DegradedState degraded{true, kNow, 35, 850, {0}};
  presenter_->TrayFacts().DegradedChanged(kNow, degraded);
  presenter_->Notifications().DegradedChanged(kNow, degraded);
  EXPECT_EQ(
      view_.Notifications,
      std::vector<std::string>{"Spojení je zhoršené: ztráta 35 %, medián odezvy 850 ms | one"});
  EXPECT_NE(view_.ToolTip.find("\nSpojení je zhoršené: ztráta 35 %, medián odezvy 850 ms\n"),
            std::string::npos)
      << view_.ToolTip;

  // A save that pings host 2 again and stops judging the median.
  view_.OnBox = [&] {
    Settings changed = Controller().CurrentSettings();
    changed.Hosts[1].Check = HostCheck::Icmp;
    changed.Degraded.RttMs = 0;
    Controller().ApplySettings(changed);
  };
  presenter_->Run(TrayCommand::Settings);
  EXPECT_EQ(view_.Checks[1], (HostCheckShown{"", "Kontrola: ping (ICMP)"}));
  EXPECT_NE(view_.ToolTip.find("\nSpojení je zhoršené: ztráta 35 %\n"), std::string::npos)
      << view_.ToolTip;
}

TEST(ResetNowQuestion, NamesTheDeviceOfTheStep) {
  Settings settings;
  settings.ResetHostName = "127.0.0.5";
  settings.Steps[0].Enabled = true;
  settings.Steps[0].HostName = "10.0.0.2";
  settings.Steps[0].Restart.Method = ResetMethod::Ssh;
  settings.Steps[1].Enabled = true;
  settings.Steps[1].Restart.Method = ResetMethod::Http;
  settings.Steps[1].Restart.Url = "http://admin:secret@plug.local:8080/relay?turn=cycle";
  EXPECT_EQ(ResetNowQuestion(settings), "Zařízení 127.0.0.5 se restartuje. Pokračovat?");
  EXPECT_EQ(ResetNowQuestion(settings, 1), "Zařízení 127.0.0.5 se restartuje. Pokračovat?");
  EXPECT_EQ(ResetNowQuestion(settings, 2), "Zařízení 10.0.0.2 se restartuje. Pokračovat?");
  EXPECT_EQ(ResetNowQuestion(settings, 3), "Zařízení plug.local se restartuje. Pokračovat?");
}

TEST_F(TrayPresenterTest, TheExitCommandDuringTheQuestionStartsNothing) {
  StartIt();
  view_.OnBox = [&] { presenter_->Run(TrayCommand::Exit); };
  presenter_->Run(TrayCommand::ResetNow);
  EXPECT_EQ(view_.Quits, 1);
  EXPECT_EQ(log_.created, 0);
  EXPECT_TRUE(Controller().Exiting());
}

TEST_F(TrayPresenterTest, KeepsTheCellsBytesTogglesTheWindowAndOpensTheWindows) {
  StartIt();
  // A display name from a Windows-1250 file goes back to the core unchanged.
  const std::string legacy =
      "P\xF8\xED"
      "bram";
  presenter_->SetHostText(1, HostColumn::Name, legacy);
  EXPECT_EQ(presenter_->HostText(1, HostColumn::Name), legacy);
  EXPECT_EQ(view_.Cells[1][0], legacy);
  presenter_->SetHostText(4, HostColumn::Name, "outside");
  EXPECT_EQ(presenter_->HostText(4, HostColumn::Name), "");
  presenter_->SetTrayImage(2);
  presenter_->SetTrayImage(3);
  EXPECT_EQ(presenter_->TrayImageIndex(), 2);
  EXPECT_EQ(view_.TrayImage, 2);

  presenter_->Run(TrayCommand::ToggleWindow);
  EXPECT_TRUE(view_.Visible);
  presenter_->Run(TrayCommand::ToggleWindow);
  EXPECT_FALSE(view_.Visible);

  presenter_->Run(TrayCommand::About);
  EXPECT_EQ(view_.AboutShown, 1);
  presenter_->Run(TrayCommand::History);
  ASSERT_EQ(view_.HistoryHosts.size(), 1u);
  EXPECT_EQ(view_.HistoryHosts[0][3].Address, "127.0.0.4");
  EXPECT_EQ(view_.HistoryHosts[0][3].DisplayName, "four");

  // Notifications follow the setting the dialog saved.
  view_.OnBox = [&] {
    Settings changed = Controller().CurrentSettings();
    changed.NotifyEnabled = false;
    Controller().ApplySettings(changed);
  };
  presenter_->Run(TrayCommand::Settings);
  EXPECT_EQ(view_.SettingsShown, 1);
  EXPECT_FALSE(presenter_->Notifications().Enabled());
}

TEST_F(TrayPresenterTest, TheToolTipKeepsToTheViewsLimitAndKeepsTheOutcome) {
  view_.Limit = 127;
  Make();
  Settings named;
  ASSERT_EQ(presenter_->Start(), "");
  named = Controller().CurrentSettings();
  named.Hosts[0].DisplayName = "Brána do internetu v kanceláři";
  named.Hosts[1].DisplayName = "Přístupový bod ve třídě 2.B";
  named.Hosts[2].DisplayName = "DNS poskytovatele";
  Controller().ApplySettings(named);
  for (int32_t host = 0; host < 3; ++host) presenter_->TrayFacts().ProbeResult(host, kNow, -1);
  Controller().Reporter().ShowCannotConnectTo("127.100.100.1");
  EXPECT_LE(Utf16Units(view_.ToolTip), 127u) << view_.ToolTip;
  EXPECT_NE(view_.ToolTip.find(", Unable to reset, cannot connect to 127.100.100.1"),
            std::string::npos)
      << view_.ToolTip;
  EXPECT_EQ(presenter_->ToolTip(), view_.ToolTip);
}

}  // namespace
}  // namespace pingard
