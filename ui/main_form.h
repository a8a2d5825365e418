#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>

#include "core/controller.h"
#include "core/main_view.h"
#include "ui/desktop_notifications.h"
#include "ui/model/edition.h"
#include "ui/history_form.h"
#include "ui/message_boxes.h"
#include "ui/model/notifier.h"
#include "ui/pictures.h"
#include "ui/qt_dispatcher.h"
#include "ui/tray_status.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;

namespace pingard {

// The main window: the grid of the four hosts, the status bar, the menu, the
// tray icon and its menu. It owns the controller, whose start-up runs in
// Start() and whose shutdown runs when the window is destroyed.
class TMainForm : public QMainWindow, public IMainView {
  Q_OBJECT

 public:
  TMainForm(const Edition& edition, ResetSessionFactory resetFactory, IMessageBoxes& boxes,
            QWidget* parent = nullptr);
  ~TMainForm() override;  // shutdown (FormDestroy), then the tray icon goes

  // Start-up (FormCreate). An error that stops it is shown in the general error
  // box; the tray icon is added with image 0 either way and the window stays
  // hidden. Returns the error message, empty when start-up completed.
  std::string Start();

  MainController& Controller() { return *controller_; }
  const std::array<QIcon, kTrayImageCount>& ImageList1() const { return imageList_; }
  QSystemTrayIcon* CoolTrayIcon1() const { return trayIcon_; }
  // True once the exit command has closed the window for good.
  bool Closed() const { return closed_; }

  // Handlers of the menus and the tray icon.
  void Obnovit1Click();    // toggle
  void Zav1Click();        // exit command
  void Nastaven1Click();   // settings dialog, modal
  void Oprogramu1Click();  // About box, modal
  void HistorieClick();    // history window, beside the main window
  // Pauses the restarts for an hour, or resumes them while paused.
  void PauseResetsClick();
  void ResetNowClick();  // "Restartovat zařízení teď": asks, then one session

  // Where the history window reads from; none: the window says history is off.
  void SetHistorySource(HistorySource source) { historySource_ = std::move(source); }
  HistoryForm* OpenHistoryForm() const { return historyForm_; }

  // What follows the monitor's events beside the window: the tooltip's facts
  // and the desktop notifications (which also listen to the outage tracker,
  // see ListenForOutages).
  TrayStatus& TrayStatusObserver() { return *trayStatus_; }
  Notifier& Notifications() { return *notifier_; }
  QString TrayToolTip() const;

  void ShowMainWindow();
  void HideMainWindow();

  // IMainView
  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) override;
  std::string HostText(int32_t hostIndex, HostColumn column) const override;
  void SetStatusText(const std::string& text) override;
  int TrayImageIndex() const override { return trayImageIndex_; }
  void SetTrayImage(int index) override;

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  bool event(QEvent* event) override;

 private:
  void BuildMenus();
  void BuildClientArea();
  void SetApplicationIcon(const QIcon& icon);
  template <class Dialog, class... Args>
  void ShowModal(Args&&... args);
  void UpdateTrayToolTip();
  // Notifications follow the setting in force.
  void FollowNotifySetting();
  // The menu items, the status line and the tooltip follow the pause of restarts.
  void FollowResetPause();

  Edition edition_;
  IMessageBoxes& boxes_;
  std::array<QIcon, kTrayImageCount> imageList_;
  int trayImageIndex_ = 0;
  bool placed_ = false;
  bool closed_ = false;

  // The grid's labels by host index and column, each with the bytes it was
  // given: a name shown decoded from a legacy code page goes back to the core
  // unchanged.
  struct Label {
    QLabel* Widget = nullptr;
    std::string Bytes;
  };
  std::array<std::array<Label, kHostColumnCount>, kHostCount> labels_;
  QMenuBar* mainMenu_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  // While restarts are paused the status line says so; when the pause ends it
  // shows again what the status operations last wrote.
  std::string statusText_;
  QTimer* resetPauseEnd_ = nullptr;  // ends the pause on time when no result comes

  HistorySource historySource_;
  QPointer<HistoryForm> historyForm_;  // while the window is open
  std::unique_ptr<TrayStatus> trayStatus_;
  DesktopNotifications* desktopNotifications_ = nullptr;  // a child of the window
  std::unique_ptr<Notifier> notifier_;

  // Declared last: destroyed first, while the window and the dispatcher exist.
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<MainController> controller_;
};

}  // namespace pingard
