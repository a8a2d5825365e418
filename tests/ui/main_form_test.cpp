#include "ui/main_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "core/url_parts.h"
#include "platform/profile_file.h"
#include "tests/core/controller_internals.h"
#include "tests/core/fake_session.h"
#include "tests/core/grid_cells.h"
#include "tests/ui/fake_history.h"
#include "tests/ui/ui_test_support.h"
#include "ui/exit_signals.h"
#include "ui/settings_form.h"

namespace pingard {
namespace {

using test::FakeBoxes;
using test::IconImage;
using test::LoopbackIni;
using test::ReadFile;
using test::TempWorkDir;
using test::WaitRunningEvents;
using test::WriteFile;

constexpr int kIdle = 60000;  // a ping interval that keeps the workers in their pause
constexpr int kBusy = 20;     // one that keeps results coming

class MainFormTest : public testing::Test {
 protected:
  void TearDown() override { form_.reset(); }

  // boxes: the recording fake unless a test needs the real boxes.
  void StartForm(int pingInterval, const Edition& edition = Edition104(),
                 IMessageBoxes* boxes = nullptr) {
    WriteFile(dir_.File("watchdog.ini"), LoopbackIni(pingInterval, 1000));
    form_ = std::make_unique<TMainForm>(edition, ResetSessionFactory{}, boxes ? *boxes : boxes_);
    ASSERT_EQ(form_->Start(), "");
  }

  // Runs the program's event loop until the window is closed for good, with
  // `trigger` as the first thing the loop does. False if it did not end.
  bool RunUntilClosed(const std::function<void()>& trigger) {
    QTimer::singleShot(0, form_.get(), trigger);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    const int result = QApplication::exec();
    guard.stop();
    return result == 0 && form_->Closed();
  }

  QAction* Action(const char* name) { return form_->findChild<QAction*>(QLatin1String(name)); }

  MainController& Controller() { return form_->Controller(); }

  TempWorkDir dir_;
  FakeBoxes boxes_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, StartsHiddenWithTheTrayIconAtImageZero) {
  StartForm(kIdle);
  EXPECT_FALSE(form_->isVisible());
  ASSERT_NE(form_->CoolTrayIcon1(), nullptr);
  EXPECT_TRUE(form_->CoolTrayIcon1()->isVisible());
  EXPECT_EQ(form_->TrayImageIndex(), 0);
  const QImage image0 = IconImage(form_->ImageList1()[0]);
  EXPECT_EQ(IconImage(form_->CoolTrayIcon1()->icon()), image0);
  EXPECT_EQ(IconImage(QApplication::windowIcon()), image0);
  EXPECT_EQ(IconImage(ProgramIcon()), image0);
  EXPECT_EQ(form_->CoolTrayIcon1()->toolTip().toStdString(),
            "Pingard\nZatím žádné výsledky\nZtráta za 10 min: zatím bez výsledků\n"
            "Poslední restart: zatím žádný");
  EXPECT_EQ(form_->windowTitle().toStdString(), "Kelvra Pingard");
  EXPECT_TRUE(form_->statusBar()->currentMessage().isEmpty());
  EXPECT_EQ(form_->HostText(2, HostColumn::Name), "three");
  EXPECT_EQ(form_->HostText(3, HostColumn::Loss), "-");
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
}

TEST_F(MainFormTest, TheThreeTrayImagesDiffer) {
  StartForm(kIdle);
  const auto& images = form_->ImageList1();
  EXPECT_NE(IconImage(images[0]), IconImage(images[1]));
  EXPECT_NE(IconImage(images[1]), IconImage(images[2]));
  EXPECT_NE(IconImage(images[0]), IconImage(images[2]));
  for (const QIcon& icon : images) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(48, 48)));
  }
}

struct EditionCase {
  const char* Name;
  Edition (*Make)();
  int ClientHeight;
  bool Banner;
};

void PrintTo(const EditionCase& c, std::ostream* os) {
  *os << c.Name;
}

class EditionLayoutTest : public MainFormTest, public testing::WithParamInterface<EditionCase> {};

TEST_P(EditionLayoutTest, ClientAreaGridBannerAndStatusBar) {
  const EditionCase& c = GetParam();
  StartForm(kIdle, c.Make());
  form_->ShowMainWindow();
  ASSERT_TRUE(WaitRunningEvents([&] { return form_->isVisible(); }));

  const QRect client = form_->centralWidget()->geometry();
  const QRect status = form_->statusBar()->geometry();
  EXPECT_EQ(client.width(), 268);
  EXPECT_EQ(status.top() - client.top(), c.ClientHeight - 19);
  EXPECT_EQ(status.height(), 19);
  EXPECT_EQ(status.bottom() - client.top() + 1, c.ClientHeight);
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());  // fixed size

  // The grid is at the same place in both editions.
  const auto geometry = [&](const char* name) {
    return form_->findChild<QWidget*>(QLatin1String(name))->geometry();
  };
  EXPECT_EQ(geometry("P1"), QRect(129, 32, 40, 13));
  EXPECT_EQ(geometry("A2"), QRect(178, 56, 40, 13));
  EXPECT_EQ(geometry("PL4"), QRect(230, 104, 32, 13));
  EXPECT_EQ(geometry("Host3").topLeft(), QPoint(6, 80));

  QWidget* banner = form_->findChild<QWidget*>(QStringLiteral("Image1"));
  EXPECT_EQ(banner != nullptr, c.Banner);
  if (banner) {
    EXPECT_EQ(banner->geometry(), QRect(0, 128, 268, 69));
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionLayoutTest,
                         testing::Values(EditionCase{"Edition104", &Edition104, 216, true},
                                         EditionCase{"Edition10", &Edition10, 141, false}),
                         [](const testing::TestParamInfo<EditionCase>& p) { return p.param.Name; });

