/*
 * Works the settings dialog as a user does, by filling its widgets and pressing OK or cancelling,
 * and checks what comes out at the other end. One base fixture runs the whole program on an ini
 * file in a temporary directory, so a test can compare the controller, the main window and the
 * file's bytes. The other base fixture is itself the dialog's owner and only records the settings
 * it is handed. Message boxes go to a fake that keeps their texts and the widget that had the
 * focus. A dialog refers to its owner and its boxes, so it is opened after them and dropped before
 * them.
 */
#include "ui/settings_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>

#include "platform/event.h"
#include "platform/profile_file.h"
#include "tests/core/controller_internals.h"
#include "tests/core/settings_expect.h"
#include "tests/ui/ui_test_support.h"

namespace pingard {
namespace {

using test::ExpectDegraded;
using test::ExpectSameChecks;

using test::CrLf;
using test::FakeBoxes;
using test::LoopbackIni;
using test::ReadFile;
using test::TempWorkDir;
using test::WriteFile;

// The Linux build offers every page and method.
constexpr Capabilities kLinux{true, true, true};

// A running program (loopback hosts, long pauses so the workers stay idle) and
// its settings dialog, shown without a modal loop.
class SettingsFormTest : public testing::Test {
 protected:
  // The order matters: the file has to exist before the program starts on it, and the dialog needs
  // the running program's controller. The two numbers are the ping interval and the maximum of
  // time-outs, 60000 and 1000, which the tests later expect to find unchanged after a refusal or a
  // cancel.
  void SetUp() override {
    WriteFile(dir_.File("watchdog.ini"), LoopbackIni(60000, 1000));
    form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
    ASSERT_EQ(form_->Start(), "");
    // Taken after the start and not before it, because start-up itself writes into the file.
    // Compared with the bytes written above, the dialog would be blamed for the keys start-up
    // adds.
    iniAfterStart_ = ReadFile(IniPath());
    OpenDialog();
  }

  // The dialog holds a reference to the form's controller, so it has to go before the form does.
  void TearDown() override {
    dialog_.reset();
    form_.reset();
  }

  // The program started again on the file as it now is, without a dialog.
  void Restart() {
    // Both are reset before the new form is made. An assignment alone would construct the new
    // program while the old one was still alive, and the two would then run on the same file.
    dialog_.reset();
    form_.reset();
    form_ = std::make_unique<TMainForm>(Edition104(), ResetSessionFactory{}, boxes_);
    ASSERT_EQ(form_->Start(), "");
  }

  // Needs a started form_. Waiting for the window to become active is what makes the focus checks
  // meaningful, since a widget gets the keyboard focus only in an active window. A failing ASSERT
  // here leaves just this helper, not the test that called it.
  void OpenDialog() {
    dialog_ = std::make_unique<TSettingsForm>(form_->Controller(), boxes_, kLinux);
    dialog_->show();
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }

  std::string IniPath() const { return dir_.File("watchdog.ini"); }
  MainController& Controller() { return form_->Controller(); }
  TSettingsForm& Dialog() { return *dialog_; }
  // Changing the index runs the dialog's own handling of a tab change, which stores the page being
  // left and may refuse it. After a refusal the index is back on the old tab, so callers must not
  // assume that they arrived.
  void SelectTab(int index) { dialog_->TabControl1->setCurrentIndex(index); }
  // QLineEdit::setText emits textChanged but not textEdited, so the dialog can see the new value
  // but gets no sign that a user typed it.
  static void SetText(QLineEdit* edit, const QString& text) { edit->setText(text); }
  static std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

  // The non-empty lines of the file, in order.
  std::vector<std::string> IniLines() const {
    // getline splits at the line feed, and the carriage return is cut off before the test for an
    // empty line. A blank CRLF line, read as a lone carriage return, is therefore dropped as well.
    // Line endings need a check of their own on the raw file.
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(IniPath()));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  // Members are destroyed in the reverse of this order: the dialog, the form, the boxes and last
  // the directory object. Keep it so, as each one uses those declared above it.
  TempWorkDir dir_;
  FakeBoxes boxes_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<TSettingsForm> dialog_;
  // The baseline for "nothing was saved", compared byte for byte. Restart() does not renew it, so
  // a test that changes the file and restarts has to take a snapshot of its own.
  std::string iniAfterStart_;
};

// The expected values are those of the fixture's file as the tabs show them: the first host's
// record in the tabbed area, and the interval, the maximum and the reset host beside it.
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
  ASSERT_EQ(d.Pages->count(), 4);
  EXPECT_EQ(d.Pages->tabText(0).toStdString(), "Sledování");
  EXPECT_EQ(d.Pages->tabText(1).toStdString(), "Historie a upozornění");
  EXPECT_EQ(d.Pages->tabText(2).toStdString(), "Restart zařízení");
  EXPECT_EQ(d.Pages->tabText(3).toStdString(), "Kontroly");
  EXPECT_EQ(d.Pages->currentWidget(), d.WatchPage);
  // The first page keeps the original client area's fields where they were;
  // the page may be larger, when another page needs the room.
  EXPECT_GE(d.WatchPage->width(), 354);
  // A lower bound only, because the pages of a tab widget share one size and a larger page widens
  // this one. The fields' own places are checked exactly below.
  EXPECT_GE(d.WatchPage->height(), 304);
  const auto geometry = [&](const char* name) {
    return d.WatchPage->findChild<QWidget*>(QLatin1String(name))->geometry();
  };
  // A geometry is relative to the widget's parent. The lowest area ends at 168 + 132 = 300 and the
  // right edges lie at 8 + 337 = 345, so everything stays inside the 354 by 304 asked for above.
  EXPECT_EQ(geometry("GroupBox1"), QRect(8, 8, 337, 73));
  EXPECT_EQ(geometry("GroupBox2"), QRect(8, 88, 337, 52));
  EXPECT_EQ(geometry("TabControl1Area"), QRect(8, 168, 337, 132));
}

struct CheckCase {
  // Becomes a part of the test's name through the generator below, so it has to be unique in the
  // table and made of letters and digits.
  const char* Name;
  const char* Text;
  bool Passes;
};

// GoogleTest finds this overload through the argument's namespace. Without it a parameter would be
// printed as raw bytes, which here are mostly pointers and differ from run to run.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.Name;
}

class CheckIntegerEditTest : public SettingsFormTest,
                             public testing::WithParamInterface<CheckCase> {};

// The check is called directly, and its refusal goes to the box without a range. The OK button and
// a tab change use the box that names the field instead, as the tests further down show.
TEST_P(CheckIntegerEditTest, PassesOrShowsTheBoxWithFocusInTheEdit) {
  const CheckCase& c = GetParam();
  // The focus starts in another field, so finding it in the time-out edit when the box appears
  // proves that the check moved it there.
  Dialog().edtInterval->setFocus();
  SetText(Dialog().edtAdrTO, QString::fromUtf8(c.Text));
  EXPECT_EQ(Dialog().CheckIntegerEdit(Dialog().edtAdrTO), c.Passes);
  EXPECT_EQ(boxes_.InvalidValueCount, c.Passes ? 0 : 1);
  if (!c.Passes) {
    EXPECT_EQ(boxes_.FocusAtInvalidValue, Dialog().edtAdrTO);
  }
}

// The check is about form and not about range: "-1" passes although no time-out may be negative.
// "$5DC" is hexadecimal for 1500. A blank is allowed before the digits but not after them, and
// 2147483648 is one more than a signed 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(Table, CheckIntegerEditTest,
                         testing::Values(CheckCase{"LeadingBlank", " 1500", true},
                                         CheckCase{"MinusOne", "-1", true},
                                         CheckCase{"DollarHex", "$5DC", true},
                                         CheckCase{"TrailingBlank", "1500 ", false},
                                         CheckCase{"Empty", "", false},
                                         CheckCase{"BeyondMax", "2147483648", false}),
                         [](const testing::TestParamInfo<CheckCase>& p) { return p.param.Name; });

// Leaving a tab is the moment its fields are stored, so that is where a bad time-out is caught.
// Storing is all or nothing: the valid new name typed beside the letters does not reach the record
// either, while both edits keep what was typed.
TEST_F(SettingsFormTest, LettersInTheTimeOutKeepThePage) {
  TSettingsForm& d = Dialog();
  SetText(d.edtAdrTO, "12ab");
  SetText(d.edtAdrDisp, "first");
  SelectTab(2);

  // Letters are refused as a time-out out of range is: the box names the field.
  const std::vector<std::string> box{
      "Nesprávná hodnota!\nČekání na odezvu (Adresa 1) musí být 1 až 2147483647 ms."};
  EXPECT_EQ(boxes_.InvalidValueCount, 0);
  EXPECT_EQ(boxes_.OutOfRangeTexts, box);
  EXPECT_EQ(boxes_.FocusAtOutOfRange, d.edtAdrTO);
  EXPECT_EQ(d.TabControl1->currentIndex(), 0);
  EXPECT_EQ(d.ShownPage(), 0);
  EXPECT_EQ(Text(d.edtAdrTO), "12ab");
  EXPECT_EQ(Text(d.edtAdrDisp), "first");
  // The record still holds the old number and, below, the old name. Had the fields been stored one
  // by one, the name could have changed although the page was refused.
  EXPECT_EQ(d.Record(0).Timeout, 200);
  EXPECT_EQ(d.Record(0).DisplayName, "one");

  // Corrected, the page is stored and the next one shown.
  SetText(d.edtAdrTO, "$12C");
  // "$12C" is 1 * 256 + 2 * 16 + 12 = 300, the number expected in the record below.
  SelectTab(2);
  // The list is still the one text from before, which shows that the corrected page raised no
  // second box.
  EXPECT_EQ(boxes_.OutOfRangeTexts, box);
  EXPECT_EQ(d.ShownPage(), 2);
  EXPECT_EQ(d.Record(0).Timeout, 300);
  EXPECT_EQ(d.Record(0).DisplayName, "first");
  EXPECT_EQ(Text(d.edtAdrIP), "127.0.0.3");
  EXPECT_EQ(Text(d.edtAdrTO), "400");
}

// Each change of tab stores the page left and loads the page entered, so the name comes back from
// the dialog's own records. Those records are a working copy: cancelling discards them, and the
// window, the monitors and the file never see the name.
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
  EXPECT_EQ(Internals(Controller()).Monitors[1]->DisplayName, "two");
  EXPECT_TRUE(Internals(Controller()).Monitors[1]->ResetEnabled);
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

// The three ways to leave the dialog without OK. Each must end with the same result and leave
// nothing behind.
enum class ECancel { StornoButton, EscapeKey, CloseButton };

// Prints just the number, as the readable name of a case comes from the generator at the
// instantiation.
void PrintTo(ECancel e, std::ostream* os) {
  *os << static_cast<int>(e);
}

class CancelTest : public SettingsFormTest, public testing::WithParamInterface<ECancel> {};

// Every field of the first page and two reset flags are changed before the cancel, so a value
// applied too early would show up in at least one of the checks on the controller, the workers,
// the window or the file.
TEST_P(CancelTest, ChangesNothingInTheWindowOrTheFile) {
  TSettingsForm& d = Dialog();
  SetText(d.edtInterval, "10");
  SetText(d.edtMaxTimeouts, "1");
  SetText(d.edtResetHost, "127.0.0.99");
  SetText(d.edtAdrIP, "127.0.0.42");
  SetText(d.edtAdrDisp, "changed");
  SetText(d.edtAdrTO, "999");
  d.chbAdrReset->setChecked(false);
  // Going to another tab stores the first page into the dialog's records. The cancel thus has
  // stored changes to throw away, not only text standing in the edits.
  SelectTab(3);
  d.chbAdrReset->setChecked(true);

  switch (GetParam()) {
    case ECancel::StornoButton:
      QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
      break;
    case ECancel::EscapeKey:
      // The key is sent to an edit and not to the dialog. The edit leaves Escape unhandled, and it
      // travels up to the dialog, which rejects.
      QTest::keyClick(d.edtAdrIP, Qt::Key_Escape);
      break;
    case ECancel::CloseButton:
      d.close();
      break;
  }

  EXPECT_FALSE(d.isVisible());
  // Rejected is also the result a dialog has before it was ever closed, so this line proves little
  // without the visibility check above it.
  EXPECT_EQ(d.result(), QDialog::Rejected);
  MainController& c = Controller();
  EXPECT_EQ(Internals(c).PingInterval.load(), 60000);
  EXPECT_EQ(Internals(c).MaxTimeouts, 1000);
  EXPECT_EQ(Internals(c).ResetHostName, "127.0.0.5");
  EXPECT_EQ(Internals(c).Monitors[0]->AddressText, "127.0.0.1");
  EXPECT_EQ(Internals(c).Monitors[0]->DisplayName, "one");
  EXPECT_TRUE(Internals(c).Monitors[0]->ResetEnabled);
  EXPECT_FALSE(Internals(c).Monitors[3]->ResetEnabled);
  // The worker holds its own copy of the address and the time-out, separate from the monitor's, so
  // both are looked at.
  EXPECT_EQ(Internals(c).PingThreads[0]->TargetAddress(), "127.0.0.1");
  EXPECT_EQ(Internals(c).PingThreads[0]->ProbeTimeout(), 200);
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "one");
  // An int added to the unsigned sizes gives an unsigned sum, hence the 0u. A zero sum means that
  // no kind of box appeared at all.
  EXPECT_EQ(boxes_.InvalidValueCount + boxes_.OutOfRangeTexts.size() + boxes_.GeneralErrors.size(),
            0u);
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

