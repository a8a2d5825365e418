// What the tray presenter asks of a window (the Qt one on Linux, the Win32 one
// on Windows): widgets only, no decisions. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/main_view.h"
#include "core/outage_tracker.h"
#include "ui/model/notifier.h"

namespace pingard {

// The tray images: 0 normal, 1 a reset under way, 2 the last reset failed.
inline constexpr int kTrayImageCount = 3;

// The commands of the window's menu and the tray's menu. ResetNowStep2 and
// ResetNowStep3: "restart now" with that step of the ladder; CancelReset: ends
// the running session.
enum class TrayCommand {
  ToggleWindow,
  Settings,
  About,
  History,
  ResetNow,
  PauseResets,
  Exit,
  ResetNowStep2,
  ResetNowStep3,
  CancelReset,
};
inline constexpr int kTrayCommandCount = 10;

// How a host is probed, as the main window shows it: NameSuffix after the
// host's Name cell (" (TCP)"; empty for ping) and the name label's tooltip
// (UTF-8).
struct HostCheckShown {
  std::string NameSuffix;
  std::string ToolTip;

  bool operator==(const HostCheckShown&) const = default;
};

class ITrayView {
 public:
  virtual ~ITrayView() = default;

  // The grid, the status line, the tray image (0..2, the application icon
  // follows it) and the tooltip (UTF-8, file bytes already decoded for the
  // tooltip; the grid and the status line get the file's bytes).
  virtual void SetCellText(int32_t hostIndex, HostColumn column, const std::string& text) = 0;
  // A host's check beside its name (told at start-up and after each settings
  // save): the name label shows the Name cell's text and then NameSuffix,
  // and has ToolTip. The Name cell itself stays the display name.
  virtual void SetHostCheck(int32_t hostIndex, const HostCheckShown& shown) {
    (void)hostIndex, (void)shown;
  }
  virtual void SetStatusLine(const std::string& text) = 0;
  virtual void ShowTrayImage(int index) = 0;
  virtual void SetToolTip(const std::string& text) = 0;
  // How many UTF-16 units the tray's tooltip holds; 0: no limit.
  virtual size_t ToolTipLimit() const = 0;
  // A command's caption (UTF-8) and whether it may be chosen, in every menu
  // that offers it. A command the view does not offer is ignored.
  virtual void SetCommand(TrayCommand command, const std::string& caption, bool enabled) = 0;
  // Whether the menus hold the command's items at all (the ladder's steps
  // come and go with the settings); every command is offered until told
  // otherwise. An item not offered keeps its place for when it comes back.
  virtual void OfferCommand(TrayCommand command, bool offered) = 0;

  // A notification (see INotificationSink).
  virtual void ShowNotification(const Notification& notification) = 0;
  virtual void WithdrawNotification(NotificationSlot slot) = 0;

  // Modal boxes, caption "Pingard": a question ("Ano"/"Ne", true for "Ano"),
  // a notice, and the general error box (the text shown as given).
  virtual bool Confirm(const std::string& text) = 0;
  virtual void Inform(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;

  // One timer: after ms the view calls TrayPresenter::TimerElapsed once.
  // Starting it again restarts it.
  virtual void StartTimer(int64_t ms) = 0;
  virtual void StopTimer() = 0;

  // The main window.
  virtual bool WindowVisible() const = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  // The settings dialog and the About box, modal; the history window beside
  // the main window.
  virtual void ShowSettingsDialog() = 0;
  virtual void ShowAboutBox() = 0;
  virtual void ShowHistoryWindow(const HostIdentities& hosts) = 0;
  // The exit command's end: open dialogs close as cancelled, then the
  // program's loop ends (the shutdown runs when the presenter goes).
  virtual void Quit() = 0;
};

}  // namespace pingard