TEST_F(MainFormTest, MenusHoldTheirItemsInOrder) {
  StartForm(kIdle);
  const auto captions = [](const QMenu* menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu->actions()) {
      // The ladder's further steps are left out of a one-step ladder's menus.
      if (!action->isVisible()) continue;
      texts.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    }
    return texts;
  };
  const QList<QAction*> top = form_->menuBar()->actions();
  ASSERT_EQ(top.size(), 1);
  EXPECT_EQ(top[0]->text().toStdString(), "Kelvra");
  EXPECT_EQ(captions(top[0]->menu()),
            (std::vector<std::string>{
                "Nastavení...", "O programu...", "Historie", "Restartovat zařízení teď",
                "Zrušit restart", "Pozastavit restarty na 1 hodinu", "---", "Skrýt", "Ukončit"}));
  ASSERT_NE(form_->CoolTrayIcon1()->contextMenu(), nullptr);
  EXPECT_EQ(
      captions(form_->CoolTrayIcon1()->contextMenu()),
      (std::vector<std::string>{"Skrýt/Zobrazit", "Historie", "Restartovat zařízení teď",
                                "Zrušit restart", "Pozastavit restarty na 1 hodinu", "Ukončit"}));
  // The step items are there to be offered, each after "restart now".
  for (const char* name :
       {"ResetNowStep2_1", "ResetNowStep3_1", "ResetNowStep2_2", "ResetNowStep3_2"}) {
    ASSERT_NE(Action(name), nullptr) << name;
    EXPECT_FALSE(Action(name)->isVisible()) << name;
  }
  EXPECT_EQ(Action("ResetNowStep3_2")->text().toStdString(), "Restartovat zařízení teď (krok 3)");
}

// "Zrušit restart" in both menus: enabled only while a session runs, and its
// click reaches the session.
class CancelResetTest : public MainFormTest {
 protected:
  struct CancelCounting : test::FakeSession {
    CancelCounting(test::SessionLog& log, Event& token, int& cancels)
        : FakeSession(log, token), Cancels(cancels) {}
    void Cancel() override { ++Cancels; }
    int& Cancels;
  };
  // Outlive the window, which frees its session in TearDown.
  test::SessionLog log_;
  int cancels_ = 0;
};

TEST_F(CancelResetTest, IsEnabledInBothMenusWhileASessionRunsAndReachesIt) {
  test::SessionLog& log = log_;
  int& cancels = cancels_;
  WriteFile(dir_.File("watchdog.ini"), LoopbackIni(kIdle, 1000));
  form_ = std::make_unique<TMainForm>(
      Edition104(),
      [&](const SessionContext& context) -> std::unique_ptr<IResetSession> {
        return std::make_unique<CancelCounting>(log, *context.ResetIdleEvent, cancels);
      },
      boxes_);
  ASSERT_EQ(form_->Start(), "");
  const auto enabled = [&] {
    return std::make_pair(Action("CancelReset1")->isEnabled(), Action("CancelReset2")->isEnabled());
  };
  EXPECT_EQ(Action("CancelReset2")->text().toStdString(), "Zrušit restart");
  EXPECT_EQ(enabled(), std::make_pair(false, false));

  Action("ResetNow2")->trigger();  // asked and answered "Ano"
  ASSERT_EQ(log.created, 1);
  Controller().Reporter().ShowResetStarted();
  EXPECT_EQ(enabled(), std::make_pair(true, true));
  Action("CancelReset2")->trigger();
  EXPECT_EQ(cancels, 1);
  Action("CancelReset1")->trigger();
  EXPECT_EQ(cancels, 2);

  Controller().Reporter().ShowCancelled();
  EXPECT_EQ(enabled(), std::make_pair(false, false));
  EXPECT_EQ(form_->statusBar()->currentMessage().toStdString(), "Unable to reset, cancelled");
  EXPECT_NE(form_->TrayToolTip().toStdString().find(", Unable to reset, cancelled"),
            std::string::npos);
}

TEST_F(MainFormTest, TheTrayToolTipFollowsResultsAndResets) {
  StartForm(kIdle);
  Controller().HandleResult(0, 5);
  Controller().HandleResult(1, -1);
  const auto toolTip = [&] { return form_->CoolTrayIcon1()->toolTip().toStdString(); };
  EXPECT_EQ(toolTip(),
            "Pingard\nNeodpovídá: two\nZtráta za 10 min: 50 %\nPoslední restart: zatím žádný");
  Controller().Reporter().ShowResetStarted();
  EXPECT_NE(toolTip().find("\nRestart probíhá od "), std::string::npos) << toolTip();
  Controller().Reporter().ShowResetOk();
  EXPECT_NE(toolTip().find(", Reset OK"), std::string::npos) << toolTip();
  Controller().HandleResult(1, 7);
  EXPECT_EQ(toolTip().rfind("Pingard\nVšechny adresy odpovídají\n", 0), 0u) << toolTip();
}

