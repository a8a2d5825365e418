#include "ui/notifier.h"

#include <QStringList>
#include <utility>

#include "ui/czech_text.h"
#include "ui/legacy_text.h"

namespace pingard {

QString Notifier::HostNames(const std::vector<int32_t>& rows) const {
  QStringList names;
  for (int32_t row : rows) {
    if (row < 0 || row >= kHostCount) continue;
    const HostIdentity& host = hosts_[static_cast<size_t>(row)];
    names << DisplayText(host.DisplayName.empty() ? host.Address : host.DisplayName);
  }
  return names.join(QStringLiteral(", "));
}

void Notifier::OutageChanged(const OutageChange& change) {
  using Kind = OutageChange::Kind;
  if (change.What == Kind::LinkDown) {
    // The same outage told twice is still one event.
    if (linkDownSince_ == change.Start) return;
    linkDownSince_ = change.Start;
    const QString names = HostNames(change.Hosts);
    Send({Notification::Kind::LinkDown, QStringLiteral("Spojení vypadlo"),
          names.isEmpty() ? QStringLiteral("Hlídané adresy neodpovídají od %1.")
                                .arg(TimeOfDayText(change.Start, zone_))
                          : QStringLiteral("Neodpovídá: %1 (od %2).")
                                .arg(names, TimeOfDayText(change.Start, zone_)),
          true});
  } else if (change.What == Kind::LinkUp) {
    if (!linkDownSince_) return;
    linkDownSince_.reset();
    Send({Notification::Kind::LinkUp, QStringLiteral("Spojení je zpět"),
          QStringLiteral("Výpadek skončil po %1.").arg(DurationText(change.End - change.Start)),
          false});
  }
  // A single host coming and going is the window's and the history's matter.
}

void Notifier::ResetStarted(WallMs time) {
  if (resetRunning_) return;
  resetRunning_ = true;
  Send({Notification::Kind::ResetStarted, QStringLiteral("Restartuji zařízení"),
        QStringLiteral("Spojení neodpovídá, restart zařízení začal v %1.")
            .arg(TimeOfDayText(time, zone_)),
        false});
}

void Notifier::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)time;
  if (!resetRunning_) return;
  resetRunning_ = false;
  const bool ok = outcome == ResetOutcome::Ok;
  Send({Notification::Kind::ResetEnded,
        ok ? QStringLiteral("Restart zařízení proběhl")
           : QStringLiteral("Restart zařízení se nezdařil"),
        DisplayText(text), !ok});
}

void Notifier::Send(Notification notification) {
  if (enabled_) sink_.Show(notification);
}

}  // namespace pingard