INSTANTIATE_TEST_SUITE_P(Table, CancelTest,
                         testing::Values(ECancel::StornoButton, ECancel::EscapeKey,
                                         ECancel::CloseButton),
                         [](const testing::TestParamInfo<ECancel>& p) {
                           // There is no default branch, so a compiler that warns about unhandled
                           // enumerators points here when a way to cancel is added. The return
                           // after the switch covers values outside the enumeration.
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

// Values are typed on all four tabs and applied by a single OK. Some fields are left alone on
// purpose, such as host 2's reset flag and host 3's time-out of 400, to show that untouched fields
// go through unchanged.
TEST_F(SettingsFormTest, OkAppliesEverythingAtOnce) {
  TSettingsForm& d = Dialog();
  SetText(d.edtInterval, "750");
  // Hexadecimal for 16. The file later holds "16", so numbers are saved in decimal however they
  // were typed.
  SetText(d.edtMaxTimeouts, "$10");
  SetText(d.edtResetHost, "127.0.0.9");
  // Host 1: name, time-out and reset flag.
  SetText(d.edtAdrDisp, "alpha");
  SetText(d.edtAdrTO, "250");
  d.chbAdrReset->setChecked(false);
  // Host 2: an address in a short numeric form, which resolves to the dotted one.
  SelectTab(1);
  // In the short notation the last part fills all the bytes that remain. With three parts the 5
  // covers two bytes, which gives 127.0.0.5.
  SetText(d.edtAdrIP, "127.0.5");
  SetText(d.edtAdrDisp, "beta");
  // The C notation for hexadecimal is accepted too: 1 * 256 + 15 * 16 + 4 = 500.
  SetText(d.edtAdrTO, "0x1F4");
  // Host 3: an empty name is a name too.
  SelectTab(2);
  // With two parts the 7 covers three bytes, which gives 127.0.0.7.
  SetText(d.edtAdrIP, "127.7");
  SetText(d.edtAdrDisp, "");
  // Host 4: joins the reset rule; OK is pressed with Enter while on this page.
  SelectTab(3);
  SetText(d.edtAdrDisp, "gamma");
  SetText(d.edtAdrTO, "450");
  d.chbAdrReset->setChecked(true);
  // Enter in an edit presses the dialog's default button. The fourth tab has not been left at this
  // point, so OK itself must store the page being shown, or "gamma", 450 and the flag would be
  // lost.
  QTest::keyClick(d.edtAdrTO, Qt::Key_Return);

  ASSERT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
  MainController& c = Controller();
  EXPECT_EQ(Internals(c).PingInterval.load(), 750);
  EXPECT_EQ(Internals(c).MaxTimeouts, 16);
  EXPECT_EQ(Internals(c).ResetHostName, "127.0.0.9");

  struct Expected {
    const char* Address;
    const char* Name;
    int32_t Timeout;
    bool Reset;
  };
  // The addresses are the resolved ones, since the monitors and the workers hold those. The typed
  // forms are looked for in the file below.
  const Expected expected[4] = {{"127.0.0.1", "alpha", 250, false},
                                {"127.0.0.5", "beta", 500, true},
                                {"127.0.0.7", "", 400, true},
                                {"127.0.0.4", "gamma", 450, true}};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("host " + std::to_string(n + 1));
    EXPECT_EQ(Internals(c).Monitors[n]->AddressText, expected[n].Address);
    EXPECT_EQ(Internals(c).PingThreads[n]->TargetAddress(), expected[n].Address);
    EXPECT_EQ(Internals(c).PingThreads[n]->ProbeTimeout(), expected[n].Timeout);
    EXPECT_EQ(Internals(c).Monitors[n]->DisplayName, expected[n].Name);
    EXPECT_EQ(form_->HostText(n, HostColumn::Name), expected[n].Name);
    EXPECT_EQ(Internals(c).Monitors[n]->ResetEnabled, expected[n].Reset);
  }

  // The file holds the addresses as typed, not as resolved.
  TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString("Constants", "MaxTimeouts", ""), "16");
  EXPECT_EQ(ini.ReadString("Constants", "PingInterval", ""), "750");
  EXPECT_EQ(ini.ReadString("ResetHost", "Hostname", ""), "127.0.0.9");
  // Asked for as "Hostname" although the dialog writes "HostName": the lookup of a key ignores the
  // case of its letters.
  EXPECT_EQ(ini.ReadString("Host2", "Hostname", ""), "127.0.5");
  EXPECT_EQ(ini.ReadString("Host2", "Timeout", ""), "500");
  EXPECT_EQ(ini.ReadString("Host3", "Hostname", ""), "127.7");
  // The default "x" tells the two cases apart: a missing key would give "x", while a key that is
  // present with nothing after the equals sign gives the empty name.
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
  // No field was touched, and still all these keys are written. The order is visible only because
  // the file is gone: in an existing file the keys would keep the places they already have.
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
  // The whole file is compared, so an extra key fails the test as much as a missing one. The reset
  // host's key is spelled "Hostname" and the four hosts' key "HostName", and the script's keys are
  // absent because the dialog does not rewrite a script nobody changed.
  EXPECT_EQ(IniLines(), expected);
  // IniLines() has removed the carriage returns, so the CRLF endings are checked on the raw text.
  EXPECT_NE(ReadFile(IniPath()).find("MaxTimeouts=1000\r\n"), std::string::npos);
}

TEST_F(SettingsFormTest, OkWithoutChangesStoresAHostNameByItsAddress) {
  // Host 2 configured in a short numeric form that start-up resolved.
  TIniFile(IniPath()).WriteString("Host2", "Hostname", "127.2");
  // An ASSERT inside Restart() returns only from Restart(). This wrapper carries the failure over,
  // so the test does not go on with a program that did not start.
  ASSERT_NO_FATAL_FAILURE(Restart());
  OpenDialog();
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host2", "Hostname", ""), "127.0.0.2");
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host1", "Hostname", ""), "127.0.0.1");
}

// The session factory is given to the form's constructor, so the fixture's program is replaced by
// one whose factory counts its calls. It returns no session, which is enough here, because only
// the decision to start a reset is tested.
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
  // Zero is the lowest interval allowed. With a maximum of 1 a single failure per host fills the
  // quota, where the file's 1000 would need a thousand.
  SetText(Dialog().edtInterval, "0");
  SetText(Dialog().edtMaxTimeouts, "1");
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(Internals(Controller()).PingInterval.load(), 0);
  EXPECT_EQ(Internals(Controller()).MaxTimeouts, 1);

  // One failure of each host taking part (hosts 1 to 3) is now enough.
  Controller().HandleResult(0, -1);
  Controller().HandleResult(1, -1);
  // Two of the three hosts that take part have failed, which is not enough yet. The third one
  // below tips the rule. Host 4 is left out, as its reset flag is off in the fixture's file.
  EXPECT_EQ(sessions, 0);
  Controller().HandleResult(2, -1);
  EXPECT_EQ(sessions, 1);
  // The factory captured the local counter by reference. The program must therefore end inside the
  // test body, as TearDown runs only after the counter is gone.
  dialog_.reset();
  form_.reset();
}

// The boxes of the first page's numbers: letters or an empty field are
// refused with the same text as a number out of range.
constexpr const char* kIntervalBox =
    "Nesprávná hodnota!\nInterval pro zkoušení spojení musí být 0 až 2147483647 ms.";
// The range is that of a whole signed 32-bit integer, so this box can only appear for text that is
// no such integer. Zero and negative maxima are accepted.
constexpr const char* kMaximumBox =
    "Nesprávná hodnota!\nMaximální dovolený počet výpadků musí být -2147483648 až 2147483647.";
// Names the first tab. The number in brackets follows the tab holding the value, so cases on other
// tabs spell out their own text.
constexpr const char* kTimeOutBox =
    "Nesprávná hodnota!\nČekání na odezvu (Adresa 1) musí být 1 až 2147483647 ms.";

struct BadInputCase {
  // The three values are typed together, and Box and FocusedEdit say which one of them has to be
  // reported.
  const char* Name;
  const char* Timeout;
  const char* Maximum;
  const char* Interval;
  const char* FocusedEdit;
  const char* Box;  // the one box's text, naming the field with the focus
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
  *os << c.Name;
}

class BadInputOnOkTest : public SettingsFormTest,
                         public testing::WithParamInterface<BadInputCase> {};

// OK checks the time-out of the page shown, then the maximum, then the interval, and stops at the
// first bad one. All checks come before anything is applied: the valid reset host and name typed
// beside the bad value must not get through either.
TEST_P(BadInputOnOkTest, OneBoxFocusOnTheFirstAndNothingApplied) {
  const BadInputCase& c = GetParam();
  TSettingsForm& d = Dialog();
  SetText(d.edtAdrTO, c.Timeout);
  SetText(d.edtMaxTimeouts, c.Maximum);
  SetText(d.edtInterval, c.Interval);
  SetText(d.edtResetHost, "127.0.0.77");
  SetText(d.edtAdrDisp, "never");
  d.BitBtn1->click();

  EXPECT_EQ(boxes_.InvalidValueCount, 0);
  // Comparing with a list of one text asserts the number of boxes as well as the wording. Two bad
  // values must not give two boxes.
  EXPECT_EQ(boxes_.OutOfRangeTexts, std::vector<std::string>{c.Box});
  ASSERT_NE(boxes_.FocusAtOutOfRange, nullptr);
  EXPECT_EQ(boxes_.FocusAtOutOfRange->objectName().toStdString(), c.FocusedEdit);
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(Internals(Controller()).MaxTimeouts, 1000);
  EXPECT_EQ(Internals(Controller()).PingInterval.load(), 60000);
  EXPECT_EQ(Internals(Controller()).ResetHostName, "127.0.0.5");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "one");
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

// The first three rows break one field each. The last two fix the order of the checks: with all
// three bad the time-out is reported, and with the maximum and the interval bad it is the maximum.
// "1 " is refused for its trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInputOnOkTest,
    testing::Values(BadInputCase{"TimeOut", "x", "5", "100", "edtAdrTO", kTimeOutBox},
                    BadInputCase{"Maximum", "100", "five", "100", "edtMaxTimeouts", kMaximumBox},
                    BadInputCase{"Interval", "100", "5", "", "edtInterval", kIntervalBox},
                    BadInputCase{"AllThree", "?", "?", "?", "edtAdrTO", kTimeOutBox},
                    BadInputCase{"MaximumAndInterval", "100", "1 ", " ", "edtMaxTimeouts",
                                 kMaximumBox}),
    [](const testing::TestParamInfo<BadInputCase>& p) { return p.param.Name; });

// Saving is not a transaction. The maximum and the interval are put in force before the first
// write to the file, and the failure of that write stops everything after it. This test pins down
// exactly where the line runs. The file mode has to bind the user running the tests, which it does
// not for root.
TEST_F(SettingsFormTest, AFailingWriteShowsTheGeneralBoxAndKeepsTheDialogOpen) {
  ASSERT_EQ(chmod(IniPath().c_str(), 0444), 0);
  TSettingsForm& d = Dialog();
  SetText(d.edtMaxTimeouts, "7");
  SetText(d.edtInterval, "900");
  SetText(d.edtResetHost, "127.0.0.66");
  SetText(d.edtAdrDisp, "unsaved");
  d.BitBtn1->click();

  ASSERT_EQ(boxes_.GeneralErrors.size(), 1u);
  // The box carries the text of the write error, with the path of the file.
  EXPECT_EQ(boxes_.GeneralErrors[0], "Unable to write to " + IniPath() + ".");
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  // What came before the first write is in force; nothing after it.
  EXPECT_EQ(Internals(Controller()).MaxTimeouts, 7);
  EXPECT_EQ(Internals(Controller()).PingInterval.load(), 900);
  EXPECT_EQ(Internals(Controller()).ResetHostName, "127.0.0.5");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "one");
  EXPECT_EQ(Internals(Controller()).Monitors[0]->DisplayName, "one");
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);

  // Writable again, the same dialog saves.
  ASSERT_EQ(chmod(IniPath().c_str(), 0600), 0);
  // The dialog stayed open with what was typed, so a second OK needs no retyping: the name that
  // was not applied at the first attempt now reaches the window and the file.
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
  // Also the number, from zero, of the host whose worker and monitor are checked after a refusal.
  int Page;           // the tab the value is typed on
  const char* Field;  // object name of the edit
  const char* Value;
  // With a tab chosen, a bad time-out is caught when the page is left and OK is not pressed. With
  // -1 the same kind of value is caught by OK.
  int LeavePage;    // the tab chosen next; -1: none. OK is pressed there unless refused
  const char* Box;  // the text of the refusal; nullptr when the value is allowed
  // Read only for refused values. The interval and the maximum lie outside the tabs, so for them
  // the tab is the one on which they were typed.
  int PageWithBox;  // the tab shown with the box
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.Name;
}

class RangeTest : public SettingsFormTest, public testing::WithParamInterface<RangeCase> {};

// One body serves both outcomes. The value is typed on its tab, the tab is left if the case says
// so, and OK follows unless the change of tab was already refused. A missing Box text then selects
// the short branch for accepted values.
TEST_P(RangeTest, RefusedWithTheFieldsBoxAndFocusOrApplied) {
  const RangeCase& c = GetParam();
  TSettingsForm& d = Dialog();
  SelectTab(c.Page);
  auto* edit = d.findChild<QLineEdit*>(QLatin1String(c.Field));
  ASSERT_NE(edit, nullptr);
  SetText(edit, QString::fromUtf8(c.Value));
  // The focus is parked in a field that no case tests, so finding it in the refused edit shows
  // that the dialog put it there.
  d.edtResetHost->setFocus();
  if (c.LeavePage != -1) SelectTab(c.LeavePage);
  // After a refusal on the change of tab, OK would refuse the same value again and add a second
  // box, which the comparison with one text below would not accept.
  if (boxes_.OutOfRangeTexts.empty()) d.BitBtn1->click();

  EXPECT_EQ(boxes_.InvalidValueCount, 0);
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
  if (c.Box == nullptr) {
    EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Holds even when the accepted value changes little, since OK respells the hosts' address key.
    // It shows that a save did take place.
    EXPECT_NE(ReadFile(IniPath()), iniAfterStart_);
    return;
  }
  EXPECT_EQ(boxes_.OutOfRangeTexts, std::vector<std::string>{c.Box});
  ASSERT_NE(boxes_.FocusAtOutOfRange, nullptr);
  EXPECT_EQ(boxes_.FocusAtOutOfRange, edit);
  EXPECT_EQ(d.TabControl1->currentIndex(), c.PageWithBox);
  EXPECT_EQ(d.ShownPage(), c.PageWithBox);
  // The refused text stays in the field for the user to correct and is not replaced by the old
  // number.
  EXPECT_EQ(Text(edit), c.Value);
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(Internals(Controller()).PingInterval.load(), 60000);
  // The fixture's time-outs are 200, 300, 400 and 500, so the host on tab index 3 has 200 + 100 *
  // 3 = 500.
  EXPECT_EQ(Internals(Controller()).PingThreads[c.Page]->ProbeTimeout(), 200 + 100 * c.Page);
  EXPECT_EQ(Internals(Controller()).Monitors[c.Page]->AddressText,
            "127.0.0." + std::to_string(c.Page + 1));
  EXPECT_EQ(ReadFile(IniPath()), iniAfterStart_);
}