TEST_F(MainFormTest, PausingRestartsShowsInTheMenusTheStatusLineAndTheToolTip) {
  StartForm(kIdle);
  int64_t clock = 5000000;  // both clocks of the guard rails
  Controller().Guard().SetClocks([&] { return clock; }, [&] { return clock; });
  Controller().Reporter().ShowCannotConnectTo("127.0.0.1");
  const auto status = [&] { return form_->statusBar()->currentMessage().toStdString(); };
  const auto toolTip = [&] { return form_->CoolTrayIcon1()->toolTip().toStdString(); };
  const auto captions = [&] {
    return Action("PauseResets1")->text().toStdString() + " | " +
           Action("PauseResets2")->text().toStdString();
  };
  const std::string failed = "Unable to reset, cannot connect to 127.0.0.1";
  ASSERT_EQ(status(), failed);
  const std::string tip = toolTip();
  EXPECT_EQ(captions(), "Pozastavit restarty na 1 hodinu | Pozastavit restarty na 1 hodinu");

  const auto pausedText = [&] {
    const std::optional<WallMs> until = Controller().ResetsPausedUntil();
    if (!until) return std::string("not paused");
    return "Restarty pozastaveny do " +
           QDateTime::fromMSecsSinceEpoch(*until).toString(QStringLiteral("H:mm")).toStdString();
  };
  const int64_t before = QDateTime::currentMSecsSinceEpoch();
  Action("PauseResets2")->trigger();  // the tray's item
  ASSERT_TRUE(Controller().ResetsPaused());
  EXPECT_GE(*Controller().ResetsPausedUntil(), before + 3600 * 1000);
  EXPECT_LE(*Controller().ResetsPausedUntil(), QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
  EXPECT_EQ(status(), pausedText());
  EXPECT_EQ(toolTip(), tip + "\n" + pausedText());
  EXPECT_EQ(captions(), "Obnovit restarty | Obnovit restarty");

  Action("PauseResets1")->trigger();  // the window's item resumes
  EXPECT_FALSE(Controller().ResetsPaused());
  EXPECT_EQ(status(), failed);
  EXPECT_EQ(toolTip(), tip);
  EXPECT_EQ(captions(), "Pozastavit restarty na 1 hodinu | Pozastavit restarty na 1 hodinu");

  // A status operation during a pause waits for its end, an hour later,
  // which the next result notices; the pause's line stays until then.
  Action("PauseResets2")->trigger();
  ASSERT_TRUE(Controller().ResetsPaused());
  Controller().Reporter().ShowResetStarted();
  EXPECT_EQ(status(), pausedText());
  EXPECT_NE(toolTip().find("\n" + pausedText()), std::string::npos) << toolTip();
  clock += 3600 * 1000 - 1;
  Controller().HandleResult(0, 5);
  EXPECT_TRUE(Controller().ResetsPaused());
  clock += 1;
  Controller().HandleResult(0, 5);
  EXPECT_FALSE(Controller().ResetsPaused());
  EXPECT_EQ(status(), "Trying to reset...");
  EXPECT_EQ(toolTip().find("Restarty pozastaveny"), std::string::npos) << toolTip();
  EXPECT_EQ(captions(), "Pozastavit restarty na 1 hodinu | Pozastavit restarty na 1 hodinu");

  // Paused and resumed with nothing written meanwhile: the last status text comes back.
  Controller().Reporter().ShowResetOk();
  const std::string ok = status();
  Action("PauseResets2")->trigger();
  EXPECT_EQ(status(), pausedText());
  Action("PauseResets2")->trigger();
  EXPECT_EQ(status(), ok);
}

struct NotifySettingCase {
  const char* Name;
  const char* Section;  // appended to the file
  int Notifications;    // for one reset, start and end
};

class NotifySettingTest : public MainFormTest,
                          public testing::WithParamInterface<NotifySettingCase> {};

TEST_P(NotifySettingTest, AResetIsNotifiedUnlessSwitchedOff) {
  WriteFile(dir_.File("watchdog.ini"), LoopbackIni(kIdle, 1000) + GetParam().Section);
  form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
  ASSERT_EQ(form_->Start(), "");
  auto* sink = form_->findChild<DesktopNotifications*>();
  ASSERT_NE(sink, nullptr);
  QSignalSpy delivered(sink, &DesktopNotifications::Delivered);
  Controller().Reporter().ShowResetStarted();
  Controller().Reporter().ShowConnectFailed();
  // Without a session bus in the tests each one goes to the tray at once.
  EXPECT_EQ(delivered.count(), GetParam().Notifications);
}

INSTANTIATE_TEST_SUITE_P(Table, NotifySettingTest,
                         testing::Values(NotifySettingCase{"ByDefault", "", 2},
                                         NotifySettingCase{"On", "[Notify]\r\nEnabled=1\r\n", 2},
                                         NotifySettingCase{"Off", "[Notify]\r\nEnabled=0\r\n", 0}),
                         [](const testing::TestParamInfo<NotifySettingCase>& p) {
                           return p.param.Name;
                         });

TEST_F(MainFormTest, HistoryOpensFromTheMenuAndLetsGoWhenClosed) {
  StartForm(kIdle);
  // Without a source the window says history is off.
  Action("Historie1")->trigger();
  QPointer<HistoryForm> history = form_->OpenHistoryForm();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  EXPECT_TRUE(history->Notice->text().startsWith(QStringLiteral("Historie je vypnutá.")));
  std::vector<std::string> hosts;
  for (int i = 0; i < history->HostBox->count(); ++i) {
    hosts.push_back(history->HostBox->itemText(i).toStdString());
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{"Všechny adresy", "one", "two", "three", "four"}));
  history->close();
  ASSERT_TRUE(WaitRunningEvents([&] { return history.isNull(); }));

  // With one, the tray menu's item opens it; the history is read only while it is open.
  test::FakeHistory fake;
  fake.Outages = {{1000, 2000, true, {"one"}, 0, ""}};
  form_->SetHistorySource([&] { return fake.Reader(); });
  Action("Historie2")->trigger();
  history = form_->OpenHistoryForm();
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(fake.LiveReaders, 1);
  // A second click brings the same window forward.
  Action("Historie1")->trigger();
  EXPECT_EQ(form_->OpenHistoryForm(), history);
  EXPECT_EQ(fake.LiveReaders, 1);
  history->close();
  EXPECT_EQ(fake.LiveReaders, 0);
  ASSERT_TRUE(WaitRunningEvents([&] { return history.isNull(); }));
}

struct ResultsCase {
  const char* Name;
  std::vector<int32_t> Values;
  const char* Ping;
  const char* Average;
  const char* Loss;
};

void PrintTo(const ResultsCase& c, std::ostream* os) {
  *os << c.Name;
}

class LabelsTest : public MainFormTest, public testing::WithParamInterface<ResultsCase> {};

TEST_P(LabelsTest, LabelsFollowTheMonitor) {
  const ResultsCase& c = GetParam();
  StartForm(kIdle);
  for (int32_t value : c.Values) Controller().HandleResult(1, value);
  EXPECT_EQ(form_->HostText(1, HostColumn::LastPing), c.Ping);
  EXPECT_EQ(form_->HostText(1, HostColumn::Average), c.Average);
  EXPECT_EQ(form_->HostText(1, HostColumn::Loss), c.Loss);
  // The other rows are untouched.
  EXPECT_EQ(form_->HostText(0, HostColumn::LastPing), "-");
  EXPECT_EQ(form_->HostText(2, HostColumn::Loss), "-");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LabelsTest,
    testing::Values(ResultsCase{"FirstReply", {23}, "23ms", "23ms", "0%"},
                    ResultsCase{"ReplyThenFailure", {23, -1}, "-", "23ms", "50%"},
                    ResultsCase{"AverageHalfToEven", {10, 15}, "15ms", "12ms", "0%"},
                    ResultsCase{"FailureFirst", {-1}, "-", "-", "100%"},
                    ResultsCase{"ZeroMs", {0}, "0ms", "0ms", "0%"}),
    [](const testing::TestParamInfo<ResultsCase>& p) { return p.param.Name; });

TEST_F(MainFormTest, WorkerResultsReachTheLabelsThroughTheEventLoop) {
  StartForm(kBusy);
  // Every row gets a loss figure once its first result has been handled.
  EXPECT_TRUE(WaitRunningEvents([&] {
    for (int32_t i = 0; i < kHostCount; ++i) {
      if (form_->HostText(i, HostColumn::Loss) == "-") return false;
    }
    return true;
  }));
}

struct ClickCase {
  const char* Name;
  std::vector<QSystemTrayIcon::ActivationReason> Reasons;
  bool Shown;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.Name;
}

