// Desktop notifications: the link went down, a reset started and how it
// ended, the link is back. The decisions live here, apart from how a
// notification reaches the desktop (INotificationSink).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor_events.h"
#include "core/outage_tracker.h"

namespace pingard {

// Where a notification stands on the screen: each one replaces the one before
// it in its slot, so the link's return replaces the news of its loss, and a
// session's end the news of its start, and its verdict the news of its end:
// one notification per session.
enum class NotificationSlot { Link, Reset };

struct Notification {
  // Degraded and DegradedEnded: the link answers badly, and no longer does.
  enum class Kind {
    LinkDown,
    ResetStarted,
    ResetEnded,
    ResetJudged,
    LinkUp,
    Degraded,
    DegradedEnded
  };
  Kind What = Kind::LinkDown;
  std::string Summary;  // UTF-8
  std::string Body;
  bool Critical = false;  // something the user has to act on: stays until dismissed
};

constexpr NotificationSlot SlotOf(Notification::Kind kind) {
  using Kind = Notification::Kind;
  return kind == Kind::LinkDown || kind == Kind::LinkUp || kind == Kind::Degraded ||
                 kind == Kind::DegradedEnded
             ? NotificationSlot::Link
             : NotificationSlot::Reset;
}

class INotificationSink {
 public:
  virtual ~INotificationSink() = default;
  // Shows the notification in place of the one its slot holds, if any. A
  // critical one never times out; the others go after the desktop's time.
  virtual void Show(const Notification& notification) = 0;
  // Takes the slot's notification off the screen (nothing when it holds none).
  virtual void Withdraw(NotificationSlot slot) = 0;
};

// Turns the monitor's and the outage tracker's events into at most one
// notification each; timeOfDay says a moment on the local clock ("14:03:07").
// A session's notifications name its step when it is not the first, and add
// the place of the break when the trace before it found it beyond the
// device. When the link is back nothing of its outage stays on the screen:
// the link-down notification is replaced, the session's is withdrawn, unless
// it says (or is about to say, its verdict coming at the same moment) that
// the restart brought the link back.
// A degraded link is told in the link's slot, and its end replaces that
// notification; a link that goes down meanwhile replaces it with its own news,
// and that degraded stretch's end is then not told.
// The link's and the session's state are followed while notifications are
// off too, so switching them on mid-outage tells only what happens from then on.
class Notifier : public IMonitorObserver {
 public:
  Notifier(INotificationSink& sink, std::function<std::string(WallMs)> timeOfDay)
      : sink_(sink), timeOfDay_(std::move(timeOfDay)) {}

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Whether the degraded notification names the median ([Degraded] RttMs above 0).
  void SetDegradedMedianShown(bool shown) { degradedMedianShown_ = shown; }
  bool Enabled() const { return enabled_; }

  // An OutageTracker listener.
  void OutageChanged(const OutageChange& change);

  // The next session is one the user asked for ("restart now"), not the
  // reset rule's: its notification says so. Cleared by that session's start,
  // or by UserResetRefused when none started.
  void UserAskedForReset() { userAsked_ = true; }
  void UserResetRefused() { userAsked_ = false; }

  void HostsChanged(const HostIdentities& hosts) override { hosts_ = hosts; }
  void BreakLocated(WallMs time, const BreakLocation& where) override;
  void ResetPlanned(WallMs time, const ResetPlan& plan) override;
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;
  // The verdict updates the session's notification; one that comes after the
  // next session was planned is that session's news no more and is not told.
  void ResetJudged(WallMs time, const ResetJudgement& judgement) override;
  void DegradedChanged(WallMs time, const DegradedState& state) override;

 private:
  void Send(Notification notification);
  std::string HostNames(const std::vector<int32_t>& rows) const;
  // The body with the line of the break's place, when the session has one.
  std::string WithBreak(std::string body) const;

  INotificationSink& sink_;
  std::function<std::string(WallMs)> timeOfDay_;
  bool enabled_ = true;
  HostIdentities hosts_{};
  std::optional<WallMs> linkDownSince_;
  bool resetRunning_ = false;
  bool userAsked_ = false;
  bool resetShown_ = false;  // the Reset slot holds a notification of this outage
  // The Reset slot says the restart brought the link back: it stays at the link's return.
  bool helpedShown_ = false;
  // What the trace before the next session found; taken by the rule's session.
  std::optional<BreakLocation> pendingBreak_;
  // The session planned or running, then the last one that ended: its step,
  // BreakText when the break lay beyond the device (else empty), and what its
  // end said (the verdict's notification repeats it).
  int32_t step_ = 1;
  std::string breakText_;
  Notification ended_;
  bool planned_ = false;          // ResetPlanned told of the session about to start
  bool awaitingVerdict_ = false;  // it ended "Reset OK" and is not judged yet
  bool degradedMedianShown_ = false;
  // The start of the degraded stretch under way, and whether the Link slot
  // tells of it (its end is then told).
  std::optional<WallMs> degradedSince_;
  bool degradedShown_ = false;
};

// Lets the notifier hear the tracker's link changes.
inline void ListenForOutages(OutageTracker& tracker, Notifier& notifier) {
  tracker.AddListener([&notifier](const OutageChange& change) { notifier.OutageChanged(change); });
}

}  // namespace pingard
