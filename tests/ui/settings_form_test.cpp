#include "ui/settings_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <ostream>
#include <sstream>

#include "platform/profile_file.h"
#include "tests/ui/ui_test_support.h"

namespace pingard {
namespace {

using test::CrLf;
using test::FakeBoxes;
using test::LoopbackIni;
using test::ReadFile;
using test::TempWorkDir;
using test::WriteFile;

// A running program (loopback hosts, long pauses so the workers stay idle) and
// its settings dialog, shown without a modal loop.
class SettingsFormTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("watchdog.ini"), LoopbackIni(60000, 1000));
    form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
    ASSERT_EQ(form_->Start(), "");
    iniAfterStart_ = ReadFile(IniPath());
    OpenDialog();
  }

  void TearDown() override {
    dialog_.reset();
    form_.reset();
  }

  void OpenDialog() {
    dialog_ = std::make_unique<TSettingsForm>(form_->Controller(), boxes_);
    dialog_->show();
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }

  std::string IniPath() const { return dir_.File("watchdog.ini"); }
  MainController& Controller() { return form_->Controller(); }
  TSettingsForm& Dialog() { return *dialog_; }
  void SelectTab(int index) { dialog_->TabControl1->setCurrentIndex(index); }
  static void SetText(QLineEdit* edit, const QString& text) { edit->setText(text); }
  static std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

  // The non-empty lines of the file, in order.
  std::vector<std::string> IniLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(IniPath()));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  TempWorkDir dir_;
  FakeBoxes boxes_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<TSettingsForm> dialog_;
  std::string iniAfterStart_;
};

TEST_F(SettingsFormTest, OpensWithFourTabsShowingHostOne) {
  TSettingsForm& d = Dialog();
  ASSERT_EQ(d.TabControl1->count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.TabControl1->tabText(i).toStdString(), "Adresa " + std::to_string(i + 1));
  }
  EXPECT_EQ(d.TabControl1->currentIndex(), 0);
  EXPECT_EQ(d.ShownPage(), 0);
  EXPECT_EQ(Text(d.edtInterval), "60000");
  EXPECT_EQ(Text(d.edtMaxTimeouts), "1000");
  EXPECT_EQ(Text(d.edtResetHost), "127.0.0.5");
  EXPECT_EQ(Text(d.edtAdrIP), "127.0.0.1");
  EXPECT_EQ(Text(d.edtAdrDisp), "one");
  EXPECT_EQ(Text(d.edtAdrTO), "200");
  EXPECT_TRUE(d.chbAdrReset->isChecked());
  EXPECT_EQ(d.windowTitle().toStdString(), "Nastavení");
  // The original client area above the buttons is the first page, unchanged.
  ASSERT_EQ(d.Pages->count(), 2);
  EXPECT_EQ(d.Pages->tabText(0).toStdString(), "Sledování");
  EXPECT_EQ(d.Pages->tabText(1).toStdString(), "Historie a upozornění");
  EXPECT_EQ(d.Pages->currentWidget(), d.WatchPage);
  EXPECT_EQ(d.WatchPage->size(), QSize(354, 304));
  const auto geometry = [&](const char* name) {
    return d.WatchPage->findChild<QWidget*>(QLatin1String(name))->geometry();
  };
  EXPECT_EQ(geometry("GroupBox1"), QRect(8, 8, 337, 73));
  EXPECT_EQ(geometry("GroupBox2"), QRect(8, 88, 337, 52));
  EXPECT_EQ(geometry("TabControl1Area"), QRect(8, 168, 337, 132));
}

struct CheckCase {
  const char* Name;
  const char* Text;
  bool Passes;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.Name;
}

