#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <optional>

#include "ui/model/notifier.h"

class QSystemTrayIcon;

namespace pingard {

// Shows notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Where there is no
// session bus, or the call fails (no such service), the tray icon's balloon
// shows it instead, so each one is shown once either way. Nothing here waits:
// the bus call's answer comes back through the event loop.
//
// Each slot keeps the id the service gave its last notification, and the
// next one of the slot replaces it (replaces_id); one sent while the id of
// the one before is still on its way waits for it, so that two of a slot are
// never on the screen together. A critical one never times out.
class DesktopNotifications : public QObject, public INotificationSink {
  Q_OBJECT

 public:
  explicit DesktopNotifications(QSystemTrayIcon* fallback, QObject* parent = nullptr);

  void Show(const Notification& notification) override;
  void Withdraw(NotificationSlot slot) override;

  // Bus calls whose answer has not come yet.
  int Pending() const { return pending_; }

 signals:
  // A notification went to the service (viaBus) or to the tray balloon.
  void Delivered(bool viaBus);

 private:
  void ShowInTray(const Notification& notification);
  void Send(const Notification& notification);
  void Close(uint id);

  struct SlotState {
    uint Id = 0;                       // the service's id of the slot's notification; 0: none
    bool Waiting = false;              // a Notify call of the slot has not been answered
    std::optional<Notification> Next;  // sent once the answer has come
    bool WithdrawNext = false;         // the same for a withdrawal
  };
  SlotState& StateOf(NotificationSlot slot) { return slots_[static_cast<size_t>(slot)]; }

  QPointer<QSystemTrayIcon> fallback_;
  std::array<SlotState, 2> slots_{};
  int pending_ = 0;
};

}  // namespace pingard
