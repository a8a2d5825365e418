#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "core/controller.h"
#include "core/main_view.h"
#include "core/outage_tracker.h"
#include "ui/model/edition.h"
#include "ui/model/notifier.h"
#include "ui/model/tray_facts.h"
#include "ui/win32/win32_dispatcher.h"

namespace pingard::win32 {

// The main window of the Windows program: the grid of the four hosts, the
// status bar, the banner, the menu, the tray icon and its menu, as in the Qt
// program. It owns the controller, whose start-up runs in Start() and whose
// shutdown runs when the window is destroyed. Main thread only.
class MainWindow final : public IMainView, private INotificationSink {
 public:
  MainWindow(const Edition& edition, ResetSessionFactory resetFactory);
  ~MainWindow() override;  // shutdown (FormDestroy), then the tray icon goes
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Start-up (FormCreate). An error that stops it is shown in the general
  // error box; the tray icon is added with image 0 either way and the window
  // stays hidden. Returns the error message, empty when start-up completed.
  std::string Start();

  MainController& Controller() { return *controller_; }
  HWND Handle() const { return window_; }
  // True once the exit command has been given: the message loop ends.
  bool Closed() const { return closed_; }

  // Handlers of the menus and the tray icon.
  void Obnovit1Click();    // toggle
  void Zav1Click();        // exit command
  void Nastaven1Click();   // settings dialog, modal
  void Oprogramu1Click();  // About box, modal
  void PauseResetsClick();
  void ResetNowClick();  // "Restartovat zařízení teď": asks, then one session

  void ShowMainWindow();
  void HideMainWindow();
  std::string TrayToolTip() const;
  // What follows the monitor's events beside the window: the notifications
  // (tray balloons), which also listen to the outages.
  Notifier& Notifications() { return *notifier_; }

  // IMainView
  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) override;
  std::string HostText(int32_t hostIndex, HostColumn column) const override;
  void SetStatusText(const std::string& text) override;
  int TrayImageIndex() const override { return trayImageIndex_; }
  void SetTrayImage(int index) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void BuildMenus();
  void BuildClientArea();
  // Places every child and makes the fonts for the window's dpi.
  void Layout();
  void PlaceHostLabel(size_t row, size_t column);
  void PaintBanner();
  void OnTrayMessage(LPARAM lParam);
  void ShowTrayMenu();
  bool AddTrayIcon();
  void UpdateTrayIcon();
  void UpdateTrayToolTip();
  void ShowStatus(const std::string& text);
  void SetWindowIcons();
  // A notification as the tray icon's balloon (INotificationSink).
  void Show(const Notification& notification) override;
  // Notifications follow the setting in force.
  void FollowNotifySetting();
  // The menu items, the status line and the tooltip follow the pause of restarts.
  void FollowResetPause();
  // Closes an open dialog and any box above it as cancelled.
  void CancelOpenDialogs();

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
  // The grid's labels by host index and column, each with the bytes it was
  // given: a name shown decoded from a legacy code page goes back to the core
  // unchanged.
  struct Label {
    HWND Window = nullptr;
    std::string Bytes;
  };
  std::array<std::array<Label, kHostColumnCount>, kHostCount> labels_;
  // While restarts are paused the status line says so; when the pause ends it
  // shows again what the status operations last wrote.
  std::string statusText_;
  std::wstring toolTip_;

  std::unique_ptr<TrayStatus> trayStatus_;
  std::unique_ptr<Notifier> notifier_;
  OutageTracker outages_;
  // Declared last: destroyed first, while the window and the dispatcher exist.
  std::unique_ptr<Win32Dispatcher> dispatcher_;
  std::unique_ptr<MainController> controller_;
};

}  // namespace pingard::win32