class CheckIntegerEditTest : public SettingsFormTest,
                             public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckIntegerEditTest, PassesOrShowsTheBoxWithFocusInTheEdit) {
  const CheckCase& c = GetParam();
  Dialog().edtInterval->setFocus();
  SetText(Dialog().edtAdrTO, QString::fromUtf8(c.Text));
  EXPECT_EQ(Dialog().CheckIntegerEdit(Dialog().edtAdrTO), c.Passes);
  EXPECT_EQ(boxes_.InvalidValueCount, c.Passes ? 0 : 1);
  if (!c.Passes) {
    EXPECT_EQ(boxes_.FocusAtInvalidValue, Dialog().edtAdrTO);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CheckIntegerEditTest,
                         testing::Values(CheckCase{"LeadingBlank", " 1500", true},
                                         CheckCase{"MinusOne", "-1", true},
                                         CheckCase{"DollarHex", "$5DC", true},
                                         CheckCase{"TrailingBlank", "1500 ", false},
                                         CheckCase{"Empty", "", false},
                                         CheckCase{"BeyondMax", "2147483648", false}),
                         [](const testing::TestParamInfo<CheckCase>& p) { return p.param.Name; });

TEST_F(SettingsFormTest, LettersInTheTimeOutKeepThePage) {
  TSettingsForm& d = Dialog();
  SetText(d.edtAdrTO, "12ab");
  SetText(d.edtAdrDisp, "first");
  SelectTab(2);

  EXPECT_EQ(boxes_.InvalidValueCount, 1);
  EXPECT_EQ(boxes_.FocusAtInvalidValue, d.edtAdrTO);
  EXPECT_EQ(d.TabControl1->currentIndex(), 0);
  EXPECT_EQ(d.ShownPage(), 0);
  EXPECT_EQ(Text(d.edtAdrTO), "12ab");
  EXPECT_EQ(Text(d.edtAdrDisp), "first");
  EXPECT_EQ(d.Record(0).Timeout, 200);
  EXPECT_EQ(d.Record(0).DisplayName, "one");

  // Corrected, the page is stored and the next one shown.
  SetText(d.edtAdrTO, "$12C");
  SelectTab(2);
  EXPECT_EQ(boxes_.InvalidValueCount, 1);
  EXPECT_EQ(d.ShownPage(), 2);
  EXPECT_EQ(d.Record(0).Timeout, 300);
  EXPECT_EQ(d.Record(0).DisplayName, "first");
  EXPECT_EQ(Text(d.edtAdrIP), "127.0.0.3");
  EXPECT_EQ(Text(d.edtAdrTO), "400");
}

TEST_F(SettingsFormTest, AChangedNameSurvivesMovingBetweenTabsAndStornoDropsIt) {
  TSettingsForm& d = Dialog();
  SelectTab(1);
  EXPECT_EQ(Text(d.edtAdrDisp), "two");
  SetText(d.edtAdrDisp, "renamed");
  d.chbAdrReset->setChecked(false);
  SelectTab(2);
  EXPECT_EQ(Text(d.edtAdrDisp), "three");
  SelectTab(1);
  EXPECT_EQ(Text(d.edtAdrDisp), "renamed");
  EXPECT_FALSE(d.chbAdrReset->isChecked());

  d.BitBtn2->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(form_->HostText(1, HostColumn::Name), "two");
  EXPECT_EQ(Controller().Monitors[1]->DisplayName, "two");
  EXPECT_TRUE(Controller().Monitors[1]->ResetEnabled);
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

enum class ECancel { StornoButton, EscapeKey, CloseButton };

void PrintTo(ECancel e, std::ostream* os) {
  *os << static_cast<int>(e);
}

class CancelTest : public SettingsFormTest, public testing::WithParamInterface<ECancel> {};

TEST_P(CancelTest, ChangesNothingInTheWindowOrTheFile) {
  TSettingsForm& d = Dialog();
  SetText(d.edtInterval, "10");
  SetText(d.edtMaxTimeouts, "1");
  SetText(d.edtResetHost, "127.0.0.99");
  SetText(d.edtAdrIP, "127.0.0.42");
  SetText(d.edtAdrDisp, "changed");
  SetText(d.edtAdrTO, "999");
  d.chbAdrReset->setChecked(false);
  SelectTab(3);
  d.chbAdrReset->setChecked(true);

  switch (GetParam()) {
    case ECancel::StornoButton:
      QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
      break;
    case ECancel::EscapeKey:
      QTest::keyClick(d.edtAdrIP, Qt::Key_Escape);
      break;
    case ECancel::CloseButton:
      d.close();
      break;
  }

  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
  MainController& c = Controller();
  EXPECT_EQ(c.PingInterval.load(), 60000);
  EXPECT_EQ(c.MaxTimeouts, 1000);
  EXPECT_EQ(c.ResetHostName, "127.0.0.5");
  EXPECT_EQ(c.Monitors[0]->AddressText, "127.0.0.1");
  EXPECT_EQ(c.Monitors[0]->DisplayName, "one");
  EXPECT_TRUE(c.Monitors[0]->ResetEnabled);
  EXPECT_FALSE(c.Monitors[3]->ResetEnabled);
  EXPECT_EQ(c.PingThreads[0]->TargetAddress(), "127.0.0.1");
  EXPECT_EQ(c.PingThreads[0]->ProbeTimeout(), 200);
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "one");
  EXPECT_EQ(boxes_.InvalidValueCount + boxes_.GeneralErrors.size(), 0u);
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

INSTANTIATE_TEST_SUITE_P(Table, CancelTest,
                         testing::Values(ECancel::StornoButton, ECancel::EscapeKey,
                                         ECancel::CloseButton),
                         [](const testing::TestParamInfo<ECancel>& p) {
                           switch (p.param) {
                             case ECancel::StornoButton:
                               return std::string("StornoButton");
                             case ECancel::EscapeKey:
                               return std::string("EscapeKey");
                             case ECancel::CloseButton:
                               return std::string("CloseButton");
                           }
                           return std::string();
                         });

TEST_F(SettingsFormTest, OkAppliesEverythingAtOnce) {
  TSettingsForm& d = Dialog();
  SetText(d.edtInterval, "750");
  SetText(d.edtMaxTimeouts, "$10");
  SetText(d.edtResetHost, "127.0.0.9");
  // Host 1: name, time-out and reset flag.
  SetText(d.edtAdrDisp, "alpha");
  SetText(d.edtAdrTO, "250");
  d.chbAdrReset->setChecked(false);
  // Host 2: an address in a short numeric form, which resolves to the dotted one.
  SelectTab(1);
  SetText(d.edtAdrIP, "127.0.5");
  SetText(d.edtAdrDisp, "beta");
  SetText(d.edtAdrTO, "0x1F4");
  // Host 3: an empty name is a name too.
  SelectTab(2);
  SetText(d.edtAdrIP, "127.7");
  SetText(d.edtAdrDisp, "");
  // Host 4: joins the reset rule; OK is pressed with Enter while on this page.
  SelectTab(3);
  SetText(d.edtAdrDisp, "gamma");
  SetText(d.edtAdrTO, "450");
  d.chbAdrReset->setChecked(true);
  QTest::keyClick(d.edtAdrTO, Qt::Key_Return);

  ASSERT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
  MainController& c = Controller();
  EXPECT_EQ(c.PingInterval.load(), 750);
  EXPECT_EQ(c.MaxTimeouts, 16);
  EXPECT_EQ(c.ResetHostName, "127.0.0.9");

  struct Expected {
    const char* Address;
    const char* Name;
    int32_t Timeout;
    bool Reset;
  };
  const Expected expected[4] = {{"127.0.0.1", "alpha", 250, false},
                                {"127.0.0.5", "beta", 500, true},
                                {"127.0.0.7", "", 400, true},
                                {"127.0.0.4", "gamma", 450, true}};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("host " + std::to_string(n + 1));
    EXPECT_EQ(c.Monitors[n]->AddressText, expected[n].Address);
    EXPECT_EQ(c.PingThreads[n]->TargetAddress(), expected[n].Address);
    EXPECT_EQ(c.PingThreads[n]->ProbeTimeout(), expected[n].Timeout);
    EXPECT_EQ(c.Monitors[n]->DisplayName, expected[n].Name);
    EXPECT_EQ(form_->HostText(n, HostColumn::Name), expected[n].Name);
    EXPECT_EQ(c.Monitors[n]->ResetEnabled, expected[n].Reset);
  }

  // The file holds the addresses as typed, not as resolved.
  TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString("Constants", "MaxTimeouts", ""), "16");
  EXPECT_EQ(ini.ReadString("Constants", "PingInterval", ""), "750");
  EXPECT_EQ(ini.ReadString("ResetHost", "Hostname", ""), "127.0.0.9");
  EXPECT_EQ(ini.ReadString("Host2", "Hostname", ""), "127.0.5");
  EXPECT_EQ(ini.ReadString("Host2", "Timeout", ""), "500");
  EXPECT_EQ(ini.ReadString("Host3", "Hostname", ""), "127.7");
  EXPECT_EQ(ini.ReadString("Host3", "DisplayName", "x"), "");
  EXPECT_EQ(ini.ReadString("Host4", "TimeoutDoReset", ""), "1");
  EXPECT_EQ(ini.ReadString("Host1", "TimeoutDoReset", ""), "0");
  // The script is not the dialog's: it stays as start-up wrote it.
  EXPECT_EQ(ini.ReadString("ResetHost", "ChallengesCount", ""), "3");
  EXPECT_EQ(ini.ReadString("ResetHost", "Answer2", ""), "reset system");
}