// The limits are tested from both sides: an interval of 0 passes and -1 does not, a time-out of 1
// passes and 0 does not. "$FFFFFFFF" has all 32 bits set and is no interval, and "-$10" is -16.
// Rows with a tab to go to next test the check on leaving a page, the others the one on OK.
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
        // Letters or nothing are refused like a number out of range.
        RangeCase{"IntervalLetters", 1, "edtInterval", "abc", -1, kIntervalBox, 1},
        RangeCase{"MaximumEmpty", 0, "edtMaxTimeouts", "", -1, kMaximumBox, 0},
        RangeCase{"TimeOutLettersOnOk", 2, "edtAdrTO", "abc", -1,
                  "Nesprávná hodnota!\nČekání na odezvu (Adresa 3) musí být 1 až 2147483647 ms.",
                  2},
        RangeCase{"TimeOutEmptyOnTabChange", 3, "edtAdrTO", "", 1,
                  "Nesprávná hodnota!\nČekání na odezvu (Adresa 4) musí být 1 až 2147483647 ms.",
                  3},
        // The addresses are not checked: an empty one is applied as typed.
        RangeCase{"AddressEmptyOnThisPage", 3, "edtAdrIP", "", -1, nullptr, 3},
        RangeCase{"AddressEmptyOnAnotherPage", 1, "edtAdrIP", "", 3, nullptr, 3},
        RangeCase{"AddressBlanksOnAnotherPage", 2, "edtAdrIP", " \t ", 0, nullptr, 0}),
    [](const testing::TestParamInfo<RangeCase>& p) { return p.param.Name; });

// Empty texts are values here and not a sign of missing input. The reset host, an address and a
// name can all be cleared, and OK neither refuses them nor falls back to the old ones.
TEST_F(SettingsFormTest, EmptyAddressNameAndResetHostAreAppliedAndSaved) {
  TSettingsForm& d = Dialog();
  SetText(d.edtResetHost, "");
  SetText(d.edtAdrIP, "");
  SetText(d.edtAdrDisp, "");
  SelectTab(2);
  SetText(d.edtAdrIP, "   ");
  d.BitBtn1->click();

  EXPECT_EQ(boxes_.InvalidValueCount, 0);
  EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
  ASSERT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(Internals(Controller()).ResetHostName, "");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), "");
  TIniFile ini(IniPath());
  // The default "?" shows that the key is present and empty. With an empty default a missing key
  // would pass as well.
  EXPECT_EQ(ini.ReadString("ResetHost", "Hostname", "?"), "");
  EXPECT_EQ(ini.ReadString("Host1", "HostName", "?"), "");
  EXPECT_EQ(ini.ReadString("Host1", "DisplayName", "?"), "");
  // Looked for in the raw text, so that the three blanks are compared as the file stores them and
  // not as a reader hands them back.
  EXPECT_NE(ReadFile(IniPath()).find("[Host3]\r\nHostName=   \r\n"), std::string::npos);
}

// Two fields are wrong at once, and each OK reports just the first one left: the time-out at the
// first press, the interval of -5 at the second, none at the third, which saves. Every press
// checks all over again.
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
  EXPECT_EQ(Internals(Controller()).PingInterval.load(), 0);
  EXPECT_EQ(Internals(Controller()).PingThreads[0]->ProbeTimeout(), 250);
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host1", "Timeout", ""), "250");
}

// The other tests replace the boxes by a fake, so this one makes sure that the real implementation
// shows the same text.
TEST_F(SettingsFormTest, TheRealBoxIsCaptionedErrorAndShowsTheText) {
  QtMessageBoxes realBoxes;
  QString title;
  QString text;
  bool plain = false;
  // OutOfRange() blocks in the box's own event loop. The timer is set before that call and fires
  // inside the loop, where it reads the box and accepts it. Without the accept the call would not
  // return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    // Plain text keeps Qt from reading markup into the message, which its automatic detection
    // might otherwise do.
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
  // A hexadecimal escape goes on for as long as hexadecimal digits follow. Here "n" and "k" end
  // the two escapes, and a letter from a to f in their place would be swallowed.
  const std::string legacy = "Br\xE1na \x9Akola";  // "Brána škola" in Windows-1250
  TIniFile(IniPath()).WriteString("Host1", "DisplayName", legacy);
  TIniFile(IniPath()).WriteString("Host2", "DisplayName", legacy);
  ASSERT_NO_FATAL_FAILURE(Restart());
  OpenDialog();
  TSettingsForm& d = Dialog();

  // The bytes are not valid UTF-8, so what is shown is a decoded form of them. Writing the edit's
  // text back would change the bytes, which is why an untouched field has to keep the original
  // ones.
  EXPECT_EQ(d.edtAdrDisp->text(), QStringLiteral("Brána škola"));
  SelectTab(1);
  SetText(d.edtAdrDisp, QStringLiteral("Brána škola 2"));
  SelectTab(0);
  // Host 1 was left and entered again on the way, so its page has been stored once. The record
  // still holds the old bytes, so storing a page must tell a name left alone from an edited one.
  EXPECT_EQ(d.Record(0).DisplayName, legacy);
  d.BitBtn1->click();
  ASSERT_EQ(d.result(), QDialog::Accepted);

  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host1", "DisplayName", ""), legacy);
  // An edited name is saved as a whole in the encoding of the literal here. Its first part does
  // not stay in the old code page, so one name never mixes two encodings.
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Host2", "DisplayName", ""), "Brána škola 2");
  EXPECT_EQ(form_->HostText(0, HostColumn::Name), legacy);
  EXPECT_EQ(Internals(Controller()).Monitors[0]->DisplayName, legacy);
  EXPECT_EQ(Internals(Controller()).Monitors[1]->DisplayName, "Brána škola 2");
}

// ---- the restart page with the running program and its file -----------------

struct RestartKeysCase {
  const char* Name;
  // Plays the user on the open dialog. OK is pressed by the test after it returns.
  std::function<void(TSettingsForm&)> Edit;
  std::vector<std::string> Lines;    // "[Section] Key=value" the file must hold afterwards
  // Keys the edit did not touch. They show that OK writes what was changed and not the whole page.
  std::vector<std::string> Missing;  // "[Section] Key" it must not hold
};

void PrintTo(const RestartKeysCase& c, std::ostream* os) {
  *os << c.Name;
}

// The entry is found by the method stored as its data. The position in the list would not do,
// because the list depends on what the build offers.
void Choose(TSettingsForm& d, ResetMethod method) {
  d.cmbMethod->setCurrentIndex(d.cmbMethod->findData(static_cast<int>(method)));
}

class RestartKeysTest : public SettingsFormTest,
                        public testing::WithParamInterface<RestartKeysCase> {};

// Three views have to agree after OK: the keys in the file, the settings the controller has in
// force, and the settings read afresh from the file.
TEST_P(RestartKeysTest, OkWritesTheKeysOfWhatWasChangedAndPutsThemInForce) {
  const RestartKeysCase& c = GetParam();
  c.Edit(Dialog());
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(boxes_.InvalidValueCount + boxes_.OutOfRangeTexts.size(), 0u);

  const TIniFile ini(IniPath());
  // For "[ResetHost] Port" the bracket closes at index 10, so the section is the 9 characters from
  // index 1 and the key starts at index 12, past the bracket and the blank. An entry must have
  // exactly one blank there.
  const auto split = [](const std::string& entry, std::string& section, std::string& key) {
    section = entry.substr(1, entry.find(']') - 1);
    key = entry.substr(entry.find(']') + 2);
  };
  for (const std::string& line : c.Lines) {
    std::string section;
    std::string key;
    // The line is cut at its first equals sign, so a value may contain further ones.
    split(line.substr(0, line.find('=')), section, key);
    EXPECT_EQ(ini.ReadString(section, key, "(none)"), line.substr(line.find('=') + 1)) << line;
  }
  for (const std::string& entry : c.Missing) {
    std::string section;
    std::string key;
    split(entry, section, key);
    // The default "(none)" can only come back for a key that is not there, so an empty value would
    // be noticed too.
    EXPECT_EQ(ini.ReadString(section, key, "(none)"), "(none)") << entry;
  }
  // What was saved is what is in force, and what a new dialog shows.
  const Settings inForce = Controller().CurrentSettings();
  // The reader calls this function with a line when it has something to report about a key.
  // Whatever it reports fails the test: the dialog must not write what the reader objects to.
  Settings read = ReadResetSettings(ini, [](const std::string& line) { ADD_FAILURE() << line; });
  EXPECT_EQ(ResetMethodName(inForce.Restart.Method), ResetMethodName(read.Restart.Method));
  EXPECT_EQ(inForce.Restart.Command, read.Restart.Command);
  EXPECT_EQ(inForce.Restart.Password, read.Restart.Password);
  EXPECT_EQ(inForce.Challenges, read.Challenges);
  EXPECT_EQ(inForce.Answers, read.Answers);
}

// Each row lists what appears and also what must stay away. In the script row only the second
// answer is edited, and yet the whole script is written, its unchanged prompts and its count
// included. "$3" is saved as "3", as on the first page.
INSTANTIATE_TEST_SUITE_P(
    Table, RestartKeysTest,
    testing::Values(
        RestartKeysCase{"Ssh",
                        [](TSettingsForm& d) {
                          Choose(d, ResetMethod::Ssh);
                          d.edtPort->setText("2222");
                          d.edtUser->setText("admin");
                          d.edtPassword->setText("s3cret");
                          d.edtIdentityFile->setText("/home/u/.ssh/ap");
                          d.edtCommand->setText("reboot");
                        },
                        {"[ResetHost] Method=ssh", "[ResetHost] Port=2222",
                         "[ResetHost] User=admin", "[ResetHost] Password=s3cret",
                         "[ResetHost] IdentityFile=/home/u/.ssh/ap", "[ResetHost] Command=reboot",
                         "[ResetHost] Hostname=127.0.0.5", "[ResetHost] ChallengesCount=3"},
                        {"[ResetHost] HostKey", "[ResetHost] Url", "[ResetHost] HttpMethod",
                         "[ResetGuard] HoldOffSeconds"}},
        RestartKeysCase{
            "Http",
            [](TSettingsForm& d) {
              Choose(d, ResetMethod::Http);
              d.edtUrl->setText("https://127.0.0.5/reboot");
              d.cmbHttpMethod->setCurrentText("GET");
              d.edtUser->setText("admin");
              d.edtBody->setText("{\"reboot\":true}");
              d.edtContentType->setText("application/json");
              d.edtTlsFingerprint->setText("AB:CD");
            },
            {"[ResetHost] Method=http", "[ResetHost] Url=https://127.0.0.5/reboot",
             "[ResetHost] HttpMethod=GET", "[ResetHost] User=admin",
             "[ResetHost] Body={\"reboot\":true}", "[ResetHost] ContentType=application/json",
             "[ResetHost] TlsFingerprint=AB:CD"},
            {"[ResetHost] Port", "[ResetHost] Password", "[ResetHost] Command"}},
        RestartKeysCase{
            "Command",
            [](TSettingsForm& d) {
              Choose(d, ResetMethod::Command);
              d.edtCommand->setText("/usr/local/bin/ap-reboot --now");
            },
            {"[ResetHost] Method=command", "[ResetHost] Command=/usr/local/bin/ap-reboot --now"},
            {"[ResetHost] Port", "[ResetHost] User", "[ResetGuard] MaxPerHour"}},
        RestartKeysCase{"GuardRails",
                        [](TSettingsForm& d) {
                          d.edtHoldOff->setText("120");
                          d.edtMaxPerHour->setText("$3");
                          d.chbResumeGrace->setChecked(false);
                        },
                        {"[ResetGuard] HoldOffSeconds=120", "[ResetGuard] MaxPerHour=3",
                         "[ResetGuard] ResumeGrace=0"},
                        {"[ResetGuard] ResumeGraceSeconds", "[ResetHost] Method"}},
        RestartKeysCase{"TelnetScriptAndPort",
                        [](TSettingsForm& d) {
                          d.edtPort->setText("2323");
                          // Row 1 and column 1 are the second step's answer. The table counts from
                          // 0 and the file from 1, hence Answer2 below.
                          d.tblScript->item(1, 1)->setText("restart");
                        },
                        {"[ResetHost] Port=2323", "[ResetHost] ChallengesCount=3",
                         "[ResetHost] Challenge2=Command>", "[ResetHost] Answer2=restart"},
                        {"[ResetHost] Method", "[ResetHost] User"}}),
    [](const testing::TestParamInfo<RestartKeysCase>& p) { return p.param.Name; });

// What the dialog's "OK" makes of the file start-up left when nothing was
// changed: the same bytes, but for the spelling of the hosts' address key,
// which the original dialog writes as "HostName".
std::string AfterUnchangedOk(std::string file) {
  // Takes a copy and returns it changed, so the snapshot passed in stays as it is.
  for (int n = 1; n <= 4; ++n) {
    const std::string header = "[Host" + std::to_string(n) + "]\r\n";
    // Matches only when the address key stands directly under the header. The opening bracket in
    // the header keeps "[ResetHost]" from matching.
    const size_t at = file.find(header + "Hostname=");
    // "Hostname" and "HostName" both have 8 letters, so nothing behind them moves. In "[Host1]"
    // with its line end the header takes 9 characters, and the key starts right after them.
    if (at != std::string::npos) file.replace(at + header.size(), 8, "HostName");
  }
  return file;
}

// A file with none of the restart keys (the fixture's), and one with every
// one of them, bytes of a legacy code page among them: "OK" with nothing
// changed on the restart page writes neither a key nor a byte of its own.
TEST_F(SettingsFormTest, OkWithNothingChangedKeepsTheFileByteForByte) {
  Dialog().Pages->setCurrentWidget(Dialog().RestartPage);
  // Showing the answers and the password changes only how they are displayed. If the dialog took
  // this for an edit, it would write keys of its own here.
  Dialog().chbShowAnswers->setChecked(true);
  Dialog().chbShowPassword->setChecked(true);
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  // First half: none of the restart keys exists in the file, and none may appear.
  EXPECT_EQ(ReadFile(IniPath()), AfterUnchangedOk(iniAfterStart_));

  TIniFile ini(IniPath());
  // Second half: every one of them exists. Two values carry bytes that are not UTF-8, so decoding
  // and encoding again would show up as changed bytes.
  const std::pair<const char*, const char*> restartKeys[] = {
      {"Method", "ssh"},
      {"Port", "2222"},
      {"User", "admin"},
      {"Password", "p\xE1ssword"},  // Windows-1250
      {"IdentityFile", "/home/u/.ssh/ap"},
      {"Command", "reboot \x9A"},
      {"HostKey", "SHA256:abc"},
      {"Url", "http://127.0.0.5/"},
      {"HttpMethod", "GET"},
      {"Body", "x=1"},
      {"ContentType", "text/plain"},
      {"TlsFingerprint", "AB"}};
  for (const auto& [key, value] : restartKeys) ini.WriteString("ResetHost", key, value);
  ini.WriteString("ResetHost", "Answer1", "t\xE9st");
  ini.WriteString("ResetGuard", "HoldOffSeconds", "0");
  ini.WriteString("ResetGuard", "MaxPerHour", "5");
  ini.WriteString("ResetGuard", "ResumeGrace", "0");
  ini.WriteString("ResetGuard", "ResumeGraceSeconds", "30");
  // The snapshot is taken after this restart, as start-up may write to the file too.
  ASSERT_NO_FATAL_FAILURE(Restart());
  const std::string full = ReadFile(IniPath());
  OpenDialog();
  EXPECT_EQ(Dialog().edtPassword->text(), QStringLiteral("pássword"));
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(ReadFile(IniPath()), AfterUnchangedOk(full));
  // Makes sure that the comparison above was a real one: start-up has put its own spelling
  // "Hostname" back, so the expected text does differ from the snapshot.
  EXPECT_NE(full, AfterUnchangedOk(full));
}