class TrayClickTest : public MainFormTest, public testing::WithParamInterface<ClickCase> {};

TEST_P(TrayClickTest, OnlyTheClickToggles) {
  StartForm(kIdle);
  for (auto reason : GetParam().Reasons) emit form_->CoolTrayIcon1()->activated(reason);
  EXPECT_EQ(form_->isVisible(), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayClickTest,
    testing::Values(
        ClickCase{"ClickShows", {QSystemTrayIcon::Trigger}, true},
        ClickCase{"SecondClickHides", {QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger}, false},
        ClickCase{"DoubleClickTogglesOnce",
                  {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick},
                  true},
        ClickCase{"RightButtonOnlyOpensTheMenu", {QSystemTrayIcon::Context}, false},
        ClickCase{"MiddleButtonDoesNothing", {QSystemTrayIcon::MiddleClick}, false}),
    [](const testing::TestParamInfo<ClickCase>& p) { return p.param.Name; });

TEST_F(MainFormTest, MenuItemsToggleAndHide) {
  StartForm(kIdle);
  Action("Obnovit1")->trigger();
  EXPECT_TRUE(form_->isVisible());
  Action("Hide1")->trigger();
  EXPECT_FALSE(form_->isVisible());
  Action("Obnovit1")->trigger();
  EXPECT_TRUE(form_->isVisible());
  Action("Obnovit1")->trigger();
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(MainFormTest, CloseHidesAndTheProgramGoesOn) {
  StartForm(kBusy);
  form_->ShowMainWindow();
  ASSERT_TRUE(form_->isVisible());
  form_->SetTrayImage(2);
  QApplication::setWindowIcon(form_->ImageList1()[0]);  // as if something had changed it

  EXPECT_FALSE(form_->close());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->Closed());
  EXPECT_FALSE(Controller().Exiting());
  EXPECT_TRUE(form_->CoolTrayIcon1()->isVisible());
  // The application icon follows the tray image when the window hides.
  EXPECT_EQ(IconImage(QApplication::windowIcon()), IconImage(form_->ImageList1()[2]));

  // Results keep coming while the window is hidden.
  const auto handled = [&] {
    const TPingObj& m = *Internals(Controller()).Monitors[0];
    return m.ReplyCount + m.TimeoutCount;
  };
  const uint32_t before = handled();
  EXPECT_TRUE(WaitRunningEvents([&] { return handled() > before + 1; }));
}

enum class EExit { TrayMenu, MainMenu, SigTerm, SigInt };

struct ExitCase {
  const char* Name;
  EExit Way;
  bool Shown;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.Name;
}

class ExitTest : public MainFormTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, TheExitCommandEndsTheProgramThroughTheBoundedShutdown) {
  const ExitCase& c = GetParam();
  StartForm(kBusy);
  if (c.Shown) form_->ShowMainWindow();
  // Results are flowing when the command comes.
  ASSERT_TRUE(WaitRunningEvents([&] { return form_->HostText(0, HostColumn::Loss) != "-"; }));

  ExitSignals exitSignals;
  QObject::connect(&exitSignals, &ExitSignals::ExitRequested, form_.get(), &TMainForm::Zav1Click);
  ASSERT_TRUE(RunUntilClosed([&] {
    switch (c.Way) {
      case EExit::TrayMenu:
        Action("Zav1")->trigger();
        break;
      case EExit::MainMenu:
        Action("Ukonit1")->trigger();
        break;
      case EExit::SigTerm:
        std::raise(SIGTERM);
        break;
      case EExit::SigInt:
        std::raise(SIGINT);
        break;
    }
  }));
  EXPECT_TRUE(Controller().Exiting());
  EXPECT_FALSE(form_->isVisible());

  // Results that still arrive change nothing now.
  const std::string loss = form_->HostText(0, HostColumn::Loss);
  Controller().HandleResult(0, 5);
  EXPECT_EQ(form_->HostText(0, HostColumn::Loss), loss);

  // Shutdown (what destroying the window runs): every worker ends within its wait.
  Controller().FormDestroy();
  EXPECT_TRUE(Internals(Controller()).StopEvent.IsSet());
  for (const auto& worker : Internals(Controller()).PingThreads) EXPECT_EQ(worker, nullptr);
  EXPECT_FALSE(Controller().HasAbandonedThreads());
}

INSTANTIATE_TEST_SUITE_P(Table, ExitTest,
                         testing::Values(ExitCase{"TrayMenuHidden", EExit::TrayMenu, false},
                                         ExitCase{"TrayMenuShown", EExit::TrayMenu, true},
                                         ExitCase{"MainMenu", EExit::MainMenu, true},
                                         ExitCase{"SigTerm", EExit::SigTerm, false},
                                         ExitCase{"SigInt", EExit::SigInt, true}),
                         [](const testing::TestParamInfo<ExitCase>& p) { return p.param.Name; });

enum class EDialog { Settings, About };

void PrintTo(EDialog e, std::ostream* os) {
  *os << static_cast<int>(e);
}

class ExitWithDialogTest : public MainFormTest, public testing::WithParamInterface<EDialog> {};

TEST_P(ExitWithDialogTest, TheDialogClosesAsCancelledThenTheProgramEnds) {
  StartForm(kIdle);
  form_->ShowMainWindow();
  const std::string iniBefore = ReadFile(dir_.File("watchdog.ini"));

  // Once the dialog runs its modal loop: type into it, then choose "Ukončit"
  // from the tray menu.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    poll.stop();
    if (auto* settings = qobject_cast<TSettingsForm*>(modal)) {
      settings->edtInterval->setText("5");
      settings->edtResetHost->setText("127.0.0.99");
      settings->edtAdrDisp->setText("never");
    }
    Action("Zav1")->trigger();
  });
  poll.start(10);

  ASSERT_TRUE(RunUntilClosed([&] {
    if (GetParam() == EDialog::Settings) {
      form_->Nastaven1Click();
    } else {
      form_->Oprogramu1Click();
    }
  }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Internals(Controller()).PingInterval.load(), kIdle);
  EXPECT_EQ(Internals(Controller()).ResetHostName, "127.0.0.5");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "one");
  EXPECT_EQ(ReadFile(dir_.File("watchdog.ini")), iniBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, ExitWithDialogTest,
                         testing::Values(EDialog::Settings, EDialog::About),
                         [](const testing::TestParamInfo<EDialog>& p) {
                           return std::string(p.param == EDialog::Settings ? "Settings" : "About");
                         });

