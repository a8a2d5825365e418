#include "ui/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace pingard {

namespace {

constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
// The "urgency" hint's values in the freedesktop notification protocol.
constexpr uchar kUrgencyNormal = 1;
constexpr uchar kUrgencyCritical = 2;

}  // namespace

DesktopNotifications::DesktopNotifications(QSystemTrayIcon* fallback, QObject* parent)
    : QObject(parent), fallback_(fallback) {}

void DesktopNotifications::Show(const Notification& notification) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    ShowInTray(notification);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                     QLatin1String(kService), QStringLiteral("Notify"));
  const QVariantMap hints{
      {QStringLiteral("urgency"),
       QVariant::fromValue(notification.Critical ? kUrgencyCritical : kUrgencyNormal)},
      {QStringLiteral("desktop-entry"), QStringLiteral("pingard")}};
  call << QStringLiteral("Pingard") << 0u << QStringLiteral("network-wireless")
       << QString::fromStdString(notification.Summary) << QString::fromStdString(notification.Body)
       << QStringList() << hints << -1;  // the service's own display time
  // A service that is not running is started by the bus when it can be
  // (activation); one that is missing answers with an error.
  ++pending_;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notification](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            --pending_;
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
              ShowInTray(notification);
            } else {
              emit Delivered(true);
            }
          });
}

void DesktopNotifications::ShowInTray(const Notification& notification) {
  if (fallback_ && QSystemTrayIcon::supportsMessages()) {
    fallback_->showMessage(
        QString::fromStdString(notification.Summary), QString::fromStdString(notification.Body),
        notification.Critical ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
  }
  emit Delivered(false);
}

}  // namespace pingard
