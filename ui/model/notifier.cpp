#include "ui/model/notifier.h"

#include <utility>

#include "core/legacy_text.h"
#include "ui/model/duration_text.h"
#include "ui/model/tray_texts.h"

namespace pingard {

std::string Notifier::HostNames(const std::vector<int32_t>& rows) const {
  std::string names;
  for (int32_t row : rows) {
    if (row < 0 || row >= kHostCount) continue;
    const HostIdentity& host = hosts_[static_cast<size_t>(row)];
    if (!names.empty()) names += ", ";
    names += DisplayTextUtf8(host.DisplayName.empty() ? host.Address : host.DisplayName);
  }
  return names;
}

void Notifier::OutageChanged(const OutageChange& change) {
  using Kind = OutageChange::Kind;
  if (change.What == Kind::LinkDown) {
    // The same outage told twice is still one event.
    if (linkDownSince_ == change.Start) return;
    linkDownSince_ = change.Start;
    const std::string names = HostNames(change.Hosts);
    const std::string since = timeOfDay_(change.Start);
    Send({Notification::Kind::LinkDown, "Spojení vypadlo",
          names.empty() ? std::string("Hlídané adresy neodpovídají od ").append(since).append(".")
                        : std::string(kSilentHostsPrefix)
                              .append(names)
                              .append(" (od ")
                              .append(since)
                              .append(")."),
          true});
  } else if (change.What == Kind::LinkUp) {
    if (!linkDownSince_) return;
    linkDownSince_.reset();
    Send({Notification::Kind::LinkUp, "Spojení je zpět",
          std::string("Výpadek skončil po ")
              .append(PlainDurationText(change.End - change.Start))
              .append("."),
          false});
    // A failed session's notification would otherwise stay until dismissed.
    if (resetShown_) {
      resetShown_ = false;
      sink_.Withdraw(NotificationSlot::Reset);
    }
  }
  // A single host coming and going is the window's and the history's matter.
}

void Notifier::ResetStarted(WallMs time) {
  if (resetRunning_) return;
  resetRunning_ = true;
  const bool asked = userAsked_;
  userAsked_ = false;
  Send({Notification::Kind::ResetStarted, "Restartuji zařízení",
        std::string(asked ? "Restart zařízení na přání uživatele začal v "
                          : "Spojení neodpovídá, restart zařízení začal v ")
            .append(timeOfDay_(time))
            .append("."),
        false});
}

void Notifier::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)time;
  if (!resetRunning_) return;
  resetRunning_ = false;
  const bool ok = outcome == ResetOutcome::Ok;
  Send({Notification::Kind::ResetEnded,
        ok ? "Restart zařízení proběhl" : "Restart zařízení se nezdařil", DisplayTextUtf8(text),
        !ok});
}

void Notifier::Send(Notification notification) {
  if (!enabled_) return;
  if (SlotOf(notification.What) == NotificationSlot::Reset) resetShown_ = true;
  sink_.Show(notification);
}

}  // namespace pingard
