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
  if (!QDBusConnection::sessionBus().isConnected()) {
    ShowInTray(notification);
    return;
  }
  SlotState& slot = StateOf(SlotOf(notification.What));
  if (slot.Waiting) {
    // What the slot said meanwhile is out of date: only the newest is told.
    if (slot.Next) emit Delivered(true);
    slot.Next = notification;
    slot.WithdrawNext = false;
    return;
  }
  Send(notification);
}

void DesktopNotifications::Send(const Notification& notification) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  SlotState& slot = StateOf(SlotOf(notification.What));
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                     QLatin1String(kService), QStringLiteral("Notify"));
  const QVariantMap hints{
      {QStringLiteral("urgency"),
       QVariant::fromValue(notification.Critical ? kUrgencyCritical : kUrgencyNormal)},
      {QStringLiteral("desktop-entry"), QStringLiteral("pingard")}};
  // A critical one stays until the user or the next of its slot takes it
  // away; the others go after the service's own display time.
  const int expire = notification.Critical ? 0 : -1;
  call << QStringLiteral("Pingard") << slot.Id << QStringLiteral("network-wireless")
       << QString::fromStdString(notification.Summary) << QString::fromStdString(notification.Body)
       << QStringList() << hints << expire;
  slot.Waiting = true;
  // A service that is not running is started by the bus when it can be
  // (activation); one that is missing answers with an error.
  ++pending_;
  const NotificationSlot which = SlotOf(notification.What);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notification, which](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            --pending_;
            SlotState& state = StateOf(which);
            state.Waiting = false;
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
              state.Id = 0;
              ShowInTray(notification);
            } else {
              state.Id = reply.value();
              emit Delivered(true);
            }
            if (state.Next) {
              const Notification next = *state.Next;
              state.Next.reset();
              Send(next);
            } else if (state.WithdrawNext) {
              state.WithdrawNext = false;
              Withdraw(which);
            }
          });
}

void DesktopNotifications::Withdraw(NotificationSlot which) {
  SlotState& slot = StateOf(which);
  if (slot.Waiting) {
    // Once the answers have come, and what was queued has been shown.
    slot.WithdrawNext = true;
    return;
  }
  if (slot.Id != 0) Close(slot.Id);
  slot.Id = 0;
}

void DesktopNotifications::Close(uint id) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                     QLatin1String(kService), QStringLiteral("CloseNotification"));
  call << id;
  // Nothing waits for the answer: a notification already gone is no error worth telling.
  QDBusConnection::sessionBus().asyncCall(call);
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
