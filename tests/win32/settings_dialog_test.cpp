// The Windows settings dialog driven as a user would: from a timer of the
// dialog's own thread, which runs inside its modal loop (and inside the
// loop of any box it shows).
#include "ui/win32/settings_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/profile_file.h"
#include "platform/wide_text.h"
#include "tests/core/settings_expect.h"
#include "ui/model/message_texts.h"
#include "ui/model/settings_texts.h"
#include "ui/win32/settings_dialog_window.h"

namespace pingard::win32 {
namespace {

using pingard::test::ExpectDegraded;
using pingard::test::ExpectSameChecks;

using namespace settings_dialog;

constexpr Capabilities kWindows{false, false, false};

// Wine makes windows only with a display: the ctest run has none and skips,
// tray_wine.sh runs these tests on its X server.
bool CanMakeWindows() {
  // STATIC is a class the system registers itself, so the probe needs no class of its own. It is
  // created without WS_VISIBLE and never appears on the screen.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper it would
// leave just the helper, and the test would go on without a display.
#define PINGARD_DISPLAY_OR_SKIP() \
  if (!CanMakeWindows()) GTEST_SKIP() << "no display to make a window on (tray_wine.sh runs this)"

std::wstring TextOf(HWND window) {
  // The length leaves out the terminating null, for which the 1 is added. GetWindowTextW then
  // returns the number of characters it copied, again without the null, and the resize cuts the
  // string to that; a window with no text gives an empty string.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The thread's visible top-level window with the caption, other than skip.
HWND TopWindow(const std::wstring& caption, HWND skip = nullptr) {
  // The callback is a lambda without captures, as a Windows callback has to be, so the search
  // travels through LPARAM. It may live on the stack because the enumeration ends before the
  // function returns.
  struct Search {
    std::wstring Caption;
    HWND Skip;
    HWND Found = nullptr;
  } search{caption, skip};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        // TRUE goes on to the next window and FALSE ends the enumeration, so the first match wins.
        // An empty caption matches any visible window, which is how CloseBox finds a box without
        // knowing its title.
        if (window == s.Skip || !IsWindowVisible(window)) return TRUE;
        if (!s.Caption.empty() && TextOf(window) != s.Caption) return TRUE;
        s.Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// A control of the dialog's pages by its identifier.
HWND Control(HWND dialog, int id) {
  struct Search {
    int Id;
    HWND Found = nullptr;
  } search{id};
  // Goes through children of children too, so it reaches controls inside a page, where GetDlgItem
  // would see just the direct children. The first match wins, hence an identifier must not be used
  // twice across the pages.
  EnumChildWindows(
      dialog,
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(window) != s.Id) return TRUE;
        s.Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Shown by its page (whether the page itself is on show or not).
bool Shown(HWND dialog, int id) {
  // Reads the control's own style bit. IsWindowVisible would also need each parent to be visible
  // and so would say no for any control on a page that is not in front. A control that is not
  // found gives false as well.
  return (GetWindowLongPtrW(Control(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

std::string Text(HWND dialog, int id) {
  return Utf8FromWide(TextOf(Control(dialog, id)));
}
void SetText(HWND dialog, int id, const std::string& text) {
  SetWindowTextW(Control(dialog, id), WideFromUtf8(text).c_str());
}
// Sends the parent what a control sends when the user works it: identifier in the low word, code
// in the high word, and the control's handle. Choose and Click need it because changing a control
// by message does not notify the parent.
void Notify(HWND control, int code) {
  SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
               reinterpret_cast<LPARAM>(control));
}
// CB_SETCURSEL changes the selection silently. Without the CBN_SELCHANGE after it the dialog would
// not learn of the choice and would go on showing the fields of the old one.
void Choose(HWND dialog, int id, int index) {
  HWND combo = Control(dialog, id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  Notify(combo, CBN_SELCHANGE);
}
void Choose(HWND dialog, ResetMethod method) {
  HWND combo = Control(dialog, kIdMethod);
  const std::wstring caption = WideFromUtf8(MethodCaption(method));
  // Looks the caption up because a method's place in the list depends on which ones are offered.
  // The -1 searches from the top; no match gives CB_ERR, which is -1 and fails the assertion
  // below.
  const auto index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(caption.c_str()));
  // ASSERT leaves this helper only. The test is marked as failed, but its step runs on with the
  // old choice.
  ASSERT_GE(index, 0) << MethodCaption(method);
  Choose(dialog, kIdMethod, static_cast<int>(index));
}
void Click(HWND dialog, int id) {
  HWND button = Control(dialog, id);
  // A BN_CLICKED sent by hand does not make the box change its own tick as a real click would, so
  // the tick is turned first and the dialog reads the new state when it is notified. Push buttons
  // skip this.
  if ((GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
    SendMessageW(button, BM_SETCHECK, SendMessageW(button, BM_GETCHECK, 0, 0) ? 0 : 1, 0);
  }
  Notify(button, BN_CLICKED);
}

// Runs the dialog; each time the timer fires, the first of the steps runs
// once it returns true (it waits for something otherwise).
class DialogScript : public ISettingsOwner {
 public:
  using Step = std::function<bool()>;

  // Blocks until the dialog closes and returns what the dialog returned. The timer belongs to the
  // thread and not to a window, so whichever modal loop is running, the dialog's or a box's,
  // dispatches its ticks and with them the steps. Call it once per script object, since next_ is
  // not set back.
  bool Run(std::vector<Step> steps, ResetCheckFunction check = {}) {
    steps_ = std::move(steps);
    // A timer callback gets no pointer of the caller's, so the running script is reached through a
    // static member. Two scripts cannot run at the same time.
    self_ = this;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
      DialogScript& s = *self_;
      // A step that opens a box is still on the stack while the box's loop dispatches further
      // ticks. Without busy_ the same step would be entered again, because next_ moves on only
      // after it returns.
      if (s.busy_ || s.next_ >= s.steps_.size()) return;
      s.busy_ = true;
      // A step that returns false is tried again at the next tick, so a step can wait for a window
      // without blocking the loop that has to create it.
      if (s.steps_[s.next_]()) ++s.next_;
      s.busy_ = false;
    });
    const bool ok = RunSettingsDialog(nullptr, *this, kWindows, std::move(check));
    // The timer goes before self_ is cleared, because its callback dereferences self_ without a
    // check.
    KillTimer(nullptr, timer);
    self_ = nullptr;
    // Catches a dialog that closed early: the steps left over never ran, and neither did the
    // expectations inside them.
    EXPECT_EQ(next_, steps_.size()) << "the dialog closed before its script ended";
    return ok;
  }

  // The dialog on show (once the first step has found it).
  HWND Dialog() const { return dialog_; }
  // Put this first in a script: the other steps use Dialog(), which is null until this one has
  // succeeded.
  Step FindDialog() {
    return [this] {
      dialog_ = TopWindow(WideFromUtf8(settings_text::kTitle));
      return dialog_ != nullptr;
    };
  }
  // A box over the dialog: its text is recorded and it is closed.
  Step CloseBox(std::vector<std::string>& texts) {
    return [this, &texts] {
      // The dialog itself is visible too and would match the empty caption, so it is passed as the
      // window to skip. The owner check then leaves out any window that does not belong to the
      // dialog.
      HWND box = TopWindow(L"", dialog_);
      if (box == nullptr || GetWindow(box, GW_OWNER) != dialog_) return false;
      // In a system message box 0xFFFF is the identifier of the static control that holds the
      // message.
      texts.push_back(Utf8FromWide(TextOf(GetDlgItem(box, 0xFFFF))));
      SendMessageW(box, WM_COMMAND, IDOK, 0);
      return true;
    };
  }

  Settings CurrentSettings() const override { return current_; }
  // Records the settings and saves nothing, so a test can tell from applied_ how often the dialog
  // handed settings back, and which.
  void ApplySettings(const Settings& settings) override { applied_.push_back(settings); }

  // Set it before Run; the dialog asks for it through CurrentSettings.
  Settings current_;
  std::vector<Settings> applied_;

 private:
  static inline DialogScript* self_ = nullptr;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool busy_ = false;
  HWND dialog_ = nullptr;
};

// Three restart steps, each with a field of its own to recognise it by. The first lives in
// Settings itself and the others in Steps, so index 1 in the dialog's list is Steps[0] and index 2
// is Steps[1]. The third is left not enabled, which lets a test tick it.
Settings Ladder() {
  Settings s;
  s.ResetHostName = "127.0.0.5";
  s.Restart.Method = ResetMethod::Command;
  s.Restart.Command = "reboot";
  s.Challenges = {"password:"};
  s.Answers = {"x"};
  ResetStepSettings& second = s.Steps[0];
  second.Enabled = true;
  second.Restart.Method = ResetMethod::Http;
  second.Restart.Url = "http://127.0.0.20/cycle";
  ResetStepSettings& third = s.Steps[1];
  third.HostName = "127.0.0.30";
  third.Challenges = {"modem>"};
  third.Answers = {"cycle usb"};
  return s;
}

TEST(SettingsDialogTest, EachStepShowsAndKeepsItsOwnFields) {
  PINGARD_DISPLAY_OR_SKIP();
  DialogScript script;
  script.current_ = Ladder();
  const auto dialog = [&] { return script.Dialog(); };
  const bool ok = script.Run({
      script.FindDialog(),
      [&] {
        EXPECT_EQ(Text(dialog(), kIdCommand), "reboot");
        // The first step has no box to turn it on or off; the later ones do.
        EXPECT_FALSE(Shown(dialog(), kIdUseStep));
        EXPECT_TRUE(Shown(dialog(), kIdCheck) == false);  // no dry run handed in
        Choose(dialog(), kIdStep, 1);
        EXPECT_TRUE(Shown(dialog(), kIdUseStep));
        EXPECT_EQ(Text(dialog(), kIdUrl), "http://127.0.0.20/cycle");
        // Not confirmed by anything but the change of step that follows. The dialog has to store
        // the fields of the step it leaves, or the return to step 1 below would show "cycle"
        // again.
        SetText(dialog(), kIdUrl, "http://127.0.0.20/off");
        Choose(dialog(), kIdStep, 2);
        EXPECT_EQ(Text(dialog(), kIdStepHost), "127.0.0.30");
        EXPECT_FALSE(Shown(dialog(), kIdDevice));
        // Ticks the box, as Ladder leaves the third step off; the applied Steps[1].Enabled is
        // checked for it.
        Click(dialog(), kIdUseStep);
        Choose(dialog(), ResetMethod::Command);
        SetText(dialog(), kIdCommand, "modem-cycle");
        Choose(dialog(), kIdStep, 0);
        EXPECT_EQ(Text(dialog(), kIdCommand), "reboot");
        Choose(dialog(), kIdStep, 1);
        EXPECT_EQ(Text(dialog(), kIdUrl), "http://127.0.0.20/off");
        SetText(dialog(), kIdQuietHours, "22:00-06:30");
        Click(dialog(), kIdSkipWhenBeyond);
        // Sent and not posted, as no box is expected: a box would keep this call from returning,
        // and no later step is there to close it.
        SendMessageW(dialog(), WM_COMMAND, IDOK, 0);
        return true;
      },
  });
  EXPECT_TRUE(ok);
  ASSERT_EQ(script.applied_.size(), 1u);
  const Settings& s = script.applied_[0];
  EXPECT_EQ(s.Restart.Command, "reboot");
  EXPECT_EQ(s.Steps[0].Restart.Url, "http://127.0.0.20/off");
  EXPECT_TRUE(s.Steps[1].Enabled);
  EXPECT_EQ(s.Steps[1].Restart.Method, ResetMethod::Command);
  EXPECT_EQ(s.Steps[1].Restart.Command, "modem-cycle");
  // The third step was changed to a command, but its telnet script is not thrown away with the
  // change.
  EXPECT_EQ(s.Steps[1].Challenges, std::vector<std::string>{"modem>"});
  EXPECT_EQ(s.Guard.QuietHours, "22:00-06:30");
  EXPECT_TRUE(s.Guard.SkipWhenBeyond);
}

TEST(SettingsDialogTest, MalformedQuietHoursAreRefusedByName) {
  PINGARD_DISPLAY_OR_SKIP();
  DialogScript script;
  script.current_ = Ladder();
  std::vector<std::string> boxes;
  const bool ok = script.Run({
      script.FindDialog(),
      [&] {
        // A start without an end, which is no complete range.
        SetText(script.Dialog(), kIdQuietHours, "22:00");
        // The box is shown from inside this call: the next step closes it.
        PostMessageW(script.Dialog(), WM_COMMAND, IDOK, 0);
        return true;
      },
      script.CloseBox(boxes),
      [&] {
        // The refusal left the dialog open with the text still in it, so it has to be cancelled
        // for Run to return.
        SendMessageW(script.Dialog(), WM_COMMAND, IDCANCEL, 0);
        return true;
      },
  });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(script.applied_.empty());
  EXPECT_EQ(boxes, std::vector<std::string>{QuietHoursText()});
}

TEST(SettingsDialogTest, TryRunsTheStepShownAsTypedAndSaysHowItWent) {
  PINGARD_DISPLAY_OR_SKIP();
  DialogScript script;
  script.current_ = Ladder();
  // Guards tried, since the dry run is called away from the dialog's thread.
  std::mutex lock;
  std::vector<ResetStepSettings> tried;
  ResetCheckFunction check = [&](const ResetStepSettings& step, const Event&) {
    const std::lock_guard<std::mutex> held(lock);
    tried.push_back(step);
    // The first call fails and the second succeeds, so one run of the dialog covers both texts.
    // The push above comes first, so the size is already 1 in the first call.
    return tried.size() == 1
               ? ResetCheckResult{false, 2, "invalid response in step #2", "Login incorrect"}
               : ResetCheckResult{true, 0, "", ""};
  };
  std::vector<std::string> boxes;
  const bool ok = script.Run({
                                 script.FindDialog(),
                                 [&] {
                                   HWND d = script.Dialog();
                                   EXPECT_TRUE(Shown(d, kIdCheck));
                                   Choose(d, kIdStep, 2);
                                   // The third step's "modem>" script comes from Ladder; the dry
                                   // run has to receive it along with the method chosen here and
                                   // the host typed next, none of which is saved.
                                   Choose(d, ResetMethod::Telnet);
                                   SetText(d, kIdStepHost, "127.0.0.33");  // not saved
                                   Click(d, kIdCheck);
                                   // Disabled until its end has come back to this thread.
                                   EXPECT_FALSE(IsWindowEnabled(Control(d, kIdCheck)));
                                   return true;
                                 },
                                 script.CloseBox(boxes),
                                 [&] {
                                   HWND d = script.Dialog();
                                   // The button is usable again once the box with the result has
                                   // been closed, so a second try can start from the same dialog.
                                   EXPECT_TRUE(IsWindowEnabled(Control(d, kIdCheck)));
                                   Choose(d, kIdStep, 1);
                                   Click(d, kIdCheck);
                                   return true;
                                 },
                                 script.CloseBox(boxes),
                                 [&] {
                                   SendMessageW(script.Dialog(), WM_COMMAND, IDCANCEL, 0);
                                   return true;
                                 },
                             },
                             check);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(script.applied_.empty());
  // A failure gives the reason and, on a second line, what the device sent; a success gives one
  // fixed sentence.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Zkouška selhala: invalid response in "
                                             "step #2\nZařízení poslalo: Login incorrect",
                                             "Zkouška proběhla, restart by měl projít."}));
  const std::lock_guard<std::mutex> held(lock);
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_EQ(tried[0].HostName, "127.0.0.33");
  EXPECT_EQ(tried[0].Restart.Method, ResetMethod::Telnet);
  EXPECT_EQ(tried[0].Challenges, std::vector<std::string>{"modem>"});
  EXPECT_EQ(tried[1].Restart.Url, "http://127.0.0.20/cycle");
}

// The checks page: each host row's list and the one field its check uses.
constexpr int kParameterIds[] = {kIdCheckPort, kIdCheckQuery, kIdCheckUrl};

void ChooseCheck(HWND dialog, int host, HostCheck check) {
  // A row's controls are numbered from a base identifier plus the host's index, here and for the
  // three parameter fields. The bases therefore have to lie at least kHostCount apart.
  HWND combo = Control(dialog, kIdHostCheck + host);
  const std::wstring caption = WideFromUtf8(CheckCaption(check));
  const auto index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(caption.c_str()));
  ASSERT_GE(index, 0) << CheckCaption(check);
  Choose(dialog, kIdHostCheck + host, static_cast<int>(index));
}

// The parameter field a row shows and lets be edited (kIdCheckPort etc.),
// 0 for none; -1 when one is shown but not enabled, or the other way round.
int ParameterShown(HWND dialog, int host) {
  int shown = 0;
  for (int id : kParameterIds) {
    const bool visible = Shown(dialog, id + host);
    if (visible != (IsWindowEnabled(Control(dialog, id + host)) != FALSE)) return -1;
    // A second visible field turns the result into -1, and a third leaves it there, so a result
    // above 0 means exactly one field is on show.
    if (visible) shown = shown == 0 ? id : -1;
  }
  return shown;
}

// Four loopback hosts, each probed its own way.
Settings Checks() {
  Settings s = Ladder();
  for (int n = 0; n < kHostCount; ++n) {
    s.Hosts[n].Address = "127.0.0." + std::to_string(n + 1);
    s.Hosts[n].DisplayName = "host " + std::to_string(n + 1);
    // The last host does not take part in restarts; the other three do.
    s.Hosts[n].ResetEnabled = n != 3;
  }
  s.Hosts[0].Check = HostCheck::Tcp;  // port 0: the default
  s.Hosts[1].Check = HostCheck::Dns;
  s.Hosts[1].Query = "p\xF8\xEDklad.lab";  // a legacy code page's bytes, shown decoded
  s.Hosts[2].Check = HostCheck::Http;
  s.Hosts[2].Url = "http://127.0.0.3/zdrav\xED";
  // This host stays on the default ping, so its port field is hidden but filled. Tests use it to
  // see that a hidden value is neither lost nor cleared.
  s.Hosts[3].Port = 8080;  // kept while the host is pinged
  s.MinHostsDown = 2;
  s.Degraded.Window = 12;
  s.Degraded.RttMs = 700;
  s.Degraded.Reset = true;
  s.Degraded.ResetAfterSeconds = 90;
  return s;
}

TEST(SettingsDialogTest, EachHostRowShowsOnlyTheFieldOfItsCheck) {
  PINGARD_DISPLAY_OR_SKIP();
  DialogScript script;
  script.current_ = Checks();
  struct Case {
    HostCheck Check;
    int Field;  // 0: none
  };
  const Case cases[] = {
      {HostCheck::Tcp, kIdCheckPort},
      {HostCheck::Dns, kIdCheckQuery},
      {HostCheck::Http, kIdCheckUrl},
      {HostCheck::Icmp, 0},
  };
  const bool ok = script.Run({
      script.FindDialog(),
      [&] {
        HWND d = script.Dialog();
        // As the settings in force have them.
        EXPECT_EQ(ParameterShown(d, 0), kIdCheckPort);
        EXPECT_EQ(ParameterShown(d, 1), kIdCheckQuery);
        EXPECT_EQ(ParameterShown(d, 2), kIdCheckUrl);
        EXPECT_EQ(ParameterShown(d, 3), 0);
        EXPECT_EQ(Text(d, kIdCheckPort + 0), "0");
        EXPECT_EQ(Text(d, kIdCheckQuery + 1), "příklad.lab");
        // Text reads the field even though it is hidden: the port is loaded whatever the host's
        // check is.
        EXPECT_EQ(Text(d, kIdCheckPort + 3), "8080");
        for (int host = 0; host < kHostCount; ++host) {
          for (const Case& c : cases) {
            ChooseCheck(d, host, c.Check);
            EXPECT_EQ(ParameterShown(d, host), c.Field)
                << "row " << host << ", " << CheckCaption(c.Check);
            // The row beside it keeps its own (the rows done so far end pinged).
            const int next = (host + 1) % kHostCount;
            // For host 0 the neighbour is row 1, not yet touched, so it still shows its query. For
            // host 3 the neighbour wraps round to row 0, which is done and ended on ping, so 0 is
            // expected.
            const int inForce[kHostCount] = {kIdCheckPort, kIdCheckQuery, kIdCheckUrl, 0};
            EXPECT_EQ(ParameterShown(d, next), next < host ? 0 : inForce[next]) << "row " << next;
          }
        }
        // The restart delay only while a degraded link restarts the device.
        EXPECT_TRUE(IsWindowEnabled(Control(d, kIdDegradedResetAfterSeconds)));
        // Checks starts with the restart turned on, so the first click turns it off and the second
        // on again.
        Click(d, kIdDegradedReset);
        EXPECT_FALSE(IsWindowEnabled(Control(d, kIdDegradedResetAfterSeconds)));
        Click(d, kIdDegradedReset);
        EXPECT_TRUE(IsWindowEnabled(Control(d, kIdDegradedResetAfterSeconds)));
        SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
        return true;
      },
  });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(script.applied_.empty());
}

TEST(SettingsDialogTest, OkHandsBackEachHostsCheckAndTheDegradedLink) {
  PINGARD_DISPLAY_OR_SKIP();
  DialogScript script;
  script.current_ = Checks();
  const bool ok = script.Run({
      script.FindDialog(),
      [&] {
        HWND d = script.Dialog();
        SetText(d, kIdCheckPort + 0, "8443");
        // Changing the check hides the query field but must not empty its value: the applied
        // settings still hold the legacy bytes, not a converted copy.
        ChooseCheck(d, 1, HostCheck::Http);  // its query stays as it is in force
        SetText(d, kIdCheckUrl + 1, "https://127.0.0.2:8443/");
        ChooseCheck(d, 2, HostCheck::Dns);
        SetText(d, kIdCheckQuery + 2, "lab.example");
        ChooseCheck(d, 3, HostCheck::Tcp);
        SetText(d, kIdMinHostsDown, "3");
        SetText(d, kIdDegradedWindow, "40");
        SetText(d, kIdDegradedLossPercent, "35");
        SetText(d, kIdDegradedRttMs, "850");
        Click(d, kIdDegradedReset);
        SetText(d, kIdDegradedResetAfterSeconds, "0");  // not looked at while off
        SendMessageW(d, WM_COMMAND, IDOK, 0);
        return true;
      },
  });
  EXPECT_TRUE(ok);
  // Stops the test here if nothing was applied, as the next line takes the first element.
  ASSERT_EQ(script.applied_.size(), 1u);
  const Settings& s = script.applied_[0];
  EXPECT_EQ(s.Hosts[0].Check, HostCheck::Tcp);
  EXPECT_EQ(s.Hosts[0].Port, 8443);
  EXPECT_EQ(s.Hosts[1].Check, HostCheck::Http);
  EXPECT_EQ(s.Hosts[1].Url, "https://127.0.0.2:8443/");
  EXPECT_EQ(s.Hosts[1].Query, "p\xF8\xEDklad.lab");
  EXPECT_EQ(s.Hosts[2].Check, HostCheck::Dns);
  EXPECT_EQ(s.Hosts[2].Query, "lab.example");
  EXPECT_EQ(s.Hosts[2].Url, "http://127.0.0.3/zdrav\xED");
  EXPECT_EQ(s.Hosts[3].Check, HostCheck::Tcp);
  // Nobody typed this port. It was in force while the host was pinged and came into use when the
  // check became TCP.
  EXPECT_EQ(s.Hosts[3].Port, 8080);
  // The first page's fields of the hosts are untouched by the checks page's.
  for (int n = 0; n < kHostCount; ++n) {
    EXPECT_EQ(s.Hosts[n].Address, script.current_.Hosts[n].Address);
    EXPECT_EQ(s.Hosts[n].DisplayName, script.current_.Hosts[n].DisplayName);
    EXPECT_EQ(s.Hosts[n].ResetEnabled, script.current_.Hosts[n].ResetEnabled);
  }
  EXPECT_EQ(s.MinHostsDown, 3);
  // The delay stays at the 90 in force: the "0" typed while the restart was off is neither refused
  // nor taken over.
  ExpectDegraded(
      s.Degraded,
      {.Window = 40, .LossPercent = 35, .RttMs = 850, .Reset = false, .ResetAfterSeconds = 90});
}

// Each refusal of the checks page shows the page with the focus in the field
// it names, whichever page was on show; they come in the page's order.
TEST(SettingsDialogTest, TheChecksPagesRefusalsPointAtTheirFields) {
  PINGARD_DISPLAY_OR_SKIP();
  DialogScript script;
  script.current_ = Checks();
  // Field is where the focus must land, Text is looked for inside the box's message, and Fixed is
  // typed to get past this refusal to the next.
  struct Case {
    int Field;
    std::string Text;  // the box's text, or what it names
    std::string Fixed;
  };
  const std::vector<Case> cases = {
      {kIdCheckUrl + 2, CheckUrlText(2), "http://127.0.0.3/"},
      {kIdCheckPort + 3, CheckPortRangeText(3), "22"},
      {kIdMinHostsDown, "Restartovat, když neodpovídá alespoň (hostitelů, 0 = všichni)", "4"},
      {kIdDegradedResetAfterSeconds, "Restartovat po (s)", "1"},
  };
  std::vector<std::string> boxes;
  std::vector<DialogScript::Step> steps{
      script.FindDialog(),
      [&] {
        HWND d = script.Dialog();
        // All four fields are spoiled at once. Each OK reports the first one still wrong, so the
        // order of the boxes proves the order of the checks. The limits lie next to the
        // corrections: 65536 is one above the highest port, and 5 hosts are refused where 4 pass.
        SetText(d, kIdCheckUrl + 2, "ftp://127.0.0.3/");
        ChooseCheck(d, 3, HostCheck::Tcp);
        SetText(d, kIdCheckPort + 3, "65536");
        SetText(d, kIdMinHostsDown, "5");
        SetText(d, kIdDegradedResetAfterSeconds, "0");
        return true;
      },
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    steps.push_back([&] {
      // Posted, so that this step can end before the box opens. Sent, it would wait for the box
      // while busy_ holds back the step that closes it.
      PostMessageW(script.Dialog(), WM_COMMAND, IDOK, 0);
      return true;
    });
    steps.push_back(script.CloseBox(boxes));
    // The index is captured by value because the step runs long after the loop that made it has
    // ended.
    steps.push_back([&, n] {
      HWND d = script.Dialog();
      HWND field = Control(d, cases[n].Field);
      EXPECT_EQ(GetFocus(), field) << cases[n].Text;
      // Unlike Shown, this is true only if the parents are visible too, so it proves that the
      // right page was brought to the front.
      EXPECT_TRUE(IsWindowVisible(field)) << cases[n].Text;
      SetText(d, cases[n].Field, cases[n].Fixed);
      // The next refusal is looked for from the first page.
      HWND pages = Control(d, kIdPages);
      SendMessageW(pages, TCM_SETCURSEL, 0, 0);
      // Selecting a tab by message does not notify the dialog, so TCN_SELCHANGE is sent by hand to
      // make it swap the pages.
      NMHDR change{pages, kIdPages, TCN_SELCHANGE};
      SendMessageW(d, WM_NOTIFY, kIdPages, reinterpret_cast<LPARAM>(&change));
      // The field's page really is hidden now, so the next focus check cannot pass just because
      // the page was still in front.
      EXPECT_FALSE(IsWindowVisible(field));
      return true;
    });
  }
  steps.push_back([&] {
    SendMessageW(script.Dialog(), WM_COMMAND, IDOK, 0);
    return true;
  });
  EXPECT_TRUE(script.Run(steps));
  ASSERT_EQ(boxes.size(), cases.size());
  for (size_t n = 0; n < cases.size(); ++n) {
    EXPECT_NE(boxes[n].find(cases[n].Text), std::string::npos) << boxes[n];
  }
  ASSERT_EQ(script.applied_.size(), 1u);
  EXPECT_EQ(script.applied_[0].Hosts[3].Port, 22);
  EXPECT_EQ(script.applied_[0].MinHostsDown, 4);
  EXPECT_EQ(script.applied_[0].Degraded.ResetAfterSeconds, 1);
}

std::string FileBytes(const std::string& path) {
  // Binary mode keeps line ends as they are in the file, so the comparison sees its true bytes. A
  // file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "OK" on a dialog left alone hands back every check and number as they are
// in force (the bytes of a legacy code page too), and a file that has none of
// the checks' keys is saved as it was.
TEST(SettingsDialogTest, AnUntouchedDialogKeepsTheChecksAndWritesNoNewKey) {
  PINGARD_DISPLAY_OR_SKIP();
  // Checks has its own check for three of the hosts. Ladder leaves all of them on ping, which
  // stands for a file without the keys of the checks.
  for (const Settings& current : {Checks(), Ladder()}) {
    DialogScript script;
    script.current_ = current;
    EXPECT_TRUE(script.Run({
        script.FindDialog(),
        [&] {
          SendMessageW(script.Dialog(), WM_COMMAND, IDOK, 0);
          return true;
        },
    }));
    ASSERT_EQ(script.applied_.size(), 1u);
    const Settings& s = script.applied_[0];
    ExpectSameChecks(s, current);
    EXPECT_EQ(s.MinHostsDown, current.MinHostsDown);
    ExpectDegraded(s.Degraded, current.Degraded);
    // Only Ladder goes on to the file part: in Checks the first host is probed by TCP, so its keys
    // would rightly be written.
    if (current.Hosts[0].Check != HostCheck::Icmp) continue;

    wchar_t directory[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, directory), 0u);
    // With 0 as the number the system picks a free name and creates the empty file itself, which
    // is why the file is deleted below.
    ASSERT_NE(GetTempFileNameW(directory, L"pgd", 0, file), 0u);
    const std::string path = Utf8FromWide(file);
    TIniFile ini(path);
    // Writes the settings in force over themselves to get a starting file; the dialog's result is
    // then written over it and must not change a byte.
    WriteDialogSettings(ini, current, current, [](SettingsGroup, int32_t) {});
    const std::string before = FileBytes(path);
    WriteDialogSettings(ini, s, current, [](SettingsGroup, int32_t) {});
    const std::string after = FileBytes(path);
    // Deleted before the comparisons, so the file does not stay behind when one of them fails.
    DeleteFileW(file);
    EXPECT_EQ(after, before);
    // The comparison alone would miss a key that both writes add, so their absence is checked by
    // name.
    for (const char* key : {"Check", "Query", "MinHostsDown", "[Degraded]"}) {
      EXPECT_EQ(after.find(key), std::string::npos) << key;
    }
  }
}

}  // namespace
}  // namespace pingard::win32
