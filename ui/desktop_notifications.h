#pragma once

#include <QObject>
#include <QPointer>

#include "ui/model/notifier.h"

class QSystemTrayIcon;

namespace pingard {

// Shows notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Where there is no
// session bus, or the call fails (no such service), the tray icon's balloon
// shows it instead, so each one is shown once either way. Nothing here waits:
// the bus call's answer comes back through the event loop.
class DesktopNotifications : public QObject, public INotificationSink {
  Q_OBJECT

 public:
  explicit DesktopNotifications(QSystemTrayIcon* fallback, QObject* parent = nullptr);

  void Show(const Notification& notification) override;

  // Bus calls whose answer has not come yet.
  int Pending() const { return pending_; }

 signals:
  // A notification went to the service (viaBus) or to the tray balloon.
  void Delivered(bool viaBus);

 private:
  void ShowInTray(const Notification& notification);

  QPointer<QSystemTrayIcon> fallback_;
  int pending_ = 0;
};

}  // namespace pingard