TEST_F(MainFormTest, ExitWhileTheInvalidValueBoxIsOpenClosesBoxAndDialogUnapplied) {
  // The real boxes: the exit command must unwind both modal loops.
  QtMessageBoxes realBoxes;
  StartForm(kIdle, Edition104(), &realBoxes);
  ASSERT_FALSE(HasFatalFailure());
  form_->ShowMainWindow();
  const std::string iniBefore = ReadFile(dir_.File("watchdog.ini"));

  QString boxTitle;
  QString boxText;
  bool okPressed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* settings = qobject_cast<TSettingsForm*>(modal); settings && !okPressed) {
      okPressed = true;
      settings->edtMaxTimeouts->setText("many");
      settings->edtResetHost->setText("127.0.0.99");
      QTimer::singleShot(0, settings->BitBtn1, &QPushButton::click);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      poll.stop();
      boxTitle = box->windowTitle();
      boxText = box->text();
      Action("Zav1")->trigger();
    }
  });
  poll.start(10);

  ASSERT_TRUE(RunUntilClosed([&] { form_->Nastaven1Click(); }));
  EXPECT_EQ(boxTitle.toStdString(), "Error");
  EXPECT_EQ(boxText.toStdString(),
            "Nesprávná hodnota!\nMaximální dovolený počet výpadků musí být -2147483648 až "
            "2147483647.");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Internals(Controller()).MaxTimeouts, 1000);
  EXPECT_EQ(Internals(Controller()).ResetHostName, "127.0.0.5");
  EXPECT_EQ(ReadFile(dir_.File("watchdog.ini")), iniBefore);
}

// Counts the mouse presses that reach a window (a blocked window gets none)
// and runs a handler for each, as the tray icon's window runs the tray's.
class PressWatch : public QObject {
 public:
  explicit PressWatch(QWindow* window, std::function<void()> onPress = {})
      : onPress_(std::move(onPress)) {
    window->installEventFilter(this);
  }
  int Presses = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      ++Presses;
      if (onPress_) onPress_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onPress_;
};

enum class EModal { Settings, About, ResetNowQuestion, InvalidValueBox };

struct ModalCase {
  const char* Name;
  EModal Open;
};

void PrintTo(const ModalCase& c, std::ostream* os) {
  *os << c.Name;
}

class TrayWhileModalTest : public MainFormTest, public testing::WithParamInterface<ModalCase> {};

// On X11 the tray icon is a top-level window of its own with no parent (the
// tray host embeds it). While a dialog or a box is open the main window takes
// no input, and that window keeps taking clicks: its "Ukončit" closes what is
// open as cancelled and ends the program.
TEST_P(TrayWhileModalTest, TheTraysWindowTakesClicksAndTheMainWindowNone) {
  const ModalCase& c = GetParam();
  QtMessageBoxes realBoxes;
  StartForm(kIdle, Edition104(), &realBoxes);
  ASSERT_FALSE(HasFatalFailure());
  form_->ShowMainWindow();
  const std::string iniBefore = ReadFile(dir_.File("watchdog.ini"));

  QWidget trayWindow(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
  trayWindow.resize(22, 22);
  trayWindow.show();
  PressWatch tray(trayWindow.windowHandle(), [&] { Action("Zav1")->trigger(); });
  PressWatch main(form_->windowHandle());
  // With nothing open the main window takes a click.
  QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
  ASSERT_EQ(main.Presses, 1);

  // The window that must be open when the clicks come.
  const auto expectedOpen = [&](QWidget* modal) -> bool {
    switch (c.Open) {
      case EModal::Settings:
        if (auto* settings = qobject_cast<TSettingsForm*>(modal)) {
          settings->edtInterval->setText("5");
          return true;
        }
        return false;
      case EModal::About:
        return modal && modal->objectName() == QLatin1String("AboutForm");
      case EModal::ResetNowQuestion:
        return qobject_cast<QMessageBox*>(modal) != nullptr;
      case EModal::InvalidValueBox:
        if (auto* settings = qobject_cast<TSettingsForm*>(modal)) {
          if (settings->edtMaxTimeouts->text() != QLatin1String("many")) {
            settings->edtMaxTimeouts->setText("many");
            QTimer::singleShot(0, settings->BitBtn1, &QPushButton::click);
          }
          return false;
        }
        return qobject_cast<QMessageBox*>(modal) != nullptr;
    }
    return false;
  };
  int mainPressesWhileOpen = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!expectedOpen(QApplication::activeModalWidget())) return;
    poll.stop();
    QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
    mainPressesWhileOpen = main.Presses - 1;
    QTest::mouseClick(trayWindow.windowHandle(), Qt::LeftButton, {}, QPoint(11, 11));
  });
  poll.start(10);

  const bool closed = RunUntilClosed([&] {
    switch (c.Open) {
      case EModal::Settings:
      case EModal::InvalidValueBox:
        form_->Nastaven1Click();
        break;
      case EModal::About:
        form_->Oprogramu1Click();
        break;
      case EModal::ResetNowQuestion:
        Action("ResetNow2")->trigger();
        break;
    }
  });
  EXPECT_EQ(tray.Presses, 1) << "the tray's window was blocked";
  EXPECT_EQ(mainPressesWhileOpen, 0) << "the main window took input";
  ASSERT_TRUE(closed);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Internals(Controller()).PingInterval.load(), kIdle);
  EXPECT_EQ(Internals(Controller()).MaxTimeouts, 1000);
  EXPECT_FALSE(Controller().ResetRunning());  // no restart was started
  EXPECT_EQ(ReadFile(dir_.File("watchdog.ini")), iniBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, TrayWhileModalTest,
                         testing::Values(ModalCase{"Settings", EModal::Settings},
                                         ModalCase{"About", EModal::About},
                                         ModalCase{"ResetNowQuestion", EModal::ResetNowQuestion},
                                         ModalCase{"InvalidValueBox", EModal::InvalidValueBox}),
                         [](const testing::TestParamInfo<ModalCase>& p) { return p.param.Name; });

enum class EStatus { Started, ConnectFailed, ResetOk, StepFailed };

struct TrayCase {
  const char* Name;
  int Before;
  EStatus Operation;
  int After;
};

void PrintTo(const TrayCase& c, std::ostream* os) {
  *os << c.Name;
}

class TrayImageTest : public MainFormTest, public testing::WithParamInterface<TrayCase> {};