TEST_F(SettingsFormTest, OkWritesItsKeysInOrderWithHostName) {
  // Written into an empty file, the keys appear in the order they were written.
  ASSERT_EQ(std::remove(IniPath().c_str()), 0);
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);

  const std::vector<std::string> expected = {
      "[Constants]",
      "MaxTimeouts=1000",
      "PingInterval=60000",
      "[ResetHost]",
      "Hostname=127.0.0.5",
      "[Host1]",
      "HostName=127.0.0.1",
      "DisplayName=one",
      "Timeout=200",
      "TimeoutDoReset=1",
      "[Host2]",
      "HostName=127.0.0.2",
      "DisplayName=two",
      "Timeout=300",
      "TimeoutDoReset=1",
      "[Host3]",
      "HostName=127.0.0.3",
      "DisplayName=three",
      "Timeout=400",
      "TimeoutDoReset=1",
      "[Host4]",
      "HostName=127.0.0.4",
      "DisplayName=four",
      "Timeout=500",
      "TimeoutDoReset=0",
  };
  EXPECT_EQ(IniLines(), expected);
  EXPECT_NE(ReadFile(IniPath()).find("MaxTimeouts=1000\r\n"), std::string::npos);
}

TEST_F(SettingsFormTest, OkWithoutChangesStoresAHostNameByItsAddress) {
  // Host 2 configured in a short numeric form that start-up resolved.
  TIniFile(IniPath()).WriteString("Host2", "Hostname", "127.2");
  dialog_.reset();
  form_.reset();
  form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
  ASSERT_EQ(form_->Start(), "");
  OpenDialog();
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host2", "Hostname", ""), "127.0.0.2");
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host1", "Hostname", ""), "127.0.0.1");
}

