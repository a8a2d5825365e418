#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/controller.h"
#include "ui/desktop_notifications.h"
#include "ui/history_form.h"
#include "ui/message_boxes.h"
#include "ui/model/capabilities.h"
#include "ui/model/edition.h"
#include "ui/model/notifier.h"
#include "ui/model/tray_presenter.h"
#include "ui/model/tray_view.h"
#include "ui/pictures.h"
#include "ui/qt_dispatcher.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;

namespace pingard {

// The main window: the grid of the four hosts, the status bar, the menu, the
// tray icon and its menu. What they show and what the commands do is the tray
// presenter's, which owns the controller: start-up runs in Start() and the
// shutdown when the window is destroyed.
class TMainForm : public QMainWindow, private ITrayView {
  Q_OBJECT

 public:
  TMainForm(const Edition& edition, ResetSessionFactory resetFactory, IMessageBoxes& boxes,
            Capabilities capabilities = Capabilities{true, true, true}, QWidget* parent = nullptr);
  ~TMainForm() override;  // shutdown (FormDestroy), then the tray icon goes

  // Start-up (FormCreate). An error that stops it is shown in the general error
  // box; the tray icon is added with image 0 either way and the window stays
  // hidden. Returns the error message, empty when start-up completed.
  std::string Start();

  TrayPresenter& Presenter() { return *presenter_; }
  MainController& Controller() { return presenter_->Controller(); }
  const std::array<QIcon, kTrayImageCount>& ImageList1() const { return imageList_; }
  QSystemTrayIcon* CoolTrayIcon1() const { return trayIcon_; }
  // True once the exit command has closed the window for good.
  bool Closed() const { return closed_; }

  // Handlers of the menus and the tray icon.
  void Obnovit1Click();    // toggle
  void Zav1Click();        // exit command
  void Nastaven1Click();   // settings dialog, modal
  void Oprogramu1Click();  // About box, modal
  void OpenHistory();      // history window, beside the main window
  // Pauses the restarts for an hour, or resumes them while paused.
  void PauseOrResumeResets();
  void ResetNow();  // kResetNowCaption: asks, then one session
  // The same with step 2 or 3 of the ladder (offered while the ladder has it).
  void ResetNowStep2() { presenter_->Run(TrayCommand::ResetNowStep2); }
  void ResetNowStep3() { presenter_->Run(TrayCommand::ResetNowStep3); }
  void CancelReset() { presenter_->Run(TrayCommand::CancelReset); }  // kCancelResetCaption

  // Where the history window reads from; none: the window says history is off.
  void SetHistorySource(HistorySource source) { historySource_ = std::move(source); }
  HistoryForm* OpenHistoryForm() const { return historyForm_; }

  // What follows the monitor's events beside the window: the desktop
  // notifications, which also listen to the presenter's outage tracker.
  Notifier& Notifications() { return presenter_->Notifications(); }
  QString TrayToolTip() const { return QString::fromStdString(presenter_->ToolTip()); }

  void ShowMainWindow();
  void HideMainWindow();

  // What the core writes, through the presenter.
  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) {
    presenter_->SetHostText(hostIndex, column, text);
  }
  std::string HostText(int32_t hostIndex, HostColumn column) const {
    return presenter_->HostText(hostIndex, column);
  }
  int TrayImageIndex() const { return presenter_->TrayImageIndex(); }
  void SetTrayImage(int index) { presenter_->SetTrayImage(index); }

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  bool event(QEvent* event) override;

 private:
  void BuildMenus();
  void BuildClientArea();
  void SetApplicationIcon(const QIcon& icon);
  void ShowHostName(int32_t hostIndex);
  template <class Dialog, class... Args>
  void ShowModal(Args&&... args);

  // ITrayView
  void SetCellText(int32_t hostIndex, HostColumn column, const std::string& text) override;
  void SetHostCheck(int32_t hostIndex, const HostCheckShown& shown) override;
  void SetStatusLine(const std::string& text) override;
  void ShowTrayImage(int index) override;
  void SetToolTip(const std::string& text) override;
  size_t ToolTipLimit() const override { return 0; }
  void SetCommand(TrayCommand command, const std::string& caption, bool enabled) override;
  void OfferCommand(TrayCommand command, bool offered) override;
  void ShowNotification(const Notification& notification) override;
  void WithdrawNotification(NotificationSlot slot) override;
  bool Confirm(const std::string& text) override;
  void Inform(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void StartTimer(int64_t ms) override;
  void StopTimer() override;
  bool WindowVisible() const override { return isVisible(); }
  void ShowWindow() override { ShowMainWindow(); }
  void HideWindow() override { HideMainWindow(); }
  void ShowSettingsDialog() override;
  void ShowAboutBox() override;
  void ShowHistoryWindow(const HostIdentities& hosts) override;
  void Quit() override;

  Edition edition_;
  IMessageBoxes& boxes_;
  std::array<QIcon, kTrayImageCount> imageList_;
  int trayImageIndex_ = 0;
  bool placed_ = false;
  bool closed_ = false;

  // The grid's labels by host index and column.
  std::array<std::array<QLabel*, kHostColumnCount>, kHostCount> labels_{};
  // What each host's name label shows: the Name cell's bytes and its check's suffix.
  std::array<std::string, kHostCount> names_{};
  std::array<std::string, kHostCount> nameSuffixes_{};
  QMenuBar* mainMenu_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  // Each command's items, in the window's menu and the tray's.
  std::array<std::vector<QAction*>, kTrayCommandCount> commandItems_;
  QStatusBar* statusBar_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QTimer* timer_ = nullptr;  // the presenter's: ends the pause on time

  HistorySource historySource_;
  QPointer<HistoryForm> historyForm_;                     // while the window is open
  DesktopNotifications* desktopNotifications_ = nullptr;  // a child of the window

  // Declared last: destroyed first, while the window and the dispatcher exist.
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<TrayPresenter> presenter_;
};

}  // namespace pingard