TEST_P(TrayImageTest, TransitionsChangeTheTrayAndTheWindowIcon) {
  const TrayCase& c = GetParam();
  StartForm(kIdle);
  form_->SetTrayImage(c.Before);
  StatusReporter& reporter = Controller().Reporter();
  switch (c.Operation) {
    case EStatus::Started:
      reporter.ShowResetStarted();
      break;
    case EStatus::ConnectFailed:
      reporter.ShowConnectFailed();
      break;
    case EStatus::ResetOk:
      reporter.ShowResetOk();
      break;
    case EStatus::StepFailed:
      reporter.ShowStepFailed(1);
      break;
  }
  EXPECT_EQ(form_->TrayImageIndex(), c.After);
  const QImage expected = IconImage(form_->ImageList1()[static_cast<size_t>(c.After)]);
  EXPECT_EQ(IconImage(form_->CoolTrayIcon1()->icon()), expected);
  EXPECT_EQ(IconImage(QApplication::windowIcon()), expected);
  EXPECT_EQ(IconImage(form_->windowIcon()), expected);
  EXPECT_FALSE(form_->statusBar()->currentMessage().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayImageTest,
    testing::Values(TrayCase{"StartedFrom0", 0, EStatus::Started, 1},
                    TrayCase{"StartedFrom1", 1, EStatus::Started, 1},
                    TrayCase{"StartedKeepsFailure", 2, EStatus::Started, 2},
                    TrayCase{"ConnectFailedFrom0", 0, EStatus::ConnectFailed, 2},
                    TrayCase{"ConnectFailedFrom1", 1, EStatus::ConnectFailed, 2},
                    TrayCase{"ConnectFailedFrom2", 2, EStatus::ConnectFailed, 2},
                    TrayCase{"ResetOkFrom0", 0, EStatus::ResetOk, 0},
                    TrayCase{"ResetOkFrom1", 1, EStatus::ResetOk, 0},
                    TrayCase{"ResetOkFrom2", 2, EStatus::ResetOk, 0},
                    TrayCase{"StepFailedFrom0", 0, EStatus::StepFailed, 2},
                    TrayCase{"StepFailedFrom1", 1, EStatus::StepFailed, 2},
                    TrayCase{"StepFailedFrom2", 2, EStatus::StepFailed, 2}),
    [](const testing::TestParamInfo<TrayCase>& p) { return p.param.Name; });

TEST_F(MainFormTest, StatusTextIsOnlyWhatTheStatusOperationsWrite) {
  StartForm(kIdle);
  form_->ShowMainWindow();
  Controller().Reporter().ShowStepFailed(1);
  EXPECT_EQ(form_->statusBar()->currentMessage().toStdString(),
            "Unable to reset, invalid response in step #2");
  // Hovering a menu item must not wipe it.
  QAction* item = Action("Nastaven1");
  item->hover();
  QApplication::processEvents();
  EXPECT_EQ(form_->statusBar()->currentMessage().toStdString(),
            "Unable to reset, invalid response in step #2");
}

enum class EStartupFault { ReadOnlyIni, SocketInterface };

void PrintTo(EStartupFault e, std::ostream* os) {
  *os << static_cast<int>(e);
}

class StartupErrorTest : public MainFormTest, public testing::WithParamInterface<EStartupFault> {};

TEST_P(StartupErrorTest, GeneralBoxThenAWindowThatTouchesNoWorker) {
  const std::string ini = dir_.File("watchdog.ini");
  WriteFile(ini, LoopbackIni(kBusy, 1000));
  std::string expected;
  form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
  if (GetParam() == EStartupFault::ReadOnlyIni) {
    ASSERT_EQ(chmod(ini.c_str(), 0444), 0);
    expected = "Unable to write to " + ini + ".";
  } else {
    Controller().StartSocketInterface = [] {
      throw std::runtime_error("Error loading Socket interface (ws2_32.dll)!");
    };
    expected = "Error loading Socket interface (ws2_32.dll)!";  // no full stop after "!"
  }
  EXPECT_FALSE(form_->Start().empty());

  ASSERT_EQ(boxes_.GeneralErrors, std::vector<std::string>{expected});
  EXPECT_FALSE(Controller().WorkersCreated());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->CoolTrayIcon1()->isVisible());
  form_->ShowMainWindow();
  EXPECT_TRUE(form_->isVisible());

  // Start-up never read the hosts, so the settings dialog is not offered:
  // its "OK" would save empty addresses and names over the user's file.
  EXPECT_FALSE(Action("Nastaven1")->isEnabled());
  EXPECT_TRUE(Action("Oprogramu1")->isEnabled());
  // Nor is a restart: the reset host may never have been read.
  EXPECT_FALSE(Action("ResetNow1")->isEnabled());
  EXPECT_FALSE(Action("ResetNow2")->isEnabled());
  ASSERT_EQ(chmod(ini.c_str(), 0600), 0);
  const std::string before = ReadFile(ini);
  Action("Nastaven1")->trigger();  // a disabled action does nothing
  EXPECT_EQ(ReadFile(ini), before);
  EXPECT_EQ(boxes_.GeneralErrors.size(), 1u);

  ASSERT_TRUE(RunUntilClosed([&] { Action("Zav1")->trigger(); }));
  Controller().FormDestroy();
  EXPECT_FALSE(Controller().HasAbandonedThreads());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupErrorTest,
    testing::Values(EStartupFault::ReadOnlyIni, EStartupFault::SocketInterface),
    [](const testing::TestParamInfo<EStartupFault>& p) {
      return std::string(p.param == EStartupFault::ReadOnlyIni ? "ReadOnlyIni" : "SocketInterface");
    });

// Names are the user's bytes: the label shows them as plain text (decoded as
// Windows-1250 when they are not UTF-8), and the core gets the same bytes back.
struct NameCase {
  const char* Name;
  std::string Bytes;
  QString Shown;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.Name;
}

class NameLabelTest : public MainFormTest, public testing::WithParamInterface<NameCase> {};