// The checks page through the program: the keys of what was changed are
// written (and only those), put in force, and shown in the main window.
TEST_F(SettingsFormTest, OkWritesTheChecksKeysAndTheWindowShowsTheChecks) {
  TSettingsForm& d = Dialog();
  d.Pages->setCurrentWidget(d.ChecksPage);
  // Rows count from 0 and sections from 1, so row 1 is [Host2]. As with the methods, the entry is
  // found by its data and not by its position.
  const auto choose = [&](size_t row, HostCheck check) {
    d.cmbCheck[row]->setCurrentIndex(d.cmbCheck[row]->findData(static_cast<int>(check)));
  };
  choose(1, HostCheck::Tcp);
  d.edtCheckPort[1]->setText("8080");
  choose(2, HostCheck::Dns);
  d.edtCheckQuery[2]->setText("lab.example");
  choose(3, HostCheck::Http);
  d.edtCheckUrl[3]->setText("http://127.0.0.4/health");
  d.edtMinHostsDown->setText("2");
  d.edtDegradedRttMs->setText("500");
  d.BitBtn1->click();
  ASSERT_EQ(d.result(), QDialog::Accepted);

  TIniFile ini(IniPath());
  const auto key = [&](const char* section, const char* name) {
    return ini.ReadString(section, name, "(none)");
  };
  // Host 1 was left alone and gets no key at all, not even the default check. The same holds for
  // [Degraded] below, where only the changed RttMs is written.
  EXPECT_EQ(key("Host1", "Check"), "(none)");
  EXPECT_EQ(key("Host1", "Port"), "(none)");
  EXPECT_EQ(key("Host2", "Check"), "tcp");
  EXPECT_EQ(key("Host2", "Port"), "8080");
  EXPECT_EQ(key("Host2", "Url"), "(none)");
  EXPECT_EQ(key("Host3", "Check"), "dns");
  EXPECT_EQ(key("Host3", "Query"), "lab.example");
  EXPECT_EQ(key("Host4", "Check"), "http");
  EXPECT_EQ(key("Host4", "Url"), "http://127.0.0.4/health");
  EXPECT_EQ(key("Constants", "MinHostsDown"), "2");
  EXPECT_EQ(key("Degraded", "RttMs"), "500");
  EXPECT_EQ(key("Degraded", "Window"), "(none)");
  EXPECT_EQ(key("Degraded", "Reset"), "(none)");

  const Settings inForce = Controller().CurrentSettings();
  EXPECT_EQ(inForce.Hosts[1].Check, HostCheck::Tcp);
  EXPECT_EQ(inForce.Hosts[1].Port, 8080);
  EXPECT_EQ(inForce.Hosts[2].Query, "lab.example");
  EXPECT_EQ(inForce.MinHostsDown, 2);
  EXPECT_EQ(inForce.Degraded.RttMs, 500);
  // Finds the main window's labels by object name. A host checked other than by ping has the
  // check's name in brackets after its own, and the tool tip tells the details.
  const auto label = [&](const char* name) {
    return form_->findChild<QLabel*>(QLatin1String(name));
  };
  EXPECT_EQ(label("Host1")->text().toStdString(), "one");
  EXPECT_EQ(label("Host1")->toolTip().toStdString(), "Kontrola: ping (ICMP)");
  EXPECT_EQ(label("Host2")->text().toStdString(), "two (TCP)");
  EXPECT_EQ(label("Host2")->toolTip().toStdString(), "Kontrola: TCP, port 8080");
  EXPECT_EQ(label("Host3")->text().toStdString(), "three (DNS)");
  EXPECT_EQ(label("Host3")->toolTip().toStdString(), "Kontrola: DNS, dotaz lab.example");
  EXPECT_EQ(label("Host4")->text().toStdString(), "four (HTTP)");
  EXPECT_EQ(label("Host4")->toolTip().toStdString(), "Kontrola: HTTP, http://127.0.0.4/health");
  // The core's Name cell stays the display name.
  EXPECT_EQ(form_->HostText(1, HostColumn::Name), "two");
}

// A file with every key of the checks page: "OK" with the page left alone
// writes neither a key nor a byte of its own.
TEST_F(SettingsFormTest, OkWithTheChecksPageLeftAloneKeepsItsKeysByteForByte) {
  // Several values are ones a careless save would tidy up: a port of 0, a scheme in capitals, a
  // port beside a ping check, zeros for the limits. They have to come back exactly as written.
  TIniFile ini(IniPath());
  ini.WriteString("Host1", "Check", "tcp");
  ini.WriteString("Host1", "Port", "0");
  ini.WriteString("Host2", "Check", "dns");
  ini.WriteString("Host2", "Query", "\x9Akola.example");  // Windows-1250
  ini.WriteString("Host3", "Check", "http");
  ini.WriteString("Host3", "Url", "HTTP://127.0.0.3/");
  ini.WriteString("Host4", "Check", "icmp");
  ini.WriteString("Host4", "Port", "8443");
  ini.WriteString("Constants", "MinHostsDown", "0");
  ini.WriteString("Degraded", "Window", "30");
  ini.WriteString("Degraded", "LossPercent", "35");
  ini.WriteString("Degraded", "RttMs", "0");
  ini.WriteString("Degraded", "Reset", "1");
  ini.WriteString("Degraded", "ResetAfterSeconds", "300");
  ASSERT_NO_FATAL_FAILURE(Restart());
  const std::string full = ReadFile(IniPath());
  OpenDialog();
  // The query is shown decoded, which makes it the field most easily damaged when it is saved
  // again.
  EXPECT_EQ(Dialog().edtCheckQuery[1]->text(), QStringLiteral("škola.example"));
  Dialog().Pages->setCurrentWidget(Dialog().ChecksPage);
  Dialog().BitBtn1->click();
  ASSERT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(ReadFile(IniPath()), AfterUnchangedOk(full));
}

// The program may learn the device's key while the dialog is open: a key
// field left alone does not wipe it, one the user typed wins.
TEST_F(SettingsFormTest, OkWritesAFurtherStepInItsOwnSection) {
  TSettingsForm& d = Dialog();
  // The list starts with step 1, so index 1 is step 2. The fields edited from here on belong to
  // that step and not to the main device.
  d.cmbStep->setCurrentIndex(1);
  d.chbUseStep->setChecked(true);
  d.cmbMethod->setCurrentIndex(d.cmbMethod->findData(static_cast<int>(ResetMethod::Command)));
  SetText(d.edtCommand, "plug off");
  d.edtQuietHours->setText("22:00-06:30");
  d.BitBtn1->click();
  EXPECT_FALSE(d.isVisible());
  const std::vector<std::string> lines = IniLines();
  // The section has to begin with the header and the two keys that were set, in this order. The
  // first step's keys stay in [ResetHost].
  const auto at = std::find(lines.begin(), lines.end(), "[ResetStep2]");
  ASSERT_NE(at, lines.end()) << ReadFile(IniPath());
  EXPECT_EQ(std::vector<std::string>(at, std::min(at + 3, lines.end())),
            (std::vector<std::string>{"[ResetStep2]", "Method=command", "Command=plug off"}));
  // Step 3 was not switched on, so it gets no section. The quiet hours belong to the whole ladder
  // and are looked for as a line of their own.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "[ResetStep3]"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "QuietHours=22:00-06:30"), lines.end());
  // The ladder lists the steps in use, counted from 1. Read back from the file it has to be steps
  // 1 and 2, which shows that the new section counts as a step in use.
  EXPECT_EQ(ResetLadder(ReadResetSettings(TIniFile(IniPath()), {})), (std::vector<int32_t>{1, 2}));
}

// The dialog opens with an empty key field, and the program then stores a key behind its back. OK
// must tell a field left alone from one that was typed into: writing back all that is shown would
// wipe the learnt key with the old empty text.
TEST_F(SettingsFormTest, AHostKeyLearntWhileTheDialogIsOpenSurvivesOk) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "left alone");
    TIniFile(IniPath()).WriteString("ResetHost", "Method", "ssh");
    // The second pass runs on the same file, where the first one left a key, so it is emptied
    // again before the restart.
    TIniFile(IniPath()).WriteString("ResetHost", "HostKey", "");
    ASSERT_NO_FATAL_FAILURE(Restart());
    OpenDialog();
    EXPECT_EQ(Dialog().edtHostKey->text().toStdString(), "");
    if (typed) Dialog().edtHostKey->setText("SHA256:typed");
    // Goes through the program's own way of storing a key, so the file and the settings in force
    // both change while the dialog still shows the old value.
    Controller().ResetContext().StoreHostKey("SHA256:learnt");
    ASSERT_EQ(TIniFile(IniPath()).ReadString("ResetHost", "HostKey", ""), "SHA256:learnt");
    // Gives OK a change to save among the restart keys. With nothing changed, the key could
    // survive merely because nothing was written.
    Dialog().edtCommand->setText("reboot");
    Dialog().BitBtn1->click();
    ASSERT_EQ(Dialog().result(), QDialog::Accepted);
    const std::string expected = typed ? "SHA256:typed" : "SHA256:learnt";
    EXPECT_EQ(TIniFile(IniPath()).ReadString("ResetHost", "HostKey", ""), expected);
    EXPECT_EQ(Controller().CurrentSettings().Restart.HostKey, expected);
    EXPECT_EQ(TIniFile(IniPath()).ReadString("ResetHost", "Command", ""), "reboot");
  }
}

// The page beside the original ones, with an owner that only records what
// the dialog hands back.
class HistoryPageTest : public testing::Test, public ISettingsOwner {
 protected:
  // The settings must be filled in before the dialog is opened, as it takes what it shows from
  // CurrentSettings(). Only the first three hosts take part in the reset rule.
  void SetUp() override {
    for (int n = 0; n < 4; ++n) {
      current_.Hosts[n] = {"127.0.0." + std::to_string(n + 1), "h" + std::to_string(n + 1), 200,
                           n < 3};
    }
    current_.HistoryEnabled = false;
    current_.HistoryRetentionDays = 30;
    current_.HistoryMaxSizeMiB = 48;
    current_.NotifyEnabled = false;
    current_.MetricsListen = "127.0.0.1:9101";
    OpenDialog();
  }

  // A new dialog that shows current_, offering what can allows.
  void OpenDialog(const Capabilities& can = kLinux, ResetCheckFunction check = {}) {
    // Replaces a dialog opened earlier, so a derived fixture or a test may change current_ and
    // call this again. With the default empty check there is no dry run and its button stays
    // hidden.
    dialog_ = std::make_unique<TSettingsForm>(*this, boxes_, can, nullptr, std::move(check));
    dialog_->show();
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }

  Settings CurrentSettings() const override { return current_; }
  // Only recorded: current_ does not follow. A test can therefore compare what was handed back
  // with what was shown, and the size of the list tells how often OK got through.
  void ApplySettings(const Settings& settings) override { applied_.push_back(settings); }

  // Returned by copy, so a change made here after the dialog was opened does not alter what it
  // already shows.
  Settings current_;
  std::vector<Settings> applied_;
  FakeBoxes boxes_;
  std::unique_ptr<TSettingsForm> dialog_;
};

// The two numbers of the history are disabled while the history is switched off, yet they show the
// stored values, so switching it on starts from them.
TEST_F(HistoryPageTest, ShowsAndHandsBackTheNewSettings) {
  TSettingsForm& d = *dialog_;
  EXPECT_FALSE(d.chbHistory->isChecked());
  EXPECT_EQ(d.edtHistoryDays->text().toStdString(), "30");
  EXPECT_FALSE(d.edtHistoryDays->isEnabled());  // days count only while history is kept
  EXPECT_EQ(d.edtHistorySize->text().toStdString(), "48");
  EXPECT_FALSE(d.edtHistorySize->isEnabled());
  EXPECT_FALSE(d.chbNotify->isChecked());
  EXPECT_EQ(d.edtMetricsListen->text().toStdString(), "127.0.0.1:9101");

  d.Pages->setCurrentWidget(d.HistoryPage);
  d.chbHistory->setChecked(true);
  EXPECT_TRUE(d.edtHistoryDays->isEnabled());
  d.edtHistoryDays->setText("400");
  EXPECT_TRUE(d.edtHistorySize->isEnabled());
  d.edtHistorySize->setText("200");
  d.chbNotify->setChecked(true);
  d.edtMetricsListen->setText("");
  d.BitBtn1->click();

  // Exactly one call: OK hands over all pages together and not page by page.
  ASSERT_EQ(applied_.size(), 1u);
  const Settings& s = applied_[0];
  EXPECT_TRUE(s.HistoryEnabled);
  EXPECT_EQ(s.HistoryRetentionDays, 400);
  EXPECT_EQ(s.HistoryMaxSizeMiB, 200);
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
  // Decides which branch the test takes. A name means refusal, with the focus expected in that
  // widget.
  const char* RefusedField;  // object name, or nullptr when OK passes
  // The default lets the rows that are not about the size leave it out. It has to remain a valid
  // size, or those rows would fail for the wrong reason.
  const char* Size = "64";
};

void PrintTo(const NewFieldCase& c, std::ostream* os) {
  *os << c.Name;
}

class NewFieldCheckTest : public HistoryPageTest,
                          public testing::WithParamInterface<NewFieldCase> {};

TEST_P(NewFieldCheckTest, RefusesWithTheFieldsPageShown) {
  const NewFieldCase& c = GetParam();
  TSettingsForm& d = *dialog_;
  // Days and size count only while history is kept, so it is switched on first. Otherwise the rows
  // with bad numbers would have nothing to refuse.
  d.chbHistory->setChecked(true);
  d.edtHistoryDays->setText(QString::fromUtf8(c.Days));
  d.edtHistorySize->setText(QString::fromUtf8(c.Size));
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
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // text begins with the common heading.
  EXPECT_EQ(boxes_.OutOfRangeTexts[0].rfind("Nesprávná hodnota!\n", 0), 0u);
  // The dialog was opened on the first page and OK was pressed there, so the refusal has to bring
  // the right page to the front before the focus can be seen.
  EXPECT_EQ(d.Pages->currentWidget(), d.HistoryPage);
  ASSERT_NE(boxes_.FocusAtOutOfRange, nullptr);
  EXPECT_EQ(boxes_.FocusAtOutOfRange->objectName().toStdString(), c.RefusedField);
}