TEST_F(SettingsFormTest, IntervalZeroAndMaximumOneLetTheNextFailuresStartAReset) {
  int sessions = 0;
  dialog_.reset();
  form_.reset();
  form_ = std::make_unique<TMainForm>(
      Edition104(),
      [&sessions](const SessionContext&) {
        ++sessions;
        return std::unique_ptr<IResetSession>();
      },
      boxes_);
  ASSERT_EQ(form_->Start(), "");
  OpenDialog();
  SetText(Dialog().edtInterval, "0");
  SetText(Dialog().edtMaxTimeouts, "1");
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(Controller().PingInterval.load(), 0);
  EXPECT_EQ(Controller().MaxTimeouts, 1);

  // One failure of each host taking part (hosts 1 to 3) is now enough.
  Controller().HandleResult(0, -1);
  Controller().HandleResult(1, -1);
  EXPECT_EQ(sessions, 0);
  Controller().HandleResult(2, -1);
  EXPECT_EQ(sessions, 1);
  dialog_.reset();
  form_.reset();
}

struct BadInputCase {
  const char* Name;
  const char* Timeout;
  const char* Maximum;
  const char* Interval;
  const char* FocusedEdit;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
  *os << c.Name;
}

class BadInputOnOkTest : public SettingsFormTest,
                         public testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInputOnOkTest, OneBoxFocusOnTheFirstAndNothingApplied) {
  const BadInputCase& c = GetParam();
  TSettingsForm& d = Dialog();
  SetText(d.edtAdrTO, c.Timeout);
  SetText(d.edtMaxTimeouts, c.Maximum);
  SetText(d.edtInterval, c.Interval);
  SetText(d.edtResetHost, "127.0.0.77");
  SetText(d.edtAdrDisp, "never");
  d.BitBtn1->click();

  EXPECT_EQ(boxes_.InvalidValueCount, 1);
  ASSERT_NE(boxes_.FocusAtInvalidValue, nullptr);
  EXPECT_EQ(boxes_.FocusAtInvalidValue->objectName().toStdString(), c.FocusedEdit);
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(Controller().MaxTimeouts, 1000);
  EXPECT_EQ(Controller().PingInterval.load(), 60000);
  EXPECT_EQ(Controller().ResetHostName, "127.0.0.5");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "one");
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputOnOkTest,
    testing::Values(BadInputCase{"TimeOut", "x", "5", "100", "edtAdrTO"},
                    BadInputCase{"Maximum", "100", "five", "100", "edtMaxTimeouts"},
                    BadInputCase{"Interval", "100", "5", "", "edtInterval"},
                    BadInputCase{"AllThree", "?", "?", "?", "edtAdrTO"},
                    BadInputCase{"MaximumAndInterval", "100", "1 ", " ", "edtMaxTimeouts"}),
    [](const testing::TestParamInfo<BadInputCase>& p) { return p.param.Name; });

