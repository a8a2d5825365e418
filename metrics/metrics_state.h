// What the link monitor has seen, kept for a Prometheus scrape. The observer
// calls come on the main thread and only count under a short lock; the server
// thread takes a copy under the same lock and formats it outside.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/defaults.h"
#include "core/monitor_events.h"
#include "core/settings.h"

namespace pingard {

class MetricsState : public IMonitorObserver {
 public:
  // The hosts as start-up read them; HostsChanged replaces them. A row whose
  // address, name or check changes starts its counters anew: it is a new
  // series.
  explicit MetricsState(const HostIdentities& hosts = {});

  void HostsChanged(const HostIdentities& hosts) override;
  void ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;
  void ResetJudged(WallMs time, const ResetJudgement& judgement) override;
  void DegradedChanged(WallMs time, const DegradedState& state) override;

  // The text exposition format (version 0.0.4) of everything counted so far.
  // Any thread.
  std::string Render() const;

 private:
  struct HostRow {
    HostIdentity Identity;
    bool HasResult = false;    // a probe result has come since the row began
    bool Answered = false;     // the last probe was answered
    int32_t RoundTripMs = 0;   // of the last probe, when answered
    uint64_t Probes = 0;       // results since the row began
    uint64_t Failures = 0;     // failed probes among them
    uint64_t Consecutive = 0;  // failed probes since the last answered one
  };
  struct Snapshot {
    std::array<HostRow, kHostCount> Hosts;
    std::array<uint64_t, 5> Resets{};  // by ResetOutcome
    // Judgements by step (index step - 1) and verdict (helped, not helped).
    std::array<std::array<uint64_t, 2>, kMaxResetSteps> Verdicts{};
    bool Degraded = false;  // the link is degraded now
  };

  void SetHosts(const HostIdentities& hosts);

  mutable std::mutex mutex_;
  Snapshot counted_;
};

// A label value as the text format writes it between its quotes: backslash,
// double quote and line feed escaped; the name's bytes as UTF-8 (see
// DisplayTextUtf8).
std::string EscapeLabelValue(std::string_view value);

}  // namespace pingard
