// The Windows tray program's window as the presenter drives it.
#include "ui/win32/main_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/wide_text.h"
#include "ui/model/tray_texts.h"

namespace pingard::win32 {
namespace {

// Wine makes windows only with a display: the ctest run has none and skips,
// tray_wine.sh runs these tests on its X server.
std::unique_ptr<MainWindow> MakeWindow() {
  try {
    return std::make_unique<MainWindow>(Edition104(), ResetSessionFactory{});
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

#define PINGARD_WINDOW_OR_SKIP(name)                                                           \
  const std::unique_ptr<MainWindow> name##Owned = MakeWindow();                                \
  if (!name##Owned) GTEST_SKIP() << "no display to make a window on (tray_wine.sh runs this)"; \
  MainWindow& name = *name##Owned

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

}  // namespace
}  // namespace pingard::win32