TEST_P(NameLabelTest, ShownAsWrittenAndGivenBackByteForByte) {
  const NameCase& c = GetParam();
  StartForm(kIdle);
  form_->SetHostText(1, HostColumn::Name, c.Bytes);
  const auto* label = form_->findChild<QLabel*>(QStringLiteral("Host2"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), c.Shown);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // Markup taken as markup would leave the label narrower than its literal text.
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(c.Shown));
  EXPECT_EQ(form_->HostText(1, HostColumn::Name), c.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameLabelTest,
    testing::Values(
        NameCase{"Ascii", "gw", QStringLiteral("gw")},
        NameCase{"Utf8", "Brána škola", QStringLiteral("Brána škola")},
        NameCase{"Utf8Bom", "\xEF\xBB\xBFgw", QStringLiteral("\uFEFFgw")},
        NameCase{"Windows1250", "Br\xE1na \x9Akola", QStringLiteral("Brána škola")},
        NameCase{"Windows1250CzechLetters",
                 "\x8A\x8D\x8E\x9A\x9D\x9E\xC1\xC8\xC9\xCC\xCD\xD2\xD3\xD8\xD9\xDA\xDD\xE1\xE8"
                 "\xE9\xEC\xED\xF2\xF3\xF8\xF9\xFA\xFD",
                 QStringLiteral("ŠŤŽšťžÁČÉĚÍŇÓŘŮÚÝáčéěíňóřůúý")},
        NameCase{"Utf8CutOffAtTheEnd", "gw \xC3", QStringLiteral("gw Ă")},
        NameCase{"OverlongSlash", "\xC0\xAF", QStringLiteral("ŔŻ")},
        NameCase{"Surrogate", "\xED\xA0\x80", QStringLiteral("í\u00A0€")},
        NameCase{"UnassignedBytes", "a\x81\x98", QStringLiteral("a\uFFFD\uFFFD")},
        NameCase{"BoldMarkup", "<b>gw</b>", QStringLiteral("<b>gw</b>")},
        NameCase{"EntityAndImage", "a &amp; <img src=x>", QStringLiteral("a &amp; <img src=x>")}),
    [](const testing::TestParamInfo<NameCase>& p) { return p.param.Name; });

// Each host's name label says in its tooltip how the host is probed; a
// pinged host's name has no suffix, and a name set later keeps the tooltip.
TEST_F(MainFormTest, EachNameLabelSaysHowTheHostIsProbed) {
  StartForm(kIdle);
  for (int32_t i = 0; i < kHostCount; ++i) {
    const auto* label = form_->findChild<QLabel*>(QStringLiteral("Host%1").arg(i + 1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->toolTip().toStdString(), "Kontrola: ping (ICMP)") << i;
    EXPECT_EQ(label->text().toStdString(), form_->HostText(i, HostColumn::Name)) << i;
  }
  form_->SetHostText(2, HostColumn::Name, "Br\xE1na");
  const auto* label = form_->findChild<QLabel*>(QStringLiteral("Host3"));
  EXPECT_EQ(label->text(), QStringLiteral("Brána"));
  EXPECT_EQ(label->toolTip().toStdString(), "Kontrola: ping (ICMP)");
  // The other columns have no tooltip of their own.
  EXPECT_TRUE(form_->findChild<QLabel*>(QStringLiteral("P3"))->toolTip().isEmpty());
}

QString GridLabelName(int32_t hostIndex, int column) {
  return QString::fromStdString(test::LabelName(hostIndex, static_cast<HostColumn>(column)));
}

TEST_F(MainFormTest, EveryLabelOfTheGridIsPlainText) {
  StartForm(kIdle);
  for (int column = 0; column < kHostColumnCount; ++column) {
    for (int32_t i = 0; i < kHostCount; ++i) {
      const QString name = GridLabelName(i, column);
      const auto* label = form_->findChild<QLabel*>(name);
      ASSERT_NE(label, nullptr) << name.toStdString();
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << name.toStdString();
    }
  }
}

// Each cell is the label of its own name, and a cell outside the grid is
// refused: it lands in no label, neighbouring or other.
TEST_F(MainFormTest, EachCellIsTheLabelOfItsNameAndStrayCellsAreRefused) {
  StartForm(kIdle);
  const auto textOf = [](int32_t hostIndex, int column) {
    return GridLabelName(hostIndex, column) + QStringLiteral(" text");
  };
  for (int column = 0; column < kHostColumnCount; ++column) {
    for (int32_t i = 0; i < kHostCount; ++i) {
      form_->SetHostText(i, static_cast<HostColumn>(column), textOf(i, column).toStdString());
    }
  }
  for (const test::StrayCell& cell : test::kStrayCells) {
    form_->SetHostText(cell.HostIndex, cell.Column, "stray");
    EXPECT_EQ(form_->HostText(cell.HostIndex, cell.Column), "")
        << test::LabelName(cell.HostIndex, cell.Column);
  }
  for (int column = 0; column < kHostColumnCount; ++column) {
    for (int32_t i = 0; i < kHostCount; ++i) {
      const QString name = GridLabelName(i, column);
      const auto* label = form_->findChild<QLabel*>(name);
      ASSERT_NE(label, nullptr) << name.toStdString();
      EXPECT_EQ(label->text(), textOf(i, column));
      EXPECT_EQ(form_->HostText(i, static_cast<HostColumn>(column)),
                textOf(i, column).toStdString());
    }
  }
}

// The whole way through the controller: start-up reads the names, shows them
// and writes them back; the file keeps the bytes over two runs of the program.
TEST_F(MainFormTest, NamesInTheFileKeepTheirBytesOverStartAndExit) {
  const std::string legacy = "Br\xE1na \x9Akola";
  std::string ini = LoopbackIni(kIdle, 1000);
  const auto replace = [&ini](const std::string& from, const std::string& to) {
    ini.replace(ini.find(from), from.size(), to);
  };
  replace("DisplayName=two", "DisplayName=" + legacy);
  replace("DisplayName=three", "DisplayName=<b>gw</b>");
  replace("DisplayName=four", "DisplayName=Přístupový bod");
  const std::string path = dir_.File("watchdog.ini");
  WriteFile(path, ini);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
    ASSERT_EQ(form_->Start(), "");
    EXPECT_EQ(form_->findChild<QLabel*>(QStringLiteral("Host2"))->text(),
              QStringLiteral("Brána škola"));
    EXPECT_EQ(Internals(Controller()).Monitors[1]->DisplayName, legacy);
    ASSERT_TRUE(RunUntilClosed([&] { Action("Zav1")->trigger(); }));
    form_.reset();

    const std::string after = ReadFile(path);
    EXPECT_NE(after.find("DisplayName=" + legacy + "\r\n"), std::string::npos);
    EXPECT_NE(after.find("DisplayName=<b>gw</b>\r\n"), std::string::npos);
    EXPECT_NE(after.find("DisplayName=Přístupový bod\r\n"), std::string::npos);
    EXPECT_EQ(after.find("\xEF\xBF\xBD"), std::string::npos);  // no U+FFFD anywhere
  }
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
}

