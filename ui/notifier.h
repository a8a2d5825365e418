// Desktop notifications: the link went down, a reset started and how it
// ended, the link is back. The decisions live here, apart from how a
// notification reaches the desktop (INotificationSink).
#pragma once

#include <QString>
#include <QTimeZone>
#include <array>
#include <optional>
#include <string>

#include "core/monitor_events.h"
#include "core/outage_tracker.h"

namespace pingard {

struct Notification {
  enum class Kind { LinkDown, ResetStarted, ResetEnded, LinkUp };
  Kind What = Kind::LinkDown;
  QString Summary;
  QString Body;
  bool Critical = false;  // something the user has to act on: stays until dismissed
};

class INotificationSink {
 public:
  virtual ~INotificationSink() = default;
  virtual void Show(const Notification& notification) = 0;
};

// Turns the monitor's and the outage tracker's events into at most one
// notification each. The link's and the session's state are followed while
// notifications are off too, so switching them on mid-outage tells only what
// happens from then on.
class Notifier : public IMonitorObserver {
 public:
  explicit Notifier(INotificationSink& sink, QTimeZone zone = QTimeZone::systemTimeZone())
      : sink_(sink), zone_(std::move(zone)) {}

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }

  // An OutageTracker listener.
  void OutageChanged(const OutageChange& change);

  void HostsChanged(const HostIdentities& hosts) override { hosts_ = hosts; }
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;

 private:
  void Send(Notification notification);
  QString HostNames(const std::vector<int32_t>& rows) const;

  INotificationSink& sink_;
  QTimeZone zone_;
  bool enabled_ = true;
  HostIdentities hosts_{};
  std::optional<WallMs> linkDownSince_;
  bool resetRunning_ = false;
};

// Lets the notifier hear the tracker's link changes.
inline void ListenForOutages(OutageTracker& tracker, Notifier& notifier) {
  tracker.AddListener([&notifier](const OutageChange& change) { notifier.OutageChanged(change); });
}

}  // namespace pingard