// The limits are tested from both sides: 2 days pass and 1 does not, 4 MiB pass and 3 do not. The
// listening address may be empty or an IPv4 address or "localhost" with a port. Port 0 and 65536
// lie just outside the valid range, and IPv6 is refused with or without brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, NewFieldCheckTest,
    testing::Values(NewFieldCase{"LeastDays", "2", "", nullptr},
                    NewFieldCase{"OneDay", "1", "", "edtHistoryDays"},
                    NewFieldCase{"DaysNotANumber", "dva", "", "edtHistoryDays"},
                    NewFieldCase{"LeastSize", "30", "", nullptr, "4"},
                    NewFieldCase{"SizeTooSmall", "30", "", "edtHistorySize", "3"},
                    NewFieldCase{"SizeNotANumber", "30", "", "edtHistorySize", "hodně"},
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

// ---- the restart page ---------------------------------------------------------

const std::vector<std::string> kScript = {"password:", "Command>", "(y/n)?"};
// One answer for each prompt above, at the same index. The two lists have to stay equally long.
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};
// Eight bullets whatever the answer. The answers above have 8, 12 and 1 characters, so the mask
// does not give their lengths away.
const QString kMasked = QString(8, QChar(0x2022));

// The restart page against an owner that records what the dialog hands back.
class RestartPageTest : public HistoryPageTest {
 protected:
  // The base has already opened a dialog without this script. It is replaced here by one that
  // shows it.
  void SetUp() override {
    HistoryPageTest::SetUp();
    current_.ResetHostName = "127.0.0.5";
    current_.Challenges = kScript;
    current_.Answers = kAnswers;
    OpenDialog();
  }

  void ChooseMethod(ResetMethod method) {
    TSettingsForm& d = *dialog_;
    d.cmbMethod->setCurrentIndex(d.cmbMethod->findData(static_cast<int>(method)));
  }
  // Asks whether the field would be seen if the page were shown. isVisible() would be false for
  // every field while another page is in front.
  bool Shown(const QWidget* field) const { return field->isVisibleTo(dialog_->RestartPage); }
  // Reads the cells as they are displayed, so masked answers come back as bullets and not as their
  // text.
  std::vector<std::string> ColumnTexts(int column) const {
    std::vector<std::string> texts;
    for (int row = 0; row < dialog_->tblScript->rowCount(); ++row) {
      texts.push_back(dialog_->ScriptCellText(row, column).toStdString());
    }
    return texts;
  }
  void SelectStep(int row) { dialog_->tblScript->setCurrentCell(row, 0); }
  // Throws if nothing was handed back, so a test cannot read past the end of an empty list.
  const Settings& Applied() const { return applied_.at(0); }
};

struct MethodFieldsCase {
  const char* Name;
  ResetMethod Method;
  // The order has to follow the list of fields in the test, as the two are compared element by
  // element.
  std::vector<const char*> Shown;  // object names; every other field is hidden
};

void PrintTo(const MethodFieldsCase& c, std::ostream* os) {
  *os << c.Name;
}

class MethodFieldsTest : public RestartPageTest,
                         public testing::WithParamInterface<MethodFieldsCase> {};

// All fields of all methods are walked and the shown ones collected, so a field that should be
// hidden fails the test as surely as one that is missing.
TEST_P(MethodFieldsTest, OnlyTheFieldsOfTheChosenMethodAreShown) {
  const MethodFieldsCase& c = GetParam();
  TSettingsForm& d = *dialog_;
  d.Pages->setCurrentWidget(d.RestartPage);
  ChooseMethod(c.Method);
  const std::vector<QWidget*> fields = {
      d.lblResetHost,   d.edtPort,           d.edtUrl,     d.cmbHttpMethod, d.edtUser,
      d.edtPassword,    d.edtIdentityFile,   d.edtCommand, d.edtHostKey,    d.edtBody,
      d.edtContentType, d.edtTlsFingerprint, d.tblScript,  d.chbShowAnswers};
  std::vector<std::string> shown;
  for (const QWidget* field : fields) {
    if (Shown(field)) shown.push_back(field->objectName().toStdString());
  }
  EXPECT_EQ(shown, std::vector<std::string>(c.Shown.begin(), c.Shown.end()));
  // What the method shows fits the page at the dialog's size.
  d.layout()->activate();
  // If the page needed more than it has, its fields would be squeezed or cut off. The layout is
  // activated above so that these sizes belong to the method just chosen.
  EXPECT_LE(d.RestartPage->minimumSizeHint().width(), d.RestartPage->width());
  EXPECT_LE(d.RestartPage->minimumSizeHint().height(), d.RestartPage->height());
  // The guard rails apply to every method.
  const std::vector<QWidget*> guard = {d.edtHoldOff, d.edtMaxPerHour, d.chbResumeGrace};
  for (const QWidget* field : guard) {
    EXPECT_TRUE(Shown(field)) << field->objectName().toStdString();
  }
}

// Http shows neither the device's address nor a port, and Command shows just its one field. User
// and password are shared by Ssh and Http.
INSTANTIATE_TEST_SUITE_P(
    Table, MethodFieldsTest,
    testing::Values(MethodFieldsCase{"Telnet",
                                     ResetMethod::Telnet,
                                     {"lblResetHost", "edtPort", "tblScript", "chbShowAnswers"}},
                    MethodFieldsCase{"Ssh",
                                     ResetMethod::Ssh,
                                     {"lblResetHost", "edtPort", "edtUser", "edtPassword",
                                      "edtIdentityFile", "edtCommand", "edtHostKey"}},
                    MethodFieldsCase{"Http",
                                     ResetMethod::Http,
                                     {"edtUrl", "cmbHttpMethod", "edtUser", "edtPassword",
                                      "edtBody", "edtContentType", "edtTlsFingerprint"}},
                    MethodFieldsCase{"Command", ResetMethod::Command, {"edtCommand"}}),
    [](const testing::TestParamInfo<MethodFieldsCase>& p) { return p.param.Name; });

// Every value differs from what the fixture had, so a field that was not loaded cannot pass by
// accident. The base's dialog showed the older settings, hence the new one.
TEST_F(RestartPageTest, ShowsWhatIsInForceWithThePasswordMasked) {
  current_.Restart.Method = ResetMethod::Ssh;
  current_.Restart.Port = 2222;
  current_.Restart.User = "admin";
  current_.Restart.Password = "s3cret";
  current_.Restart.IdentityFile = "/home/u/.ssh/ap";
  current_.Restart.Command = "reboot";
  current_.Restart.HostKey = "SHA256:abc";
  current_.Guard.HoldOffSeconds = 120;
  current_.Guard.MaxPerHour = 4;
  current_.Guard.ResumeGrace = false;
  current_.Guard.ResumeGraceSeconds = 45;
  OpenDialog();
  TSettingsForm& d = *dialog_;

  std::vector<std::string> captions;
  for (int i = 0; i < d.cmbMethod->count(); ++i)
    captions.push_back(d.cmbMethod->itemText(i).toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Telnet (skript)", "SSH", "HTTP", "Příkaz"}));
  EXPECT_EQ(d.cmbMethod->currentText().toStdString(), "SSH");
  EXPECT_EQ(d.edtPort->text().toStdString(), "2222");
  EXPECT_EQ(d.edtUser->text().toStdString(), "admin");
  EXPECT_EQ(d.edtPassword->text().toStdString(), "s3cret");
  EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Password);
  d.chbShowPassword->setChecked(true);
  EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Normal);
  d.chbShowPassword->setChecked(false);
  EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.edtIdentityFile->text().toStdString(), "/home/u/.ssh/ap");
  EXPECT_EQ(d.edtCommand->text().toStdString(), "reboot");
  EXPECT_EQ(d.edtHostKey->text().toStdString(), "SHA256:abc");
  EXPECT_EQ(d.edtHoldOff->text().toStdString(), "120");
  EXPECT_EQ(d.edtMaxPerHour->text().toStdString(), "4");
  EXPECT_FALSE(d.chbResumeGrace->isChecked());
  // The number is disabled while the grace period is off but still shows its value, so switching
  // it on again loses nothing.
  EXPECT_FALSE(d.edtResumeGraceSeconds->isEnabled());
  EXPECT_EQ(d.edtResumeGraceSeconds->text().toStdString(), "45");

  // The device's address has one editor, on the first page; this page follows it.
  EXPECT_NE(d.lblResetHost->text().toStdString().find("127.0.0.5"), std::string::npos);
  d.edtResetHost->setText("127.0.0.77");
  EXPECT_NE(d.lblResetHost->text().toStdString().find("127.0.0.77"), std::string::npos);
  // A second editor of the same address could disagree with the first, so the edit must not be
  // found among this page's children.
  EXPECT_EQ(d.RestartPage->findChildren<QLineEdit*>().contains(d.edtResetHost), false);

  // "…" puts the chosen file into the field; nothing chosen leaves it.
  QString asked;
  // This hook takes the place of the file chooser, which would otherwise open and wait for a user.
  // It gets the field's present text and returns the choice.
  d.ChooseIdentityFile = [&asked](const QString& current) {
    asked = current;
    return QStringLiteral("/home/u/.ssh/id_ed25519");
  };
  d.btnIdentityFile->click();
  EXPECT_EQ(asked.toStdString(), "/home/u/.ssh/ap");
  EXPECT_EQ(d.edtIdentityFile->text().toStdString(), "/home/u/.ssh/id_ed25519");
  // An empty path means that the user cancelled the choice.
  d.ChooseIdentityFile = [](const QString&) { return QString(); };
  d.btnIdentityFile->click();
  EXPECT_EQ(d.edtIdentityFile->text().toStdString(), "/home/u/.ssh/id_ed25519");
}

// The table is taken through its buttons as a user would use them. The final check on what OK
// hands back shows that each answer stayed with its prompt and that no mask ended up in the data.
TEST_F(RestartPageTest, TheScriptTableAddsRemovesAndReordersStepsWithAnswersMasked) {
  TSettingsForm& d = *dialog_;
  d.Pages->setCurrentWidget(d.RestartPage);
  EXPECT_EQ(d.tblScript->horizontalHeaderItem(0)->text().toStdString(), "Výzva");
  EXPECT_EQ(d.tblScript->horizontalHeaderItem(1)->text().toStdString(), "Odpověď");
  EXPECT_EQ(ColumnTexts(0), kScript);
  EXPECT_EQ(ColumnTexts(1), (std::vector<std::string>(3, kMasked.toStdString())));
  d.chbShowAnswers->setChecked(true);
  EXPECT_EQ(ColumnTexts(1), kAnswers);
  d.chbShowAnswers->setChecked(false);
  EXPECT_EQ(ColumnTexts(1)[0], kMasked.toStdString());

  // An answer is edited in a password field while masked.
  SelectStep(0);
  // The cell's editor is made only when editing starts, as a child of the table's viewport, so it
  // is looked up there afterwards. Masking only the cells would uncover the answer as soon as
  // somebody edited it.
  d.tblScript->editItem(d.tblScript->item(0, 1));
  auto* editor = d.tblScript->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
  QTest::keyClick(editor, Qt::Key_Escape);

  // Up and down move the selected step; the buttons follow where it is.
  SelectStep(0);
  // The first step cannot go up, nor the last one down. The selection travels with the moved step,
  // so clicking twice takes it from the top to the bottom of the three.
  EXPECT_FALSE(d.btnScriptUp->isEnabled());
  EXPECT_TRUE(d.btnScriptDown->isEnabled());
  d.btnScriptDown->click();
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"Command>", "password:", "(y/n)?"}));
  EXPECT_EQ(d.tblScript->currentRow(), 1);
  d.btnScriptDown->click();
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"Command>", "(y/n)?", "password:"}));
  EXPECT_FALSE(d.btnScriptDown->isEnabled());
  d.btnScriptUp->click();
  d.btnScriptUp->click();
  EXPECT_EQ(ColumnTexts(0), kScript);

  // Remove the middle step; add one after the first.
  SelectStep(1);
  d.btnScriptRemove->click();
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"password:", "(y/n)?"}));
  SelectStep(0);
  // The new step goes in below the selected one and becomes the selected one itself.
  d.btnScriptAdd->click();
  ASSERT_EQ(d.tblScript->rowCount(), 3);
  EXPECT_EQ(d.tblScript->currentRow(), 1);
  d.tblScript->item(1, 0)->setText("Menu>");
  d.tblScript->item(1, 1)->setText("reboot");
  // Text set on a masked answer is stored as it is, while the cell goes on showing bullets.
  EXPECT_EQ(ColumnTexts(1)[1], kMasked.toStdString());
  d.BitBtn1->click();

  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(Applied().Challenges, (std::vector<std::string>{"password:", "Menu>", "(y/n)?"}));
  EXPECT_EQ(Applied().Answers, (std::vector<std::string>{"tulvexon", "reboot", "y"}));
}

// The table belongs to telnet alone. An empty one is refused only while telnet is the method. With
// another method chosen the table is not looked at, and the script in force is handed back, not
// the emptied table.
TEST_F(RestartPageTest, AScriptEmptiedForTelnetIsRefusedAndKeptForOtherMethods) {
  TSettingsForm& d = *dialog_;
  for (int n = 0; n < 3; ++n) {
    // The rows move up after each removal, so the first row is removed three times.
    SelectStep(0);
    d.btnScriptRemove->click();
  }
  EXPECT_EQ(d.tblScript->rowCount(), 0);
  EXPECT_FALSE(d.btnScriptRemove->isEnabled());
  d.BitBtn1->click();
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(
      boxes_.OutOfRangeTexts,
      std::vector<std::string>{"Nesprávná hodnota!\nSkript pro telnet musí mít aspoň jeden krok."});
  EXPECT_EQ(d.Pages->currentWidget(), d.RestartPage);

  ChooseMethod(ResetMethod::Command);
  d.edtCommand->setText("/usr/local/bin/ap-reboot");
  d.BitBtn1->click();
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(Applied().Restart.Method, ResetMethod::Command);
  EXPECT_EQ(Applied().Challenges, kScript);
  EXPECT_EQ(Applied().Answers, kAnswers);
}

struct RestartNumberCase {
  const char* Name;
  ResetMethod Method;
  const char* Field;  // object name of the edit
  const char* Value;
  // Switches the grace period off before OK, which takes its number of seconds out of the check.
  bool GraceOff;
  const char* Box;  // the range box; "" for "Nesprávná hodnota!" alone; nullptr: accepted
};

void PrintTo(const RestartNumberCase& c, std::ostream* os) {
  *os << c.Name;
}

class RestartNumberTest : public RestartPageTest,
                          public testing::WithParamInterface<RestartNumberCase> {};