TEST_F(SettingsFormTest, AFailingWriteShowsTheGeneralBoxAndKeepsTheDialogOpen) {
  ASSERT_EQ(chmod(IniPath().c_str(), 0444), 0);
  TSettingsForm& d = Dialog();
  SetText(d.edtMaxTimeouts, "7");
  SetText(d.edtInterval, "900");
  SetText(d.edtResetHost, "127.0.0.66");
  SetText(d.edtAdrDisp, "unsaved");
  d.BitBtn1->click();

  ASSERT_EQ(boxes_.GeneralErrors.size(), 1u);
  EXPECT_EQ(boxes_.GeneralErrors[0], "Unable to write to " + IniPath() + ".");
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  // What came before the first write is in force; nothing after it.
  EXPECT_EQ(Controller().MaxTimeouts, 7);
  EXPECT_EQ(Controller().PingInterval.load(), 900);
  EXPECT_EQ(Controller().ResetHostName, "127.0.0.5");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "one");
  EXPECT_EQ(Controller().Monitors[0]->DisplayName, "one");
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);

  // Writable again, the same dialog saves.
  ASSERT_EQ(chmod(IniPath().c_str(), 0600), 0);
  d.BitBtn1->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "unsaved");
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Constants", "MaxTimeouts", ""), "7");
}

// Values that would switch the watchdog off, and their neighbours that are
// allowed. Refused: the box names the field and its range, the focus is in the
// field on the page that holds it, nothing is applied and the file is as
// start-up left it.
struct RangeCase {
  const char* Name;
  int Page;           // the tab the value is typed on
  const char* Field;  // object name of the edit
  const char* Value;
  int LeavePage;    // the tab chosen next; -1: none. OK is pressed there unless refused
  const char* Box;  // the text of the refusal; nullptr when the value is allowed
  int PageWithBox;  // the tab shown with the box
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.Name;
}

constexpr const char* kIntervalBox =
    "Nesprávná hodnota!\nInterval pro zkoušení spojení musí být 0 až 2147483647 ms.";

