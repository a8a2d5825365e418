#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/controller.h"
#include "core/main_view.h"
#include "core/outage_tracker.h"
#include "platform/main_dispatcher.h"
#include "ui/model/capabilities.h"
#include "ui/model/local_time.h"
#include "ui/model/notifier.h"
#include "ui/model/reset_check_run.h"
#include "ui/model/tray_facts.h"
#include "ui/model/tray_view.h"

namespace pingard {

// What the tray program decides, for both windows: it owns the controller
// (start-up in Start, shutdown when it goes), follows the link for the
// tooltip, the notifications and the outages, keeps the menu's commands
// enabled or not, runs the user's pause of the restarts, "restart now" (with
// a step of the ladder the user picks, offered while the ladder has more
// than one) and the cancel of a running session (enabled while one runs).
// The view only draws. Main thread only.
class TrayPresenter : public IMainView, private INotificationSink, private IMonitorObserver {
 public:
  TrayPresenter(ITrayView& view, IMainDispatcher& dispatcher, EditionDefaults defaults,
                ResetSessionFactory resetFactory, Capabilities capabilities,
                LocalClock clock = &SystemLocalTime);
  ~TrayPresenter() override;  // the shutdown (FormDestroy) if it has not run
  TrayPresenter(const TrayPresenter&) = delete;
  TrayPresenter& operator=(const TrayPresenter&) = delete;

  // Start-up (FormCreate). An error that stops it is shown in the general
  // error box, and the settings and "restart now" are no longer offered.
  // Returns the error message, empty when start-up completed.
  std::string Start();
  // Start in its two steps, for a window that runs the first in a scope of
  // its own: the controller's start-up (the error, empty when it completed),
  // then the box and the commands that follow from it.
  std::string StartUp();
  void FinishStart(const std::string& error);
  // The shutdown, once; bounded waits.
  void Stop();

  // The commands of the menus. Exit is the exit command (the quit item).
  void Run(TrayCommand command);
  void ToggleWindow();
  void OpenSettings();
  void OpenAbout();
  void OpenHistory();
  // "Restart now" with a step of the ladder (1: the first, kResetNowCaption).
  void ResetNow(int32_t step = 1);
  void CancelReset();
  void PauseOrResumeResets();
  void Exit();
  // The view's timer ran out.
  void TimerElapsed();

  bool Enabled(TrayCommand command) const { return enabled_[Index(command)]; }
  // Whether the menus hold the command (see ITrayView::OfferCommand).
  bool Offered(TrayCommand command) const { return offered_[Index(command)]; }
  std::string Caption(TrayCommand command) const;
  std::string ToolTip() const { return toolTip_; }
  // How the window shows the host's check (what SetHostCheck last told).
  HostCheckShown ShownCheck(int32_t host) const;
  std::string StatusLine() const { return statusLine_; }
  const Capabilities& Offers() const { return capabilities_; }
  // How the settings dialogs' kCheck tries a step (the program hands in
  // CheckResetStep); empty: the button is not offered.
  void SetResetCheck(ResetCheckFunction check) { resetCheck_ = std::move(check); }
  const ResetCheckFunction& ResetCheck() const { return resetCheck_; }

  MainController& Controller() { return *controller_; }
  TrayStatus& TrayFacts() { return trayStatus_; }
  Notifier& Notifications() { return notifier_; }
  OutageTracker& Outages() { return outages_; }

  // IMainView: what the controller writes, kept here (the bytes of the
  // file, whatever the view shows) and passed on to the view.
  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) override;
  std::string HostText(int32_t hostIndex, HostColumn column) const override;
  void SetStatusText(const std::string& text) override;
  int TrayImageIndex() const override { return trayImage_; }
  void SetTrayImage(int index) override;

 private:
  static size_t Index(TrayCommand command) { return static_cast<size_t>(command); }
  void SetEnabled(TrayCommand command, bool enabled);
  void SetOffered(TrayCommand command, bool offered);
  // The step items follow the ladder in force.
  void FollowLadder();
  void UpdateToolTip();
  void FollowResetPause();
  void FollowNotifySetting();
  // The hosts' checks in the window and the degraded texts' median.
  void FollowChecks(const HostIdentities& hosts);
  void ShowStatus(const std::string& text);

  // INotificationSink: the notifier's way to the view.
  void Show(const Notification& notification) override { view_.ShowNotification(notification); }
  void Withdraw(NotificationSlot slot) override { view_.WithdrawNotification(slot); }

  // IMonitorObserver: the settings in force and the session under way.
  void HostsChanged(const HostIdentities& hosts) override;
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;

  ITrayView& view_;
  IMainDispatcher& dispatcher_;
  Capabilities capabilities_;
  ResetCheckFunction resetCheck_;
  LocalClock clock_;
  std::array<std::array<std::string, kHostColumnCount>, kHostCount> cells_{};
  std::array<HostCheckShown, kHostCount> checks_{};
  int trayImage_ = 0;
  // What the status operations last wrote; shown again when a pause ends.
  std::string statusText_;
  std::string statusLine_;  // what the status line shows
  std::string toolTip_;
  std::array<bool, kTrayCommandCount> enabled_{};
  std::array<bool, kTrayCommandCount> offered_{};
  bool started_ = false;  // start-up completed: the device may be restarted from here

  TrayStatus trayStatus_;
  Notifier notifier_;
  OutageTracker outages_;
  // Last: destroyed first, while everything it tells exists.
  std::unique_ptr<MainController> controller_;
};

}  // namespace pingard