// A number is checked only when it counts, which means that its method shows it and its check box
// does not disable it. A field that does not count keeps the value in force, whatever was typed
// into it.
TEST_P(RestartNumberTest, RefusedWithThePageShownAndTheFocusInTheField) {
  const RestartNumberCase& c = GetParam();
  TSettingsForm& d = *dialog_;
  ChooseMethod(c.Method);
  d.chbResumeGrace->setChecked(!c.GraceOff);
  auto* edit = d.findChild<QLineEdit*>(QLatin1String(c.Field));
  ASSERT_NE(edit, nullptr);
  edit->setText(QString::fromUtf8(c.Value));
  // Puts the focus on another page, so that finding the restart page in front and the focus in the
  // edit is the work of the refusal.
  d.edtInterval->setFocus();
  d.BitBtn1->click();

  if (c.Box == nullptr) {
    ASSERT_EQ(applied_.size(), 1u);
    EXPECT_EQ(boxes_.InvalidValueCount, 0);
    EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
    // A field that cannot be seen or does not count keeps what was in force.
    EXPECT_EQ(Applied().Restart.Port, 0);
    // The fixture sets neither the port nor the seconds of grace, so 0 and 30 are what current_
    // held from the start. The bad text typed into the field is not handed back.
    EXPECT_EQ(Applied().Guard.ResumeGraceSeconds, 30);
    return;
  }
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.Pages->currentWidget(), d.RestartPage);
  // Letters name the field as a number out of range does.
  EXPECT_EQ(boxes_.InvalidValueCount, 0);
  EXPECT_EQ(boxes_.OutOfRangeTexts, std::vector<std::string>{c.Box});
  EXPECT_EQ(boxes_.FocusAtOutOfRange, edit);
}

// The three accepted rows end differently from the rest only through their state: a port hidden by
// Http, and grace seconds that are switched off. The others are one step or a few letters outside
// the range their box names: 65536 for a port, "-$1" for -1, 0 where at least 1 is asked.
INSTANTIATE_TEST_SUITE_P(
    Table, RestartNumberTest,
    testing::Values(
        RestartNumberCase{"PortLetters", ResetMethod::Ssh, "edtPort", "22a", false,
                          "Nesprávná hodnota!\nPort musí být 0 až 65535."},
        RestartNumberCase{"PortAbcForTelnet", ResetMethod::Telnet, "edtPort", "abc", false,
                          "Nesprávná hodnota!\nPort musí být 0 až 65535."},
        RestartNumberCase{"PortTooLarge", ResetMethod::Ssh, "edtPort", "65536", false,
                          "Nesprávná hodnota!\nPort musí být 0 až 65535."},
        RestartNumberCase{"PortNegativeForTelnet", ResetMethod::Telnet, "edtPort", "-1", false,
                          "Nesprávná hodnota!\nPort musí být 0 až 65535."},
        RestartNumberCase{"PortHiddenForHttp", ResetMethod::Http, "edtPort", "x", false, nullptr},
        RestartNumberCase{"HoldOffNegative", ResetMethod::Telnet, "edtHoldOff", "-1", false,
                          "Nesprávná hodnota!\nPo úspěšném restartu čekat (s) musí být 0 až "
                          "2147483647."},
        RestartNumberCase{"HoldOffEmpty", ResetMethod::Telnet, "edtHoldOff", "", false,
                          "Nesprávná hodnota!\nPo úspěšném restartu čekat (s) musí být 0 až "
                          "2147483647."},
        RestartNumberCase{"HoldOffAbc", ResetMethod::Http, "edtHoldOff", "abc", false,
                          "Nesprávná hodnota!\nPo úspěšném restartu čekat (s) musí být 0 až "
                          "2147483647."},
        RestartNumberCase{"MaxPerHourLetters", ResetMethod::Command, "edtMaxPerHour", "tři", false,
                          "Nesprávná hodnota!\nNejvýše restartů za hodinu musí být 0 až "
                          "2147483647."},
        RestartNumberCase{"GraceAbc", ResetMethod::Telnet, "edtResumeGraceSeconds", "abc", false,
                          "Nesprávná hodnota!\nPo probuzení z uspání nerestartovat (s) musí být "
                          "0 až 2147483647."},
        RestartNumberCase{"MaxPerHourNegative", ResetMethod::Ssh, "edtMaxPerHour", "-$1", false,
                          "Nesprávná hodnota!\nNejvýše restartů za hodinu musí být 0 až "
                          "2147483647."},
        RestartNumberCase{"GraceNegative", ResetMethod::Telnet, "edtResumeGraceSeconds", "-5",
                          false,
                          "Nesprávná hodnota!\nPo probuzení z uspání nerestartovat (s) musí být "
                          "0 až 2147483647."},
        RestartNumberCase{"GraceOffKeepsItsSeconds", ResetMethod::Telnet, "edtResumeGraceSeconds",
                          "-5", true, nullptr},
        RestartNumberCase{"VerifyZero", ResetMethod::Telnet, "edtVerifySeconds", "0", false,
                          "Nesprávná hodnota!\nRestart pomohl, je-li spojení zpět do (s) musí být "
                          "1 až 86400."},
        RestartNumberCase{"BackoffLetters", ResetMethod::Http, "edtBackoffMaxSeconds", "půl hodiny",
                          false,
                          "Nesprávná hodnota!\nNejdelší odklad dalšího restartu (s) musí být 0 až "
                          "86400."},
        RestartNumberCase{"QuietHoursWithoutAnEnd", ResetMethod::Command, "edtQuietHours", "22:00",
                          false,
                          "Nesprávná hodnota!\nKlidové hodiny: zadejte úseky dne jako 22:00-06:30, "
                          "více jich oddělte čárkou, nebo nechte pole prázdné."}),
    [](const testing::TestParamInfo<RestartNumberCase>& p) { return p.param.Name; });

// ---- the ladder: one set of fields, three steps; and the dry run ---------------

// A dry run the test lets end: it records the step it was given and waits
// for release (or its stop).
struct HeldCheck {
  // Stays set once it is set, so a later try runs straight through without being held.
  Event Release{Event::Mode::Manual, false};
  // Guards Tried, which the dry run fills while the test reads it.
  std::mutex Lock;
  std::vector<ResetStepSettings> Tried;
  // Read when the run is released and not under the lock, so a test sets it only while no run is
  // on.
  ResetCheckResult Result;

  // The function returned keeps a pointer to this object, so the object must outlive the dialog
  // and a run it started.
  ResetCheckFunction Function() {
    return [this](const ResetStepSettings& step, const Event& stop) {
      {
        const std::lock_guard<std::mutex> lock(Lock);
        Tried.push_back(step);
      }
      // Waits in short pieces and looks at the stop between them, so closing the dialog ends a run
      // that is never released.
      while (!Release.Wait(10)) {
        if (stop.IsSet()) return ResetCheckResult{false, 1, "stopped", ""};
      }
      return Result;
    };
  }
  // Takes the lock for the moment of reading, so a test may poll it while a run is on.
  size_t Count() {
    const std::lock_guard<std::mutex> lock(Lock);
    return Tried.size();
  }
};

class LadderPageTest : public RestartPageTest {
 protected:
  // Step 1 lives in the settings themselves, the further steps in Steps, where index 0 is step 2
  // and index 1 is step 3. The third gets an address and a script but is not switched on, so the
  // tests can see that its values are kept all the same.
  void SetUp() override {
    RestartPageTest::SetUp();
    current_.Restart.Method = ResetMethod::Ssh;
    current_.Restart.Command = "reboot";
    ResetStepSettings& second = current_.Steps[0];
    second.Enabled = true;
    second.HostName = "127.0.0.20";
    second.Restart.Method = ResetMethod::Http;
    second.Restart.Url = "http://127.0.0.20/cycle";
    second.Challenges = kScript;
    second.Answers = kAnswers;
    ResetStepSettings& third = current_.Steps[1];
    third.HostName = "127.0.0.30";
    third.Challenges = {"modem>"};
    third.Answers = {"cycle usb"};
    OpenDialog(kLinux, check_.Function());
    dialog_->Pages->setCurrentWidget(dialog_->RestartPage);
  }

  // The dialog, and a dry run it may still wait for, go before the check they call.
  void TearDown() override { dialog_.reset(); }

  // Steps are counted from 1 as their captions are, and the list from 0.
  void ChooseStep(int step) { dialog_->cmbStep->setCurrentIndex(step - 1); }
  static std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

  // A member of the derived class is destroyed before the base's dialog_, while the dialog still
  // holds a function pointing here. That is why TearDown drops the dialog explicitly.
  HeldCheck check_;
};

// One set of fields serves three steps, so choosing another step stores the fields shown and loads
// those of the new one. The test edits each step in turn, goes back, and at last checks that OK
// hands back all three, not only the step being shown.
TEST_F(LadderPageTest, EachStepShowsAndKeepsItsOwnFields) {
  TSettingsForm& d = *dialog_;
  ASSERT_EQ(d.cmbStep->count(), 3);
  EXPECT_EQ(d.cmbStep->itemText(0).toStdString(), "Krok 1");
  EXPECT_EQ(d.cmbStep->itemText(2).toStdString(), "Krok 3");
  EXPECT_EQ(d.ShownStep(), 1);
  EXPECT_FALSE(Shown(d.chbUseStep));
  EXPECT_EQ(Text(d.edtCommand), "reboot");
  EXPECT_TRUE(Shown(d.lblResetHost));
  EXPECT_FALSE(Shown(d.edtStepHost));

  ChooseStep(2);
  EXPECT_EQ(d.ShownStep(), 2);
  EXPECT_TRUE(Shown(d.chbUseStep));
  EXPECT_TRUE(d.chbUseStep->isChecked());
  EXPECT_EQ(d.cmbMethod->currentData().toInt(), static_cast<int>(ResetMethod::Http));
  EXPECT_EQ(Text(d.edtUrl), "http://127.0.0.20/cycle");
  d.edtUrl->setText("http://127.0.0.20/off");

  ChooseStep(3);
  EXPECT_FALSE(d.chbUseStep->isChecked());
  ChooseMethod(ResetMethod::Telnet);
  EXPECT_TRUE(Shown(d.edtStepHost));
  // The first step's address is edited on the watch page and only shown here. The further steps
  // have an edit of their own in its place.
  EXPECT_FALSE(Shown(d.lblResetHost));
  EXPECT_EQ(Text(d.edtStepHost), "127.0.0.30");
  EXPECT_EQ(ColumnTexts(0), std::vector<std::string>{"modem>"});
  d.chbUseStep->setChecked(true);
  d.edtStepHost->setText("127.0.0.31");

  ChooseStep(1);
  EXPECT_EQ(d.cmbMethod->currentData().toInt(), static_cast<int>(ResetMethod::Ssh));
  EXPECT_EQ(Text(d.edtCommand), "reboot");
  ChooseMethod(ResetMethod::Telnet);
  // Step 3's script was in the same table a moment ago. Finding step 1's own script here shows
  // that the steps do not share one.
  EXPECT_EQ(ColumnTexts(0), kScript);
  ChooseStep(2);
  EXPECT_EQ(Text(d.edtUrl), "http://127.0.0.20/off");

  d.BitBtn1->click();
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(Applied().Restart.Method, ResetMethod::Telnet);
  // The command is hidden once telnet is chosen, but it is kept for the day the method is changed
  // back.
  EXPECT_EQ(Applied().Restart.Command, "reboot");
  EXPECT_EQ(Applied().ResetHostName, "127.0.0.5");
  EXPECT_TRUE(Applied().Steps[0].Enabled);
  EXPECT_EQ(Applied().Steps[0].Restart.Url, "http://127.0.0.20/off");
  EXPECT_EQ(Applied().Steps[0].Challenges, kScript);
  EXPECT_TRUE(Applied().Steps[1].Enabled);
  EXPECT_EQ(Applied().Steps[1].HostName, "127.0.0.31");
  EXPECT_EQ(Applied().Steps[1].Restart.Method, ResetMethod::Telnet);
  EXPECT_EQ(Applied().Steps[1].Challenges, std::vector<std::string>{"modem>"});
}

// OK checks the steps that are not being shown too. To show the bad field it has to bring back
// both the page and the step, from another page and another step.
TEST_F(LadderPageTest, AStepsRefusedFieldIsShownInThatStep) {
  TSettingsForm& d = *dialog_;
  ChooseStep(3);
  d.chbUseStep->setChecked(true);
  ChooseMethod(ResetMethod::Telnet);
  d.edtPort->setText("x");
  ChooseStep(1);
  d.Pages->setCurrentWidget(d.WatchPage);
  d.BitBtn1->click();
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(d.Pages->currentWidget(), d.RestartPage);
  EXPECT_EQ(d.ShownStep(), 3);
  EXPECT_EQ(Text(d.edtPort), "x");
  EXPECT_EQ(boxes_.OutOfRangeTexts,
            std::vector<std::string>{"Nesprávná hodnota!\nPort musí být 0 až 65535."});
  EXPECT_EQ(boxes_.FocusAtOutOfRange, d.edtPort);

  // Left out again, the step's fields are not looked at.
  d.chbUseStep->setChecked(false);
  // The port still holds "x". It passes now because a step that is not in use is not checked.
  d.BitBtn1->click();
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_FALSE(Applied().Steps[1].Enabled);
}

