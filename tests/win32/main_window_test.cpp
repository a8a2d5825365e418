// The Windows tray program's window as the presenter drives it.
#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "platform/wide_text.h"
#include "ui/model/tray_texts.h"

namespace pingard::win32 {
namespace {

// Wine makes windows only with a display: the ctest run has none and skips,
// tray_wine.sh runs these tests on its X server.
std::unique_ptr<MainWindow> MakeWindow(ResetSessionFactory factory = {}) {
  try {
    return std::make_unique<MainWindow>(Edition104(), std::move(factory));
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

#define PINGARD_WINDOW_OR_SKIP(name, ...)                                                      \
  const std::unique_ptr<MainWindow> name##Owned = MakeWindow(__VA_ARGS__);                     \
  if (!name##Owned) GTEST_SKIP() << "no display to make a window on (tray_wine.sh runs this)"; \
  MainWindow& name = *name##Owned

// A session that holds the reset token until it is ended, and counts the
// user's cancels.
class HeldSession : public IResetSession {
 public:
  HeldSession(Event& token, int& cancels) : token_(token), cancels_(cancels) {}
  void Terminate() override {}
  bool WaitFor(uint32_t) override { return true; }
  bool Finished() const override { return ended_; }
  void Abandon() override {}
  void Cancel() override { ++cancels_; }
  void End() {
    ended_ = true;
    token_.Set();
  }

 private:
  Event& token_;
  int& cancels_;
  bool ended_ = false;
};

struct MenuItem {
  std::string Caption;
  UINT Command = 0;
  bool Enabled = false;
};

std::vector<MenuItem> Items(HMENU menu) {
  std::vector<MenuItem> items;
  const int count = GetMenuItemCount(menu);
  for (int n = 0; n < count; ++n) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(n), MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      items.push_back({"---", 0, false});
      continue;
    }
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(n), text, 128, MF_BYPOSITION);
    items.push_back({Utf8FromWide(text), GetMenuItemID(menu, n), (state & MF_GRAYED) == 0});
  }
  return items;
}

std::vector<std::string> Captions(HMENU menu) {
  std::vector<std::string> captions;
  for (const MenuItem& item : Items(menu)) captions.push_back(item.Caption);
  return captions;
}

const MenuItem* Find(const std::vector<MenuItem>& items, const std::string& caption) {
  for (const MenuItem& item : items) {
    if (item.Caption == caption) return &item;
  }
  return nullptr;
}

// A label's text as wide as it is drawn, and its whole area to be painted
// anew: a longer name was drawn cut off until the next start.
TEST(MainWindowTest, ARenamedHostsRowIsRedrawnWhole) {
  PINGARD_WINDOW_OR_SKIP(window);
  window.Presenter().SetHostText(1, HostColumn::Name, "AP");
  HWND label = window.CellLabel(1, HostColumn::Name);
  ASSERT_NE(label, nullptr);
  // Shown and painted: nothing is left to draw (a hidden window has nothing to paint).
  window.ShowMainWindow();
  UpdateWindow(window.Handle());
  ValidateRect(label, nullptr);

  for (const char* name : {"Přístupový bod ve třídě 2.B", "gw"}) {
    window.Presenter().SetHostText(1, HostColumn::Name, name);
    wchar_t text[256] = {};
    GetWindowTextW(label, text, 256);
    EXPECT_EQ(std::wstring(text), WideFromUtf8(name));
    RECT client{};
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    EXPECT_GE(client.right, extent.cx) << name;
    RECT dirty{};
    ASSERT_TRUE(GetUpdateRect(label, &dirty, FALSE)) << name;
    EXPECT_EQ(dirty.left, 0) << name;
    EXPECT_EQ(dirty.top, 0) << name;
    EXPECT_GE(dirty.right, client.right) << name;
    EXPECT_GE(dirty.bottom, client.bottom) << name;
    UpdateWindow(window.Handle());
    ValidateRect(label, nullptr);
  }
}

std::string LabelText(HWND label) {
  wchar_t text[256] = {};
  GetWindowTextW(label, text, 256);
  return Utf8FromWide(text);
}

// The tooltip text of a tool (a label) of the tooltip control.
std::string ToolTipOf(HWND tips, HWND owner, HWND label) {
  wchar_t text[256] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(label);
  tool.lpszText = text;
  SendMessageW(tips, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return Utf8FromWide(text);
}

// A host not pinged shows its check after its name in the window only, and
// its name label's tooltip says how it is probed; a new name keeps the
// suffix, a host pinged again loses it.
TEST(MainWindowTest, AHostsNameShowsHowItIsProbed) {
  PINGARD_WINDOW_OR_SKIP(window);
  HostSettings tcp;
  tcp.Check = HostCheck::Tcp;
  tcp.Port = 8443;
  HostSettings dns;
  dns.Check = HostCheck::Dns;
  for (int32_t host = 0; host < kHostCount; ++host) {
    window.Presenter().SetHostText(host, HostColumn::Name, "host " + std::to_string(host + 1));
  }
  window.SetHostCheck(1, HostCheckShownFor(HostCheck::Tcp, tcp));
  window.SetHostCheck(2, HostCheckShownFor(HostCheck::Dns, dns));
  HWND tips = window.NameToolTips();
  ASSERT_NE(tips, nullptr);
  const auto label = [&](int32_t host) { return window.CellLabel(host, HostColumn::Name); };
  EXPECT_EQ(LabelText(label(1)), "host 2 (TCP)");
  EXPECT_EQ(ToolTipOf(tips, window.Handle(), label(1)), "Kontrola: TCP, port 8443");
  EXPECT_EQ(LabelText(label(2)), "host 3 (DNS)");
  EXPECT_EQ(ToolTipOf(tips, window.Handle(), label(2)), "Kontrola: DNS, dotaz .");
  EXPECT_EQ(LabelText(label(0)), "host 1");
  EXPECT_EQ(ToolTipOf(tips, window.Handle(), label(0)), "");

  window.Presenter().SetHostText(1, HostColumn::Name, "Brána v kanceláři");
  EXPECT_EQ(LabelText(label(1)), "Brána v kanceláři (TCP)");
  EXPECT_EQ(window.Presenter().HostText(1, HostColumn::Name), "Brána v kanceláři");
  window.SetHostCheck(1, HostCheckShownFor(HostCheck::Icmp, HostSettings{}));
  EXPECT_EQ(LabelText(label(1)), "Brána v kanceláři");
  EXPECT_EQ(ToolTipOf(tips, window.Handle(), label(1)), "Kontrola: ping (ICMP)");
  EXPECT_EQ(LabelText(label(2)), "host 3 (DNS)");

  // The label takes the mouse (a plain static text lets it through, and its
  // tooltip would never show) and is as wide as its text with the suffix.
  window.ShowMainWindow();
  RECT area{};
  GetWindowRect(label(2), &area);
  const LPARAM middle = MAKELPARAM((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  EXPECT_NE(SendMessageW(label(2), WM_NCHITTEST, 0, middle), HTTRANSPARENT);
  HDC dc = GetDC(label(2));
  HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label(2), WM_GETFONT, 0, 0)));
  const std::wstring text = WideFromUtf8(LabelText(label(2)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(label(2), dc);
  EXPECT_GE(area.right - area.left, extent.cx);
}

// The tooltip the icon is given fits its 127 characters.
TEST(MainWindowTest, TheToolTipFitsTheIcon) {
  PINGARD_WINDOW_OR_SKIP(window);
  TrayStatus& facts = window.Presenter().TrayFacts();
  facts.HostsChanged({{{"127.0.0.1", "Brána do internetu v kanceláři", true},
                       {"127.0.0.2", "Přístupový bod ve třídě 2.B", true},
                       {"127.0.0.3", "DNS poskytovatele", true},
                       {"127.0.0.4", "AP", false}}});
  for (int32_t host = 0; host < 3; ++host) facts.ProbeResult(host, 1772715787000, -1);
  facts.ResetEnded(1772715787000, ResetOutcome::ConnectFailed,
                   "Unable to reset, cannot connect to 127.100.100.1");
  EXPECT_LE(Utf16Units(window.TrayToolTip()), 127u) << window.TrayToolTip();
  EXPECT_NE(window.TrayToolTip().find("cannot connect to 127.100.100.1"), std::string::npos);
}

// A degraded link has its line in the icon's tooltip, which still fits
// beside long names and a failed reset.
TEST(MainWindowTest, ADegradedLinkIsInTheToolTip) {
  PINGARD_WINDOW_OR_SKIP(window);
  TrayStatus& facts = window.Presenter().TrayFacts();
  facts.HostsChanged({{{"127.0.0.1", "gw", true},
                       {"127.0.0.2", "ap", true},
                       {"127.0.0.3", "dns", true},
                       {"127.0.0.4", "nas", false}}});
  for (int32_t host = 0; host < 3; ++host) facts.ProbeResult(host, 1772715787000, 40);
  DegradedState degraded;
  degraded.Degraded = true;
  degraded.Since = 1772715787000;
  degraded.LossPercent = 35;
  degraded.MedianMs = 850;
  degraded.Hosts = {0, 1, 2};
  facts.DegradedChanged(1772715787000, degraded);
  EXPECT_NE(window.TrayToolTip().find("Spojení je zhoršené: ztráta 35 %"), std::string::npos)
      << window.TrayToolTip();
  EXPECT_LE(Utf16Units(window.TrayToolTip()), 127u) << window.TrayToolTip();

  facts.HostsChanged({{{"127.0.0.1", "Brána do internetu v kanceláři", true},
                       {"127.0.0.2", "Přístupový bod ve třídě 2.B", true},
                       {"127.0.0.3", "DNS poskytovatele", true},
                       {"127.0.0.4", "AP", false}}});
  facts.ResetEnded(1772715787000, ResetOutcome::ConnectFailed,
                   "Unable to reset, cannot connect to 127.100.100.1");
  EXPECT_LE(Utf16Units(window.TrayToolTip()), 127u) << window.TrayToolTip();

  degraded.Degraded = false;
  facts.DegradedChanged(1772715790000, degraded);
  EXPECT_EQ(window.TrayToolTip().find("zhoršené"), std::string::npos) << window.TrayToolTip();
}

// Both menus hold "Zrušit restart" after "restart now", enabled only while a
// session runs, and its click reaches the session; a ladder of one step has
// no step items.
TEST(MainWindowTest, CancelIsInBothMenusWhileASessionRunsAndReachesIt) {
  int cancels = 0;
  HeldSession* session = nullptr;
  PINGARD_WINDOW_OR_SKIP(
      window, [&](const SessionContext& context) -> std::unique_ptr<IResetSession> {
        auto made = std::make_unique<HeldSession>(*context.ResetIdleEvent, cancels);
        session = made.get();
        return made;
      });
  EXPECT_EQ(
      Captions(window.TrayMenu()),
      (std::vector<std::string>{"Skrýt/Zobrazit", "Restartovat zařízení teď", "Zrušit restart",
                                "Pozastavit restarty na 1 hodinu", "Ukončit"}));
  EXPECT_EQ(Captions(window.WindowMenu()),
            (std::vector<std::string>{"Nastavení...", "O programu...", "Restartovat zařízení teď",
                                      "Zrušit restart", "Pozastavit restarty na 1 hodinu", "---",
                                      "Skrýt", "Ukončit"}));
  const auto cancelEnabled = [&] {
    const std::vector<MenuItem> tray = Items(window.TrayMenu());
    const std::vector<MenuItem> main = Items(window.WindowMenu());
    return std::make_pair(Find(tray, "Zrušit restart")->Enabled,
                          Find(main, "Zrušit restart")->Enabled);
  };
  EXPECT_EQ(cancelEnabled(), std::make_pair(false, false));

  ASSERT_TRUE(window.Controller().ResetNow());
  ASSERT_NE(session, nullptr);
  window.Controller().Reporter().ShowResetStarted();
  EXPECT_EQ(cancelEnabled(), std::make_pair(true, true));
  const UINT cancel = Find(Items(window.TrayMenu()), "Zrušit restart")->Command;
  SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(cancel, 0), 0);
  EXPECT_EQ(cancels, 1);

  window.Controller().Reporter().ShowCancelled();
  session->End();
  EXPECT_EQ(cancelEnabled(), std::make_pair(false, false));
  SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(cancel, 0), 0);
  EXPECT_EQ(cancels, 1);
  EXPECT_NE(window.TrayToolTip().find(", Unable to reset, cancelled"), std::string::npos)
      << window.TrayToolTip();
}

}  // namespace
}  // namespace pingard::win32