class RangeTest : public SettingsFormTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, RefusedWithTheFieldsBoxAndFocusOrApplied) {
  const RangeCase& c = GetParam();
  TSettingsForm& d = Dialog();
  SelectTab(c.Page);
  auto* edit = d.findChild<QLineEdit*>(QLatin1String(c.Field));
  ASSERT_NE(edit, nullptr);
  SetText(edit, QString::fromUtf8(c.Value));
  d.edtResetHost->setFocus();
  if (c.LeavePage != -1) SelectTab(c.LeavePage);
  if (boxes_.OutOfRangeTexts.empty()) d.BitBtn1->click();

  EXPECT_EQ(boxes_.InvalidValueCount, 0);
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
  if (c.Box == nullptr) {
    EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_NE(ReadFile(IniPath()), iniAfterStart_);
    return;
  }
  EXPECT_EQ(boxes_.OutOfRangeTexts, std::vector<std::string>{c.Box});
  ASSERT_NE(boxes_.FocusAtOutOfRange, nullptr);
  EXPECT_EQ(boxes_.FocusAtOutOfRange, edit);
  EXPECT_EQ(d.TabControl1->currentIndex(), c.PageWithBox);
  EXPECT_EQ(d.ShownPage(), c.PageWithBox);
  EXPECT_EQ(Text(edit), c.Value);
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(Controller().PingInterval.load(), 60000);
  EXPECT_EQ(Controller().PingThreads[c.Page]->ProbeTimeout(), 200 + 100 * c.Page);
  EXPECT_EQ(Controller().Monitors[c.Page]->AddressText, "127.0.0." + std::to_string(c.Page + 1));
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RangeTest,
    testing::Values(
        RangeCase{"IntervalMinusOne", 0, "edtInterval", "-1", -1, kIntervalBox, 0},
        RangeCase{"IntervalLeast", 0, "edtInterval", "-2147483648", -1, kIntervalBox, 0},
        RangeCase{"IntervalHexAllOnes", 2, "edtInterval", "$FFFFFFFF", -1, kIntervalBox, 2},
        RangeCase{"IntervalZero", 0, "edtInterval", "0", -1, nullptr, 0},
        RangeCase{"MaximumZero", 0, "edtMaxTimeouts", "0", -1, nullptr, 0},
        RangeCase{"MaximumMinusOne", 0, "edtMaxTimeouts", "-1", -1, nullptr, 0},
        RangeCase{"TimeOutZeroOnOk", 0, "edtAdrTO", "0", -1,
                  "Nesprávná hodnota!\nČekání na odezvu (Adresa 1) musí být 1 až 2147483647 ms.",
                  0},
        RangeCase{"TimeOutNegativeOnOk", 3, "edtAdrTO", "-$10", -1,
                  "Nesprávná hodnota!\nČekání na odezvu (Adresa 4) musí být 1 až 2147483647 ms.",
                  3},
        RangeCase{"TimeOutZeroOnTabChange", 2, "edtAdrTO", "0", 0,
                  "Nesprávná hodnota!\nČekání na odezvu (Adresa 3) musí být 1 až 2147483647 ms.",
                  2},
        RangeCase{"TimeOutLeastOnTabChange", 1, "edtAdrTO", "-2147483648", 3,
                  "Nesprávná hodnota!\nČekání na odezvu (Adresa 2) musí být 1 až 2147483647 ms.",
                  1},
        RangeCase{"TimeOutOne", 1, "edtAdrTO", "1", 3, nullptr, 3},
        RangeCase{"AddressEmptyOnThisPage", 3, "edtAdrIP", "", -1,
                  "Nesprávná hodnota!\nIP adresa (Adresa 4) nesmí být prázdná.", 3},
        RangeCase{"AddressEmptyOnAnotherPage", 1, "edtAdrIP", "", 3,
                  "Nesprávná hodnota!\nIP adresa (Adresa 2) nesmí být prázdná.", 1},
        RangeCase{"AddressBlanksOnAnotherPage", 2, "edtAdrIP", " \t ", 0,
                  "Nesprávná hodnota!\nIP adresa (Adresa 3) nesmí být prázdná.", 2}),
    [](const testing::TestParamInfo<RangeCase>& p) { return p.param.Name; });