// A try takes the fields as they stand, saved or not, and runs beside the dialog. What it was
// given is fixed when the button is clicked, and choosing another step during the run does not
// change it.
TEST_F(LadderPageTest, TryRunsTheStepShownAsTypedAndSaysHowItWent) {
  TSettingsForm& d = *dialog_;
  ASSERT_TRUE(d.btnCheck->isVisibleTo(d.RestartPage));
  EXPECT_EQ(d.btnCheck->text().toStdString(), "Vyzkoušet");
  ChooseStep(3);
  ChooseMethod(ResetMethod::Telnet);
  d.edtStepHost->setText("127.0.0.33");  // not saved
  check_.Result = ResetCheckResult{false, 2, "invalid response in step #2", "Login incorrect"};
  d.btnCheck->click();
  EXPECT_FALSE(d.btnCheck->isEnabled());
  // Runs the event loop until the condition holds. By then the function has been entered and is
  // held at its wait, so the checks below really happen during a run.
  ASSERT_TRUE(test::WaitRunningEvents([&] { return check_.Count() == 1; }));
  // The dialog goes on working while the step is tried; a second click does nothing.
  d.btnCheck->click();
  // Leaves the step being tried. The record of the run, checked below, must still be step 3 with
  // the unsaved address.
  ChooseStep(2);
  EXPECT_EQ(Text(d.edtUrl), "http://127.0.0.20/cycle");
  EXPECT_TRUE(d.CheckRunning());
  check_.Release.Set();
  ASSERT_TRUE(test::WaitRunningEvents([&] { return !boxes_.GeneralErrors.empty(); }));
  EXPECT_EQ(boxes_.GeneralErrors,
            std::vector<std::string>{"Zkouška selhala: invalid response in step #2\n"
                                     "Zařízení poslalo: Login incorrect"});
  EXPECT_TRUE(d.btnCheck->isEnabled());
  EXPECT_TRUE(applied_.empty());
  {
    const std::lock_guard<std::mutex> lock(check_.Lock);
    // One entry for two clicks: the second click came during the run and did not start another.
    ASSERT_EQ(check_.Tried.size(), 1u);
    EXPECT_EQ(check_.Tried[0].HostName, "127.0.0.33");
    EXPECT_EQ(check_.Tried[0].Restart.Method, ResetMethod::Telnet);
    EXPECT_EQ(check_.Tried[0].Challenges, std::vector<std::string>{"modem>"});
  }

  // Step 2 shown now: that one is tried, and a good run says so.
  check_.Result = ResetCheckResult{true, 0, "", ""};
  // The release is still set from before, so this run ends at once. Success goes to the
  // information box, where the failure above went to the error box.
  d.btnCheck->click();
  ASSERT_TRUE(test::WaitRunningEvents([&] { return !boxes_.Informations.empty(); }));
  EXPECT_EQ(boxes_.Informations,
            std::vector<std::string>{"Zkouška proběhla, restart by měl projít."});
  const std::lock_guard<std::mutex> lock(check_.Lock);
  ASSERT_EQ(check_.Tried.size(), 2u);
  EXPECT_EQ(check_.Tried[1].Restart.Url, "http://127.0.0.20/cycle");
}

// A stopped run comes back with a result that says it failed. The user who cancelled must not be
// shown that, so the result has to be dropped once the dialog is closed.
TEST_F(LadderPageTest, ClosingTheDialogStopsATryAndItSaysNothing) {
  TSettingsForm& d = *dialog_;
  d.btnCheck->click();
  ASSERT_TRUE(test::WaitRunningEvents([&] { return check_.Count() == 1; }));
  d.BitBtn2->click();
  // The run is never released here, so it can only end because closing the dialog set its stop.
  ASSERT_TRUE(test::WaitRunningEvents([&] { return !d.CheckRunning(); }));
  // Gives a late box the time to appear, as the checks below would otherwise pass merely by being
  // too early.
  test::RunEvents(50);
  EXPECT_TRUE(boxes_.GeneralErrors.empty());
  EXPECT_TRUE(boxes_.Informations.empty());
}

// This fixture passes no dry run, and the button must then be hidden and not merely do nothing.
TEST_F(RestartPageTest, WithoutADryRunThereIsNoTryButton) {
  EXPECT_FALSE(dialog_->btnCheck->isVisibleTo(dialog_->RestartPage));
}

