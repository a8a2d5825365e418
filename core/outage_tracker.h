#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/monitor_events.h"

namespace pingard {

// A host or the whole link went down or came back.
struct OutageChange {
  enum class Kind { HostDown, HostUp, LinkDown, LinkUp };
  Kind What = Kind::HostDown;
  int32_t Host = -1;  // the row of HostDown/HostUp; -1 for the link
  WallMs Start = 0;   // when the outage began (see OutageRecord)
  WallMs End = 0;     // HostUp/LinkUp: when it ended; else 0
  // LinkDown/LinkUp: the reset-enabled rows that were down; host changes: {Host}.
  std::vector<int32_t> Hosts;
};

// Derives host and link outages from the probe results as they come (see
// OutageRecord for the rules) and tells its listeners of every change, in
// order: a link goes down after the host that completes it, and comes back
// before the host that ends it is reported up. Main thread only.
class OutageTracker : public IMonitorObserver {
 public:
  using Listener = std::function<void(const OutageChange&)>;
  void AddListener(Listener listener);

  void HostsChanged(const HostIdentities& hosts) override;
  void ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) override;

  bool HostDown(int32_t host) const;
  // The start of the link outage under way, if one is.
  std::optional<WallMs> LinkDownSince() const;

 private:
  struct HostState {
    bool ResetEnabled = false;
    int32_t Failures = 0;             // the current run of failed probes
    WallMs FirstFailure = 0;          // time of the run's first failure
    std::optional<WallMs> DownSince;  // set while in a host outage
  };
  void Tell(const OutageChange& change);
  void UpdateLink(WallMs time);

  std::array<HostState, kHostCount> hosts_{};
  std::optional<WallMs> linkDownSince_;
  std::vector<int32_t> linkHosts_;
  std::vector<Listener> listeners_;
};

}  // namespace pingard