TEST_F(SettingsFormTest, ARefusedValueCorrectedSavesWithOneBoxEach) {
  TSettingsForm& d = Dialog();
  SetText(d.edtAdrTO, "0");
  SetText(d.edtInterval, "-5");
  d.BitBtn1->click();
  SetText(d.edtAdrTO, "250");
  d.BitBtn1->click();
  SetText(d.edtInterval, "0");
  d.BitBtn1->click();

  EXPECT_EQ(boxes_.OutOfRangeTexts,
            (std::vector<std::string>{
                "Nesprávná hodnota!\nČekání na odezvu (Adresa 1) musí být 1 až 2147483647 ms.",
                kIntervalBox}));
  ASSERT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(Controller().PingInterval.load(), 0);
  EXPECT_EQ(Controller().PingThreads[0]->ProbeTimeout(), 250);
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host1", "Timeout", ""), "250");
}

TEST_F(SettingsFormTest, TheRealBoxIsCaptionedErrorAndShowsTheText) {
  QtMessageBoxes realBoxes;
  QString title;
  QString text;
  bool plain = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    plain = box->textFormat() == Qt::PlainText;
    box->accept();
  });
  realBoxes.OutOfRange(&Dialog(), IntervalRangeText());
  EXPECT_EQ(title.toStdString(), "Error");
  EXPECT_EQ(text.toStdString(), kIntervalBox);
  EXPECT_TRUE(plain);
}

// A name from a file written on a Czech Windows system: shown decoded, kept as
// bytes when the user leaves it alone, replaced by what was typed otherwise.
TEST_F(SettingsFormTest, ALegacyNameKeepsItsBytesUnlessEdited) {
  const std::string legacy = "Br\xE1na \x9Akola";  // "Brána škola" in Windows-1250
  TIniFile(IniPath()).WriteString("Host1", "DisplayName", legacy);
  TIniFile(IniPath()).WriteString("Host2", "DisplayName", legacy);
  dialog_.reset();
  form_.reset();
  form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
  ASSERT_EQ(form_->Start(), "");
  OpenDialog();
  TSettingsForm& d = Dialog();

  EXPECT_EQ(d.edtAdrDisp->text(), QStringLiteral("Brána škola"));
  SelectTab(1);
  SetText(d.edtAdrDisp, QStringLiteral("Brána škola 2"));
  SelectTab(0);
  EXPECT_EQ(d.Record(0).DisplayName, legacy);
  d.BitBtn1->click();
  ASSERT_EQ(d.result(), QDialog::Accepted);

  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host1", "DisplayName", ""), legacy);
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host2", "DisplayName", ""), "Brána škola 2");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), legacy);
  EXPECT_EQ(Controller().Monitors[0]->DisplayName, legacy);
  EXPECT_EQ(Controller().Monitors[1]->DisplayName, "Brána škola 2");
}

// The page beside the original ones, with an owner that only records what
// the dialog hands back.
class HistoryPageTest : public testing::Test, public ISettingsOwner {
 protected:
  void SetUp() override {
    for (int n = 0; n < 4; ++n) {
      current_.Hosts[n] = {"127.0.0." + std::to_string(n + 1), "h" + std::to_string(n + 1), 200,
                           n < 3};
    }
    current_.HistoryEnabled = false;
    current_.HistoryRetentionDays = 30;
    current_.NotifyEnabled = false;
    current_.MetricsListen = "127.0.0.1:9101";
    dialog_ = std::make_unique<TSettingsForm>(*this, boxes_);
    dialog_->show();
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }

  Settings CurrentSettings() const override { return current_; }
  void ApplySettings(const Settings& settings) override { applied_.push_back(settings); }

  Settings current_;
  std::vector<Settings> applied_;
  FakeBoxes boxes_;
  std::unique_ptr<TSettingsForm> dialog_;
};