// Whether the widget lies whole within the page and the dialog, as the
// dialog is now: seen without scrolling.
::testing::AssertionResult WithinDialog(const QWidget* widget, const QWidget* page,
                                        const QWidget* dialog) {
  // Real visibility is asked for, so the page has to be the one in front. The result is an
  // AssertionResult so that a failure names the widget and its place.
  if (!widget->isVisible()) {
    return ::testing::AssertionFailure() << widget->objectName().toStdString() << " is hidden";
  }
  // The widget's rectangle is carried over into the coordinates of the page and of the dialog.
  // Both are needed, as a page that is larger than its window could contain a field nobody sees.
  const QRect inPage(widget->mapTo(page, QPoint(0, 0)), widget->size());
  const QRect inDialog(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
  if (!page->rect().contains(inPage) || !dialog->rect().contains(inDialog)) {
    return ::testing::AssertionFailure()
           << widget->objectName().toStdString() << " at " << inDialog.x() << "," << inDialog.y()
           << " " << inDialog.width() << "x" << inDialog.height() << " is outside the dialog's "
           << dialog->width() << "x" << dialog->height();
  }
  return ::testing::AssertionSuccess();
}

// A change of size or of visible fields only posts a request for a new layout. Delivering the
// posted events and activating the layout brings the geometry up to date, and sizes read without
// this may be the old ones.
void Settle(QWidget* dialog) {
  QCoreApplication::sendPostedEvents();
  dialog->layout()->activate();
}

TEST_F(RestartPageTest, EveryFieldIsSeenAtTheFirstSizeWhateverTheMethod) {
  TSettingsForm& d = *dialog_;
  // The first size fits the screen (a page's size from before it was filled
  // once made the dialog taller than a 768-pixel screen).
  EXPECT_LE(d.frameGeometry().height(), d.screen()->availableGeometry().height());
  EXPECT_LE(d.height(), 600);
  d.Pages->setCurrentWidget(d.RestartPage);
  Settle(&d);
  const std::vector<QWidget*> guard = {d.edtHoldOff, d.edtMaxPerHour, d.chbResumeGrace,
                                       d.edtResumeGraceSeconds};
  const std::vector<QWidget*> script = {d.tblScript,   d.btnScriptAdd,  d.btnScriptRemove,
                                        d.btnScriptUp, d.btnScriptDown, d.chbShowAnswers};
  // Telnet, the method shown first, has the most to show.
  for (const QWidget* field : script) EXPECT_TRUE(WithinDialog(field, d.RestartPage, &d));
  // The dialog is not resized between the methods, so each has to fit into the size the dialog
  // opened with.
  for (const ResetMethod method :
       {ResetMethod::Telnet, ResetMethod::Ssh, ResetMethod::Http, ResetMethod::Command}) {
    ChooseMethod(method);
    Settle(&d);
    for (const QWidget* field : guard) {
      EXPECT_TRUE(WithinDialog(field, d.RestartPage, &d)) << MethodCaption(method);
    }
    for (const QWidget* field :
         std::vector<QWidget*>{d.edtPort, d.edtUrl, d.edtTlsFingerprint, d.edtHostKey}) {
      // These four belong to some methods only. A hidden one is passed over, as WithinDialog would
      // report it as a failure.
      if (field->isVisibleTo(d.RestartPage)) {
        EXPECT_TRUE(WithinDialog(field, d.RestartPage, &d)) << MethodCaption(method);
      }
    }
  }
  d.Pages->setCurrentWidget(d.HistoryPage);
  Settle(&d);
  for (const QWidget* field : std::vector<QWidget*>{
           d.chbHistory, d.edtHistoryDays, d.edtHistorySize, d.chbNotify, d.edtMetricsListen}) {
    EXPECT_TRUE(WithinDialog(field, d.HistoryPage, &d));
  }
}

// Sizes are taken before and after a growth of 120 by 150. Both pages have to take the full
// difference, and on the restart page at least 100 of the extra 150 pixels must go to the script
// table and not into empty space.
TEST_F(RestartPageTest, ThePagesGrowWithTheDialogAndTheScriptTakesTheHeight) {
  TSettingsForm& d = *dialog_;
  d.Pages->setCurrentWidget(d.HistoryPage);
  Settle(&d);
  // Measured with its page in front and settled, and compared at the end under the same
  // conditions.
  const int metrics = d.edtMetricsListen->width();
  d.Pages->setCurrentWidget(d.RestartPage);
  Settle(&d);
  const QSize page = d.RestartPage->size();
  const int table = d.tblScript->height();
  d.resize(d.width() + 120, d.height() + 150);
  Settle(&d);
  EXPECT_EQ(d.RestartPage->width(), page.width() + 120);
  EXPECT_EQ(d.RestartPage->height(), page.height() + 150);
  EXPECT_GE(d.tblScript->height(), table + 100);
  EXPECT_TRUE(WithinDialog(d.btnScriptRemove, d.RestartPage, &d));
  EXPECT_TRUE(WithinDialog(d.edtResumeGraceSeconds, d.RestartPage, &d));
  d.Pages->setCurrentWidget(d.HistoryPage);
  Settle(&d);
  EXPECT_EQ(d.edtMetricsListen->width(), metrics + 120);
}

// The page is compared field by field at three moments: at the first size, enlarged, and back at
// the first size. The expected numbers at the larger size are worked out from the first ones and
// not written down separately.
TEST_F(RestartPageTest, TheWatchPageGrowsWithTheDialogFromWhereItsFieldsWere) {
  TSettingsForm& d = *dialog_;
  d.Pages->setCurrentWidget(d.WatchPage);
  Settle(&d);
  const auto geometry = [&](const char* name) {
    const auto* widget = d.WatchPage->findChild<QWidget*>(QLatin1String(name));
    // A missing widget gives an empty rectangle, so the comparison fails with the field's name and
    // the test does not crash.
    return widget == nullptr ? QRect() : widget->geometry();
  };
  // At the first size the fields are where they always were; wider, every
  // group, edit and the check box (its box at the edits' right edge) take the
  // width, and the host tab area takes the height.
  struct Field {
    // Looked up by object name. The rectangle is relative to the widget's parent, so edits in
    // different groups can have the same one.
    const char* Name;
    QRect AtFirstSize;
    bool Taller;
  };
  const std::vector<Field> fields = {
      {"GroupBox1", QRect(8, 8, 337, 73), false},
      {"edtInterval", QRect(200, 20, 121, 21), false},
      {"edtMaxTimeouts", QRect(200, 44, 121, 21), false},
      {"GroupBox2", QRect(8, 88, 337, 52), false},
      {"edtResetHost", QRect(200, 20, 121, 21), false},
      {"TabControl1Area", QRect(8, 168, 337, 132), true},
      {"edtAdrIP", QRect(200, 31, 121, 21), false},
      {"edtAdrDisp", QRect(200, 55, 121, 21), false},
      {"edtAdrTO", QRect(200, 79, 121, 21), false},
      {"chbAdrReset", QRect(14, 104, 307, 17), false},
  };
  const auto framesTheArea = [&] {
    const QRect area = geometry("TabControl1Area");
    // The bottom of a QRect is its top plus its height minus 1. In an area 132 high the page has
    // to end at 131, so the frame closes exactly with the area.
    return geometry("TabControl1Page").bottom() == area.height() - 1 &&
           geometry("TabControl1Page").width() == area.width() &&
           d.TabControl1->width() == area.width();
  };
  for (const Field& f : fields) EXPECT_EQ(geometry(f.Name), f.AtFirstSize) << f.Name;
  EXPECT_TRUE(framesTheArea());

  const QSize first = d.size();
  const QSize page = d.WatchPage->size();
  d.resize(first.width() + 120, first.height() + 150);
  Settle(&d);
  ASSERT_EQ(d.WatchPage->size(), page + QSize(120, 150));
  for (const Field& f : fields) {
    // Only the right and the bottom edge move, the top left corner stays. The interval's edit goes
    // from 121 to 241 wide, and the tab area from 337 by 132 to 457 by 282.
    EXPECT_EQ(geometry(f.Name), f.AtFirstSize.adjusted(0, 0, 120, f.Taller ? 150 : 0)) << f.Name;
  }
  EXPECT_TRUE(framesTheArea());
  for (const QWidget* field :
       std::vector<QWidget*>{d.edtInterval, d.edtMaxTimeouts, d.edtResetHost, d.edtAdrIP,
                             d.edtAdrDisp, d.edtAdrTO, d.chbAdrReset}) {
    EXPECT_TRUE(WithinDialog(field, d.WatchPage, &d));
  }

  // Back at the first size, the page is as it was.
  d.resize(first);
  Settle(&d);
  // Shrinking back must give the same numbers, so no rounding or leftover growth may build up from
  // one resize to the next.
  for (const Field& f : fields) EXPECT_EQ(geometry(f.Name), f.AtFirstSize) << f.Name;
  EXPECT_TRUE(framesTheArea());
}

// A build may lack some features. Their fields are then hidden, but the settings behind them still
// come from the file and must not be lost or overwritten when the dialog saves something else.
TEST_F(HistoryPageTest, WhatTheBuildCannotDoIsNotOfferedAndPassesThrough) {
  current_.Restart.Method = ResetMethod::Http;
  OpenDialog(Capabilities{false, false, false});
  TSettingsForm& d = *dialog_;
  EXPECT_EQ(d.Pages->tabText(1).toStdString(), "Upozornění");
  EXPECT_FALSE(d.chbHistory->isVisibleTo(d.HistoryPage));
  EXPECT_FALSE(d.edtMetricsListen->isVisibleTo(d.HistoryPage));
  EXPECT_TRUE(d.chbNotify->isVisibleTo(d.HistoryPage));
  std::vector<std::string> methods;
  for (int n = 0; n < d.cmbMethod->count(); ++n) {
    methods.push_back(d.cmbMethod->itemText(n).toStdString());
  }
  // Without SSH the entry HTTP moves up to index 1. Its position no longer says which method it
  // is, so the entries carry the method as data.
  EXPECT_EQ(methods, (std::vector<std::string>{"Telnet (skript)", "HTTP", "Příkaz"}));
  // Whatever the hidden fields hold, the settings in force pass through.
  d.chbHistory->setChecked(true);
  // Zero days would be refused if the field were offered. It passes here because a hidden field is
  // neither checked nor read.
  d.edtHistoryDays->setText("0");
  d.edtMetricsListen->setText("nowhere");
  d.BitBtn1->click();
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
  EXPECT_FALSE(applied_[0].HistoryEnabled);
  EXPECT_EQ(applied_[0].HistoryRetentionDays, 30);
  // The old address comes back and not "nowhere", as the owner's value goes past the hidden edit.
  EXPECT_EQ(applied_[0].MetricsListen, "127.0.0.1:9101");
}

// The checks page, with an owner that records what the dialog hands back:
// host 2 by TCP, host 3 by DNS, host 4 by HTTP, host 1 pinged with the
// fields of the other checks kept beside it.
class ChecksPageTest : public HistoryPageTest {
 protected:
  // Replaces the base's SetUp and does not call it, so the dialog is opened just once, after
  // everything is filled in. The page is put in front and settled because some tests look at real
  // geometry.
  void SetUp() override {
    for (int n = 0; n < 4; ++n) {
      current_.Hosts[n] = {"127.0.0." + std::to_string(n + 1), "h" + std::to_string(n + 1), 200,
                           true};
    }
    // Host 1 is pinged and uses neither a port nor a URL. They are set so the tests can see that
    // unused fields are kept and shown again.
    current_.Hosts[0].Port = 8443;
    current_.Hosts[0].Url = "http://127.0.0.9/old";
    current_.Hosts[1].Check = HostCheck::Tcp;
    current_.Hosts[1].Port = 8080;
    current_.Hosts[2].Check = HostCheck::Dns;
    current_.Hosts[2].Query = "\x9Akola.example";  // Windows-1250
    current_.Hosts[3].Check = HostCheck::Http;
    current_.Hosts[3].Url = "http://127.0.0.4/health";
    current_.MinHostsDown = 2;
    // In order: the window, the loss in percent, the median in milliseconds, whether to reset, and
    // the seconds before that reset.
    current_.Degraded = DegradedSettings{40, 25, 0, false, 600};
    OpenDialog();
    dialog_->Pages->setCurrentWidget(dialog_->ChecksPage);
    Settle(dialog_.get());
  }

  bool Shown(const QWidget* field) const { return field->isVisibleTo(dialog_->ChecksPage); }
  // The row's fields that are shown and enabled (object names).
  std::vector<std::string> RowFields(size_t row) const {
    // The names end in the host's number, counted from 1, so row 1 gives "edtCheckPort2".
    std::vector<std::string> names;
    for (const QLineEdit* edit :
         {dialog_->edtCheckPort[row], dialog_->edtCheckQuery[row], dialog_->edtCheckUrl[row]}) {
      if (Shown(edit) && edit->isEnabled()) names.push_back(edit->objectName().toStdString());
    }
    return names;
  }
  void Choose(size_t row, HostCheck check) {
    dialog_->cmbCheck[row]->setCurrentIndex(
        dialog_->cmbCheck[row]->findData(static_cast<int>(check)));
  }
  const Settings& Applied() const { return applied_.at(0); }
};

// Each row has room for one field, and the check chosen decides which. The checks on the degraded
// link sit on the same page, and their reset delay can be edited only while that reset is switched
// on.
TEST_F(ChecksPageTest, ShowsEachRowsCheckWithOnlyItsFieldAndTheRuleAndTheDegradedLink) {
  TSettingsForm& d = *dialog_;
  EXPECT_EQ(d.Pages->tabText(d.Pages->indexOf(d.ChecksPage)).toStdString(), "Kontroly");
  ASSERT_EQ(d.cmbCheck[0]->count(), 4);
  const char* const items[] = {"ping (ICMP)", "TCP", "DNS", "HTTP"};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(d.cmbCheck[0]->itemText(n).toStdString(), items[n]);
  EXPECT_EQ(d.cmbCheck[0]->currentText().toStdString(), "ping (ICMP)");
  EXPECT_EQ(d.cmbCheck[1]->currentText().toStdString(), "TCP");
  EXPECT_EQ(d.cmbCheck[2]->currentText().toStdString(), "DNS");
  EXPECT_EQ(d.cmbCheck[3]->currentText().toStdString(), "HTTP");
  EXPECT_EQ(RowFields(0), std::vector<std::string>{});
  EXPECT_EQ(RowFields(1), std::vector<std::string>{"edtCheckPort2"});
  EXPECT_EQ(RowFields(2), std::vector<std::string>{"edtCheckQuery3"});
  EXPECT_EQ(RowFields(3), std::vector<std::string>{"edtCheckUrl4"});
  EXPECT_EQ(d.edtCheckPort[1]->text().toStdString(), "8080");
  EXPECT_EQ(d.edtCheckQuery[2]->text().toStdString(), "škola.example");
  EXPECT_EQ(d.edtCheckUrl[3]->text().toStdString(), "http://127.0.0.4/health");
  EXPECT_EQ(d.edtMinHostsDown->text().toStdString(), "2");
  EXPECT_EQ(d.edtDegradedWindow->text().toStdString(), "40");
  EXPECT_EQ(d.edtDegradedLossPercent->text().toStdString(), "25");
  EXPECT_EQ(d.edtDegradedRttMs->text().toStdString(), "0");
  EXPECT_FALSE(d.chbDegradedReset->isChecked());
  EXPECT_EQ(d.edtDegradedResetAfterSeconds->text().toStdString(), "600");
  EXPECT_FALSE(d.edtDegradedResetAfterSeconds->isEnabled());
  // A caption is tied to its field as the label's buddy. Hidden labels are skipped, so an empty
  // text means that the field has no caption in sight.
  const auto caption = [&](const QWidget* field) {
    for (const QLabel* label : d.ChecksPage->findChildren<QLabel*>()) {
      if (label->buddy() == field && label->isVisibleTo(d.ChecksPage)) {
        return label->text().toStdString();
      }
    }
    return std::string();
  };
  EXPECT_EQ(caption(d.cmbCheck[0]), "Kontrola:");
  EXPECT_EQ(caption(d.edtCheckPort[1]), "Port:");
  EXPECT_EQ(caption(d.edtCheckQuery[2]), "Dotaz:");
  EXPECT_EQ(caption(d.edtCheckUrl[3]), "URL:");
  EXPECT_EQ(caption(d.edtCheckPort[0]), "");  // hidden with its field

  // Another check shows its own field in the row, and only that one.
  Choose(0, HostCheck::Http);
  EXPECT_EQ(RowFields(0), std::vector<std::string>{"edtCheckUrl1"});
  // The URL stored beside the ping check shows up as soon as HTTP is chosen. Nothing was thrown
  // away when the row was loaded.
  EXPECT_EQ(d.edtCheckUrl[0]->text().toStdString(), "http://127.0.0.9/old");
  Choose(0, HostCheck::Tcp);
  EXPECT_EQ(RowFields(0), std::vector<std::string>{"edtCheckPort1"});
  Choose(3, HostCheck::Icmp);
  EXPECT_EQ(RowFields(3), std::vector<std::string>{});
  d.chbDegradedReset->setChecked(true);
  EXPECT_TRUE(d.edtDegradedResetAfterSeconds->isEnabled());

  // Everything on the page is seen at the dialog's first size.
  for (const QWidget* field :
       std::vector<QWidget*>{d.cmbCheck[0], d.cmbCheck[3], d.edtCheckPort[0], d.edtCheckQuery[2],
                             d.edtMinHostsDown, d.edtDegradedWindow, d.edtDegradedRttMs,
                             d.chbDegradedReset, d.edtDegradedResetAfterSeconds}) {
    EXPECT_TRUE(WithinDialog(field, d.ChecksPage, &d));
  }
  EXPECT_LE(d.height(), 600);
}

// Some rows change their check, some only a value, and one is left alone. What the new check does
// not use still has to be handed back as it was.
TEST_F(ChecksPageTest, OkHandsBackWhatWasChosenAndTypedAndKeepsTheRest) {
  TSettingsForm& d = *dialog_;
  Choose(0, HostCheck::Tcp);
  d.edtCheckPort[0]->setText("2222");
  Choose(1, HostCheck::Dns);
  d.edtCheckQuery[1]->setText("lab.example");
  d.edtCheckUrl[3]->setText("https://127.0.0.4:8443/");
  d.edtMinHostsDown->setText("3");
  d.edtDegradedWindow->setText("10");
  d.edtDegradedLossPercent->setText("50");
  d.edtDegradedRttMs->setText("800");
  d.chbDegradedReset->setChecked(true);
  d.edtDegradedResetAfterSeconds->setText("120");
  d.BitBtn1->click();
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
  const Settings& s = Applied();
  EXPECT_EQ(s.Hosts[0].Check, HostCheck::Tcp);
  EXPECT_EQ(s.Hosts[0].Port, 2222);
  EXPECT_EQ(s.Hosts[0].Url, "http://127.0.0.9/old");
  EXPECT_EQ(s.Hosts[1].Check, HostCheck::Dns);
  EXPECT_EQ(s.Hosts[1].Query, "lab.example");
  // Host 2 went from TCP to DNS. Its port is hidden now but stays in the settings.
  EXPECT_EQ(s.Hosts[1].Port, 8080);
  EXPECT_EQ(s.Hosts[2].Check, HostCheck::Dns);
  EXPECT_EQ(s.Hosts[2].Query, "\x9Akola.example");  // left alone: the file's bytes
  EXPECT_EQ(s.Hosts[3].Url, "https://127.0.0.4:8443/");
  EXPECT_EQ(s.MinHostsDown, 3);
  ExpectDegraded(
      s.Degraded,
      {.Window = 10, .LossPercent = 50, .RttMs = 800, .Reset = true, .ResetAfterSeconds = 120});
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

// The counterpart to the test above: loading the page and reading it back must give the same
// settings, with the query's legacy bytes unchanged.
TEST_F(ChecksPageTest, OkWithThePageLeftAloneHandsBackWhatIsInForce) {
  TSettingsForm& d = *dialog_;
  d.BitBtn1->click();
  ASSERT_EQ(applied_.size(), 1u);
  const Settings& s = Applied();
  ExpectSameChecks(s, current_);
  EXPECT_EQ(s.MinHostsDown, 2);
  ExpectDegraded(
      s.Degraded,
      {.Window = 40, .LossPercent = 25, .RttMs = 0, .Reset = false, .ResetAfterSeconds = 600});
}

struct CheckFieldCase {
  const char* Name;
  // Does the typing once the dialog is open.
  std::function<void(TSettingsForm&)> Type;
  // A function and not a pointer, because the table is built before any dialog and its widgets
  // exist.
  std::function<QWidget*(TSettingsForm&)> Field;  // where the focus goes; nullptr: accepted
  const char* Box;
};

void PrintTo(const CheckFieldCase& c, std::ostream* os) {
  *os << c.Name;
}

class CheckFieldTest : public ChecksPageTest, public testing::WithParamInterface<CheckFieldCase> {};

// A refused field of the page: the page shown, the focus in the field and
// the box that names it; nothing handed back.
TEST_P(CheckFieldTest, RefusedWithThePageShownAndTheFocusInTheField) {
  // The typing is followed by a move to the first page, so a refusal has to find its way back from
  // there. Only the field of the check chosen in a row is examined.
  const CheckFieldCase& c = GetParam();
  TSettingsForm& d = *dialog_;
  c.Type(d);
  d.Pages->setCurrentWidget(d.WatchPage);
  d.edtInterval->setFocus();
  d.BitBtn1->click();
  // A table entry of nullptr makes an empty function, which tests as false and marks the accepted
  // cases.
  if (!c.Field) {
    EXPECT_EQ(applied_.size(), 1u);
    EXPECT_TRUE(boxes_.OutOfRangeTexts.empty());
    return;
  }
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.Pages->currentWidget(), d.ChecksPage);
  EXPECT_EQ(boxes_.OutOfRangeTexts, std::vector<std::string>{c.Box});
  EXPECT_EQ(boxes_.FocusAtOutOfRange, c.Field(d));
}

// The numbers typed lie just outside the ranges their boxes name, such as 65536 for a port, 5 of
// at most 4 hosts, a window of 2 where 3 is the least, or a loss of 0. The rows with nullptr type
// bad values into fields that do not count.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckFieldTest,
    testing::Values(
        CheckFieldCase{"PortTooLarge",
                       [](TSettingsForm& d) { d.edtCheckPort[1]->setText("65536"); },
                       [](TSettingsForm& d) -> QWidget* { return d.edtCheckPort[1]; },
                       "Nesprávná hodnota!\nPort (Adresa 2) musí být 0 až 65535."},
        CheckFieldCase{"PortLetters", [](TSettingsForm& d) { d.edtCheckPort[1]->setText("https"); },
                       [](TSettingsForm& d) -> QWidget* { return d.edtCheckPort[1]; },
                       "Nesprávná hodnota!\nPort (Adresa 2) musí být 0 až 65535."},
        // The field of a check not chosen is not looked at.
        CheckFieldCase{"PortOfAnotherCheck",
                       [](TSettingsForm& d) {
                         d.edtCheckPort[1]->setText("x");
                         // Index 0 is the ping check, which has no field of its own, so the "x"
                         // left in the hidden port is not looked at.
                         d.cmbCheck[1]->setCurrentIndex(0);
                       },
                       nullptr, nullptr},
        CheckFieldCase{"UrlOfAnotherScheme",
                       [](TSettingsForm& d) { d.edtCheckUrl[3]->setText("ftp://127.0.0.4/"); },
                       [](TSettingsForm& d) -> QWidget* { return d.edtCheckUrl[3]; },
                       "Nesprávná hodnota!\nURL (Adresa 4): zadejte adresu, která začíná http:// "
                       "nebo https://."},
        CheckFieldCase{"UrlEmptyForANewHttpRow",
                       [](TSettingsForm& d) {
                         d.edtCheckUrl[1]->setText("");
                         // Index 3 is HTTP. The row had no URL before, so choosing this check
                         // makes an empty field wrong that did not matter until then.
                         d.cmbCheck[1]->setCurrentIndex(3);
                       },
                       [](TSettingsForm& d) -> QWidget* { return d.edtCheckUrl[1]; },
                       "Nesprávná hodnota!\nURL (Adresa 2): zadejte adresu, která začíná http:// "
                       "nebo https://."},
        CheckFieldCase{"MinHostsDownAboveTheHosts",
                       [](TSettingsForm& d) { d.edtMinHostsDown->setText("5"); },
                       [](TSettingsForm& d) -> QWidget* { return d.edtMinHostsDown; },
                       "Nesprávná hodnota!\nRestartovat, když neodpovídá alespoň (hostitelů, 0 = "
                       "všichni) musí být 0 až 4."},
        CheckFieldCase{"WindowTooShort",
                       [](TSettingsForm& d) { d.edtDegradedWindow->setText("2"); },
                       [](TSettingsForm& d) -> QWidget* { return d.edtDegradedWindow; },
                       "Nesprávná hodnota!\nOkno (sond) musí být 3 až 1000."},
        CheckFieldCase{"NoLoss", [](TSettingsForm& d) { d.edtDegradedLossPercent->setText("0"); },
                       [](TSettingsForm& d) -> QWidget* { return d.edtDegradedLossPercent; },
                       "Nesprávná hodnota!\nZtráta alespoň (%) musí být 1 až 100."},
        CheckFieldCase{"MedianInLetters",
                       [](TSettingsForm& d) { d.edtDegradedRttMs->setText("1s"); },
                       [](TSettingsForm& d) -> QWidget* { return d.edtDegradedRttMs; },
                       "Nesprávná hodnota!\nMedián odezvy alespoň (ms, 0 = nesledovat) musí být 0 "
                       "až 60000."},
        CheckFieldCase{"RestartDelayWhileOn",
                       [](TSettingsForm& d) {
                         // With the reset on, the delay of 0 is refused. The last row types the
                         // same 0 with the reset off, and there it passes.
                         d.chbDegradedReset->setChecked(true);
                         d.edtDegradedResetAfterSeconds->setText("0");
                       },
                       [](TSettingsForm& d) -> QWidget* { return d.edtDegradedResetAfterSeconds; },
                       "Nesprávná hodnota!\nRestartovat po (s) musí být 1 až 86400."},
        CheckFieldCase{"RestartDelayWhileOff",
                       [](TSettingsForm& d) { d.edtDegradedResetAfterSeconds->setText("0"); },
                       nullptr, nullptr}),
    [](const testing::TestParamInfo<CheckFieldCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace pingard
