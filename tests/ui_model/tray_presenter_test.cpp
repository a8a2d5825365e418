// What the tray program decides, for both windows: the presenter with a fake
// window, on a controller started from a loopback watchdog.ini.
#include "ui/model/tray_presenter.h"

#include <gtest/gtest.h>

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
#include "ui/model/tray_texts.h"

namespace pingard {
namespace {

using test::FakeTrayView;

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
          auto session = std::make_unique<test::FakeSession>(log_, *context.ResetIdleEvent);
          sessions_.push_back(session.get());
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
  };
  for (const CommandCase& c : cases) {
    EXPECT_EQ(view_.Of(c.Command).Caption, c.Caption);
    // A build without the history does not offer its window.
    EXPECT_EQ(view_.Of(c.Command).Enabled, c.Command != TrayCommand::History) << c.Caption;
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
  EXPECT_FALSE(view_.Of(TrayCommand::ResetNow).Enabled);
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