TEST_F(HistoryPageTest, ShowsAndHandsBackTheNewSettings) {
  TSettingsForm& d = *dialog_;
  EXPECT_FALSE(d.chbHistory->isChecked());
  EXPECT_EQ(d.edtHistoryDays->text().toStdString(), "30");
  EXPECT_FALSE(d.edtHistoryDays->isEnabled());  // days count only while history is kept
  EXPECT_FALSE(d.chbNotify->isChecked());
  EXPECT_EQ(d.edtMetricsListen->text().toStdString(), "127.0.0.1:9101");

  d.Pages->setCurrentWidget(d.HistoryPage);
  d.chbHistory->setChecked(true);
  EXPECT_TRUE(d.edtHistoryDays->isEnabled());
  d.edtHistoryDays->setText("400");
  d.chbNotify->setChecked(true);
  d.edtMetricsListen->setText("");
  d.BitBtn1->click();

  ASSERT_EQ(applied_.size(), 1u);
  const Settings& s = applied_[0];
  EXPECT_TRUE(s.HistoryEnabled);
  EXPECT_EQ(s.HistoryRetentionDays, 400);
  EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
  EXPECT_TRUE(s.NotifyEnabled);
  EXPECT_EQ(s.MetricsListen, "");
  // The original fields go back as they were.
  EXPECT_EQ(s.Hosts[1].Address, "127.0.0.2");
  EXPECT_EQ(s.Hosts[3].ResetEnabled, false);
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

struct NewFieldCase {
  const char* Name;
  const char* Days;
  const char* Listen;
  const char* RefusedField;  // object name, or nullptr when OK passes
};

void PrintTo(const NewFieldCase& c, std::ostream* os) {
  *os << c.Name;
}

class NewFieldCheckTest : public HistoryPageTest,
                          public testing::WithParamInterface<NewFieldCase> {};

TEST_P(NewFieldCheckTest, RefusesWithTheFieldsPageShown) {
  const NewFieldCase& c = GetParam();
  TSettingsForm& d = *dialog_;
  d.chbHistory->setChecked(true);
  d.edtHistoryDays->setText(QString::fromUtf8(c.Days));
  d.edtMetricsListen->setText(QString::fromUtf8(c.Listen));
  d.BitBtn1->click();
  if (c.RefusedField == nullptr) {
    EXPECT_EQ(applied_.size(), 1u);
    EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
    return;
  }
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(boxes_.OutOfRangeTexts.size(), 1u);
  EXPECT_EQ(boxes_.OutOfRangeTexts[0].rfind("Nesprávná hodnota!\n", 0), 0u);
  EXPECT_EQ(d.Pages->currentWidget(), d.HistoryPage);
  ASSERT_NE(boxes_.FocusAtOutOfRange, nullptr);
  EXPECT_EQ(boxes_.FocusAtOutOfRange->objectName().toStdString(), c.RefusedField);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewFieldCheckTest,
    testing::Values(NewFieldCase{"LeastDays", "2", "", nullptr},
                    NewFieldCase{"OneDay", "1", "", "edtHistoryDays"},
                    NewFieldCase{"DaysNotANumber", "dva", "", "edtHistoryDays"},
                    NewFieldCase{"AddressAndPort", "30", "127.0.0.1:9101", nullptr},
                    NewFieldCase{"NameAndPort", "30", "localhost:9101", nullptr},
                    NewFieldCase{"BracketedIpv6", "30", "[::1]:9101", "edtMetricsListen"},
                    NewFieldCase{"BareIpv6", "30", "::1:9101", "edtMetricsListen"},
                    // The programs would refuse to start with a name to look up.
                    NewFieldCase{"OtherName", "30", "monitor.example:9101", "edtMetricsListen"},
                    NewFieldCase{"NoPort", "30", "127.0.0.1", "edtMetricsListen"},
                    NewFieldCase{"NoAddress", "30", ":9101", "edtMetricsListen"},
                    NewFieldCase{"PortZero", "30", "127.0.0.1:0", "edtMetricsListen"},
                    NewFieldCase{"PortTooLarge", "30", "127.0.0.1:65536", "edtMetricsListen"},
                    NewFieldCase{"PortNotANumber", "30", "127.0.0.1:http", "edtMetricsListen"}),
    [](const testing::TestParamInfo<NewFieldCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace pingard
