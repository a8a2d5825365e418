#include "core/outage_tracker.h"

#include <algorithm>
#include <utility>

namespace pingard {

void OutageTracker::AddListener(Listener listener) {
  listeners_.push_back(std::move(listener));
}

void OutageTracker::Tell(const OutageChange& change) {
  for (const Listener& listener : listeners_) listener(change);
}

void OutageTracker::HostsChanged(const HostIdentities& hosts) {
  for (size_t i = 0; i < hosts_.size(); ++i) hosts_[i].ResetEnabled = hosts[i].ResetEnabled;
  // A host that joins or leaves the reset-enabled set can start or end the
  // link outage by itself; nothing newer than the last result is known.
  UpdateLink(lastTime_);
}

void OutageTracker::ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) {
  if (host < 0 || host >= kHostCount) return;
  lastTime_ = std::max(lastTime_, time);
  HostState& state = hosts_[static_cast<size_t>(host)];
  if (roundTripMs < 0) {
    if (state.Failures++ == 0) state.FirstFailure = time;
    // The second failure in a row makes it an outage, dated from the first.
    if (state.Failures >= 2 && !state.DownSince) {
      state.DownSince = state.FirstFailure;
      Tell({OutageChange::Kind::HostDown, host, state.FirstFailure, 0, {host}});
      UpdateLink(time);
    }
    return;
  }
  state.Failures = 0;
  if (!state.DownSince) return;
  const WallMs start = *state.DownSince;
  state.DownSince.reset();
  UpdateLink(time);  // the link comes back before the host that ends it
  Tell({OutageChange::Kind::HostUp, host, start, time, {host}});
}

bool OutageTracker::HostDown(int32_t host) const {
  return host >= 0 && host < kHostCount && hosts_[static_cast<size_t>(host)].DownSince.has_value();
}

std::optional<WallMs> OutageTracker::LinkDownSince() const {
  return linkDownSince_;
}

void OutageTracker::UpdateLink(WallMs time) {
  std::vector<int32_t> down;
  WallMs latestStart = 0;
  bool all = true;
  for (int32_t i = 0; i < kHostCount; ++i) {
    const HostState& state = hosts_[static_cast<size_t>(i)];
    if (!state.ResetEnabled) continue;
    if (!state.DownSince) {
      all = false;
      break;
    }
    down.push_back(i);
    latestStart = std::max(latestStart, *state.DownSince);
  }
  // Without a reset-enabled host the link is never down.
  const bool linkDown = all && !down.empty();
  if (linkDown && !linkDownSince_) {
    // Link outages never overlap: one that a settings save brings back
    // starts where the last one ended.
    latestStart = std::max(latestStart, lastLinkEnd_);
    linkDownSince_ = latestStart;
    linkHosts_ = down;
    Tell({OutageChange::Kind::LinkDown, -1, latestStart, 0, linkHosts_});
  } else if (!linkDown && linkDownSince_) {
    const WallMs start = *linkDownSince_;
    linkDownSince_.reset();
    lastLinkEnd_ = std::max(time, start);
    Tell({OutageChange::Kind::LinkUp, -1, start, lastLinkEnd_, std::move(linkHosts_)});
    linkHosts_.clear();
  }
}

}  // namespace pingard