// ---- "Restartovat zařízení teď" -------------------------------------------------

enum class ESession { None, Running, StartsDuringTheQuestion };

struct ResetNowCase {
  const char* Name;
  const char* Item;  // the menu item
  std::vector<std::pair<const char*, const char*>> ResetHostKeys;
  bool Answer;
  ESession Session;
  std::vector<std::string> Questions;
  int Sessions;  // made by the item
  std::vector<std::string> Notices;
};

void PrintTo(const ResetNowCase& c, std::ostream* os) {
  *os << c.Name;
}

class ResetNowTest : public MainFormTest, public testing::WithParamInterface<ResetNowCase> {
 protected:
  // Outlive the window, which frees its session in TearDown.
  test::SessionLog log_;
  std::vector<SessionContext> contexts_;
};

TEST_P(ResetNowTest, AsksNamingTheDeviceThenStartsOneSession) {
  const ResetNowCase& c = GetParam();
  WriteFile(dir_.File("watchdog.ini"), LoopbackIni(kIdle, 1000));
  for (const auto& [key, value] : c.ResetHostKeys) {
    TIniFile(dir_.File("watchdog.ini")).WriteString("ResetHost", key, value);
  }
  form_ = std::make_unique<TMainForm>(
      Edition104(),
      [this](const SessionContext& context) -> std::unique_ptr<IResetSession> {
        contexts_.push_back(context);
        return std::make_unique<test::FakeSession>(log_, *context.ResetIdleEvent);
      },
      boxes_);
  ASSERT_EQ(form_->Start(), "");
  if (c.Session == ESession::Running) {
    ASSERT_TRUE(Controller().ResetNow());
  }
  if (c.Session == ESession::StartsDuringTheQuestion) {
    boxes_.OnBox = [&] {
      if (boxes_.Informations.empty()) Controller().ResetNow();
    };
  }
  const int before = log_.created;
  boxes_.ConfirmAnswer = c.Answer;

  Action(c.Item)->trigger();

  EXPECT_EQ(boxes_.Questions, c.Questions);
  EXPECT_EQ(log_.created - before - (c.Session == ESession::StartsDuringTheQuestion ? 1 : 0),
            c.Sessions);
  EXPECT_EQ(boxes_.Informations, c.Notices);
  // No host is down: the reset rule played no part, and its counts stay.
  for (const auto& monitor : Internals(Controller()).Monitors)
    EXPECT_EQ(monitor->ConsecutiveTimeouts, 0);
  if (c.Sessions == 1) {
    EXPECT_FALSE(Internals(Controller()).ResetIdleEvent.IsSet());
    EXPECT_EQ(contexts_.back().ResetHostName, "127.0.0.5");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResetNowTest,
    testing::Values(
        ResetNowCase{"TrayMenuAccepted",
                     "ResetNow2",
                     {},
                     true,
                     ESession::None,
                     {"Zařízení 127.0.0.5 se restartuje. Pokračovat?"},
                     1,
                     {}},
        ResetNowCase{"MainMenuAccepted",
                     "ResetNow1",
                     {{"Method", "ssh"}},
                     true,
                     ESession::None,
                     {"Zařízení 127.0.0.5 se restartuje. Pokračovat?"},
                     1,
                     {}},
        ResetNowCase{"Declined",
                     "ResetNow2",
                     {},
                     false,
                     ESession::None,
                     {"Zařízení 127.0.0.5 se restartuje. Pokračovat?"},
                     0,
                     {}},
        ResetNowCase{"HttpNamesTheUrlsHostWithoutItsPassword",
                     "ResetNow1",
                     {{"Method", "http"}, {"Url", "http://admin:pw@127.0.0.9:8080/reboot"}},
                     false,
                     ESession::None,
                     {"Zařízení 127.0.0.9 se restartuje. Pokračovat?"},
                     0,
                     {}},
        ResetNowCase{"CommandNamesTheCommand",
                     "ResetNow2",
                     {{"Method", "command"}, {"Command", "/usr/local/bin/ap-reboot --now"}},
                     true,
                     ESession::None,
                     {"Zařízení se restartuje příkazem /usr/local/bin/ap-reboot --now. "
                      "Pokračovat?"},
                     1,
                     {}},
        ResetNowCase{"WhileASessionRunsSaysSoWithoutAsking",
                     "ResetNow2",
                     {},
                     true,
                     ESession::Running,
                     {},
                     0,
                     {"Restart už probíhá."}},
        ResetNowCase{"ASessionStartedDuringTheQuestion",
                     "ResetNow1",
                     {},
                     true,
                     ESession::StartsDuringTheQuestion,
                     {"Zařízení 127.0.0.5 se restartuje. Pokračovat?"},
                     0,
                     {"Restart už probíhá."}}),
    [](const testing::TestParamInfo<ResetNowCase>& p) { return p.param.Name; });

TEST(ResetNowQuestion, NamesTheHostOfAUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.9/reboot", "127.0.0.9"},
      {"https://user:p@ss@ap.lan:8443/x?y=1", "ap.lan"},
      {"http://[fd00::1]:8080/", "[fd00::1]"},
      {"https://ap.lan", "ap.lan"},
      {"ap.lan/reboot", "ap.lan"},
      {"", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(UrlHost(url), host) << url;
  Settings settings;
  settings.Restart.Method = ResetMethod::Http;
  EXPECT_EQ(ResetNowQuestion(settings), "Zařízení se restartuje. Pokračovat?");
}

// The real question: "Ano" and "Ne", "Ne" the default and the answer to Escape.
TEST(ResetNowQuestion, TheRealBoxAsksWithAnoAndNe) {
  QtMessageBoxes boxes;
  for (const bool yes : {true, false}) {
    std::vector<std::string> buttons;
    std::string defaultButton;
    QString text;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      for (QAbstractButton* button : box->buttons())
        buttons.push_back(button->text().toStdString());
      defaultButton = box->defaultButton() ? box->defaultButton()->text().toStdString() : "";
      if (yes) {
        box->button(QMessageBox::Yes)->click();
      } else {
        QTest::keyClick(box, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(boxes.Confirm(nullptr, "Zařízení 127.0.0.5 se restartuje. Pokračovat?"), yes);
    EXPECT_EQ(text.toStdString(), "Zařízení 127.0.0.5 se restartuje. Pokračovat?");
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"Ano", "Ne"}));
    EXPECT_EQ(defaultButton, "Ne");
  }
}

}  // namespace
}  // namespace pingard
