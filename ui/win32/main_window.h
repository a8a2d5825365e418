#pragma once

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <array>
#include <memory>
#include <string>

#include "core/controller.h"
#include "ui/model/capabilities.h"
#include "ui/model/edition.h"
#include "ui/model/notifier.h"
#include "ui/model/tray_presenter.h"
#include "ui/model/tray_view.h"
#include "ui/win32/win32_dispatcher.h"

namespace pingard::win32 {

// The main window of the Windows program: the grid of the four hosts, the
// status bar, the banner, the menu, the tray icon and its menu, as in the Qt
// program. What they show and what the commands do is the tray presenter's,
// which owns the controller: start-up runs in Start() and the shutdown when
// the window is destroyed. Main thread only.
class MainWindow final : private ITrayView {
 public:
  MainWindow(const Edition& edition, ResetSessionFactory resetFactory,
             Capabilities capabilities = Capabilities{});
  ~MainWindow() override;  // shutdown (FormDestroy), then the tray icon goes
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Start-up (FormCreate). An error that stops it is shown in the general
  // error box; the tray icon is added with image 0 either way and the window
  // stays hidden. Returns the error message, empty when start-up completed.
  std::string Start();

  TrayPresenter& Presenter() { return *presenter_; }
  MainController& Controller() { return presenter_->Controller(); }
  HWND Handle() const { return window_; }
  // True once the exit command has been given: the message loop ends.
  bool Closed() const { return closed_; }

  // Handlers of the menus and the tray icon.
  void Obnovit1Click();    // toggle
  void Zav1Click();        // exit command
  void Nastaven1Click();   // settings dialog, modal
  void Oprogramu1Click();  // About box, modal
  void PauseOrResumeResets();
  void ResetNow();  // kResetNowCaption: asks, then one session

  void ShowMainWindow();
  void HideMainWindow();
  std::string TrayToolTip() const { return presenter_->ToolTip(); }
  // What follows the monitor's events beside the window: the notifications
  // (tray balloons), which also listen to the outages.
  Notifier& Notifications() { return presenter_->Notifications(); }
  // A label of the grid; nullptr outside it.
  HWND CellLabel(int32_t hostIndex, HostColumn column) const;
  // The tooltip control of the hosts' name labels (their checks).
  HWND NameToolTips() const { return nameTips_; }

  // ITrayView: a host's check beside its name and in the name label's
  // tooltip (public for the tests, which have no start-up to tell it).
  void SetHostCheck(int32_t hostIndex, const HostCheckShown& shown) override;
  // The window's menu (the drop-down under "Kelvra") and the tray's.
  HMENU WindowMenu() const { return GetSubMenu(mainMenu_, 0); }
  HMENU TrayMenu() const { return popupMenu_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void BuildMenus();
  void BuildClientArea();
  // Places every child and makes the fonts for the window's dpi.
  void Layout();
  void PlaceHostLabel(size_t row, size_t column);
  // Sets a label's text, painting anew what the old text and the new one cover.
  void ShowLabelText(size_t row, size_t column, const std::wstring& text);
  // The name label: the Name cell's text and the check's suffix.
  void ShowName(size_t row);
  void PaintBanner();
  void OnTrayMessage(LPARAM lParam);
  void ShowTrayMenu();
  bool AddTrayIcon();
  // The tray icon's record with its window and id, nothing else set.
  NOTIFYICONDATAW TrayIconData() const;
  void UpdateTrayIcon();
  void SetWindowIcons();
  // Closes an open dialog and any box above it as cancelled.
  void CancelOpenDialogs();

  // ITrayView
  void SetCellText(int32_t hostIndex, HostColumn column, const std::string& text) override;
  void SetStatusLine(const std::string& text) override;
  void ShowTrayImage(int index) override;
  void SetToolTip(const std::string& text) override;
  // NOTIFYICONDATA's szTip holds 128 units with the terminating zero.
  size_t ToolTipLimit() const override { return 127; }
  void SetCommand(TrayCommand command, const std::string& caption, bool enabled) override;
  void OfferCommand(TrayCommand command, bool offered) override;
  // A notification as the tray icon's balloon.
  void ShowNotification(const Notification& notification) override;
  void WithdrawNotification(NotificationSlot slot) override;
  bool Confirm(const std::string& text) override;
  void Inform(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void StartTimer(int64_t ms) override;
  void StopTimer() override;
  bool WindowVisible() const override;
  void ShowWindow() override { ShowMainWindow(); }
  void HideWindow() override { HideMainWindow(); }
  void ShowSettingsDialog() override;
  void ShowAboutBox() override;
  void ShowHistoryWindow(const HostIdentities& hosts) override { (void)hosts; }
  void Quit() override;

  Edition edition_;
  HWND window_ = nullptr;
  HMENU mainMenu_ = nullptr;
  HMENU popupMenu_ = nullptr;
  HWND statusBar_ = nullptr;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HFONT boldFont_ = nullptr;
  HBITMAP banner_ = nullptr;
  int trayImageIndex_ = 0;
  bool trayIconAdded_ = false;
  bool placed_ = false;
  bool closed_ = false;
  bool destroyed_ = false;
  // A double click arrives as a click, then a double click and a second
  // button release: only the first release toggles.
  bool ignoreNextRelease_ = false;
  UINT taskbarCreated_ = 0;  // sent when the task bar starts anew

  std::array<HWND, kHostColumnCount> headings_{};
  // The grid's labels by host index and column.
  std::array<std::array<HWND, kHostColumnCount>, kHostCount> labels_{};
  // The Name cells as the presenter wrote them (the file's bytes), and each
  // host's check as the window shows it.
  std::array<std::string, kHostCount> names_{};
  std::array<HostCheckShown, kHostCount> checks_{};
  HWND nameTips_ = nullptr;
  std::wstring toolTip_;
  // What the presenter last said of each command, for an item put back.
  std::array<std::string, kTrayCommandCount> captions_;
  std::array<bool, kTrayCommandCount> enabled_{};

  // Declared last: destroyed first, while the window and the dispatcher exist.
  std::unique_ptr<Win32Dispatcher> dispatcher_;
  std::unique_ptr<TrayPresenter> presenter_;
};

}  // namespace pingard::win32
