#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "core/defaults.h"
#include "core/monitor_events.h"
#include "core/settings.h"

namespace pingard {

// Judges how well the link answers beyond the runs of failures the reset
// rule counts ([Degraded]). Main thread only.
//
// Each host keeps a window of its last Window results (round trip in ms, or
// -1 for a failure). A host is down while its own run of failures is at
// least MaxTimeouts (at least 1); going down empties its window, and it stays
// empty while the host is down, so that an outage is never taken for a bad
// link after it. A host is degraded when its window is full and either its
// loss is at least LossPercent, or RttMs is set and the median of the
// answered round trips in it is at least RttMs. The link is degraded while
// some host of E (the reset-enabled rows) is not down and every host of E is
// degraded or down. A session that ends "Reset OK" empties every window: the
// device has just restarted, and what came before says nothing about now.
class LinkQuality {
 public:
  LinkQuality();

  // A smaller Window drops the oldest results beyond it.
  void Configure(const DegradedSettings& settings);
  const DegradedSettings& Config() const { return settings_; }

  // One result of a host (row 0 to kHostCount - 1).
  void Add(int32_t host, int32_t roundTripMs, int32_t maxTimeouts);
  // After "Reset OK": every window starts again (the runs stay).
  void EmptyWindows();

  bool Down(int32_t host) const;
  bool WindowFull(int32_t host) const;
  bool HostDegraded(int32_t host) const;

  // The link's state over the rows of enabled: Degraded, LossPercent,
  // MedianMs and Hosts (Since is the caller's).
  DegradedState Judge(const std::array<bool, kHostCount>& enabled) const;
  // After "Reset OK": every host of enabled that is not down has a full
  // window again, at least one is not down, and the link is not degraded.
  bool WellAgain(const std::array<bool, kHostCount>& enabled) const;
  // Every host of enabled that is not down has a full window: what Judge
  // says is a judgement of the link, not of windows still filling.
  bool Judged(const std::array<bool, kHostCount>& enabled) const;

 private:
  struct HostWindow {
    std::deque<int32_t> Results;  // oldest first; -1: a failure
    int32_t Run = 0;              // failures in a row, this tracker's own
    int32_t MaxTimeouts = 1;      // as at the host's last result
  };

  DegradedSettings settings_;
  std::array<HostWindow, kHostCount> hosts_;
};

}  // namespace pingard
