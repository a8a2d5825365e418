// What the tray icon's tooltip is made of, gathered from the monitor's events
// (no Qt: the Windows program says the same in its own tooltip).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor_events.h"
#include "core/outage_tracker.h"

namespace pingard {

// The facts the tooltip is made of.
struct TrayStatusFacts {
  bool AnyResult = false;               // a probe result has come since start
  std::vector<std::string> Silent;      // display names (file bytes) whose last probe failed
  int64_t RecentProbes = 0;             // probes of all hosts over the last ten minutes
  int64_t RecentLost = 0;               // of them failed
  std::optional<WallMs> ResetSince;     // a reset session under way since then
  std::optional<WallMs> LastResetTime;  // the last session's end
  std::string LastResetText;            // its outcome as watchdog.log has it
  // Whether it helped, once a "Reset OK" was judged; none before that (and for a failure).
  std::optional<RecoveryVerdict> LastResetVerdict;
  // BreakText of the last trace during this link outage; empty: none traced.
  std::string BreakText;
  std::optional<WallMs> PausedUntil;  // the user paused the restarts until then
  // The link's quality while it is degraded; none: it is not.
  std::optional<DegradedState> Degraded;
  bool DegradedMedianShown = false;  // [Degraded] RttMs above 0: the median is judged
};

// Gathers the facts from the monitor's events and says when they changed.
class TrayStatus : public IMonitorObserver {
 public:
  static constexpr WallMs kRecentMs = 10 * 60 * 1000;

  explicit TrayStatus(std::function<void()> changed) : changed_(std::move(changed)) {}

  void HostsChanged(const HostIdentities& hosts) override;
  void ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) override;
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;
  void BreakLocated(WallMs time, const BreakLocation& where) override;
  // A verdict of another session than the last one that ended (one judged
  // when the next started) changes nothing.
  void ResetJudged(WallMs time, const ResetJudgement& judgement) override;
  // An OutageTracker listener: the break's place is forgotten when the link
  // is back (or when every host answers again).
  void OutageChanged(const OutageChange& change);

  // Restarts paused until then; none: not paused.
  void SetResetsPausedUntil(std::optional<WallMs> until);
  void DegradedChanged(WallMs time, const DegradedState& state) override;
  // Whether the degraded line names the median ([Degraded] RttMs above 0).
  void SetDegradedMedianShown(bool shown);

  TrayStatusFacts Facts() const;

 private:
  // Results counted per second of the wall clock, so that the memory held
  // stays bounded however short the ping interval is.
  struct Second {
    WallMs Start = 0;
    int64_t Probes = 0;
    int64_t Lost = 0;
  };
  struct HostState {
    std::string Address;
    std::string Name;
    std::optional<bool> LastAnswered;
  };
  void Changed() {
    if (changed_) changed_();
  }

  std::function<void()> changed_;
  std::array<HostState, kHostCount> hosts_{};
  std::deque<Second> seconds_;
  bool anyResult_ = false;
  std::optional<WallMs> resetSince_;
  std::optional<WallMs> lastResetTime_;
  std::string lastResetText_;
  bool awaitingVerdict_ = false;  // the last session ended "Reset OK" and is not judged yet
  std::optional<RecoveryVerdict> lastVerdict_;
  std::string breakText_;
  std::optional<WallMs> resetsPausedUntil_;
  std::optional<DegradedState> degraded_;
  bool degradedMedianShown_ = false;
};

}  // namespace pingard
