/*
 * Keeps recent probe results and a run of failures for each host, and works out from them whether
 * a host or the whole link answers badly. Add and EmptyWindows change this data; the queries
 * compute their answer afresh and store no verdict, so new thresholds from Configure also apply to
 * results already held. HostDegraded builds on WindowFull and Down, Judge combines it over the
 * enabled rows, and Judged tells whether the windows hold enough for that verdict to count.
 */
#include "core/link_quality.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/ping_monitor.h"

namespace pingard {

namespace {

// A run of failures is down at this many; MaxTimeouts of 0 or less (a
// rule that fires at the first failure) still needs one failure.
int32_t DownAt(int32_t maxTimeouts) {
  return std::max(maxTimeouts, 1);
}

bool InRange(int32_t host) {
  return host >= 0 && host < kHostCount;
}

// The median of values (not empty): the middle one, or the mean of the two
// middle ones. Reorders values.
double Median(std::vector<int32_t>& values) {
  const size_t middle = values.size() / 2;
  // Afterwards nothing before the middle is larger than it, so the lower middle value is the
  // maximum of the front part: 40, 10, 30, 20 gives 30 and 20, hence 25.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0;
}

}  // namespace

LinkQuality::LinkQuality() = default;

void LinkQuality::Configure(const DegradedSettings& settings) {
  settings_ = settings;
  const size_t window = static_cast<size_t>(std::max(settings_.Window, 1));
  for (HostWindow& host : hosts_) {
    while (host.Results.size() > window) host.Results.pop_front();
  }
}

void LinkQuality::Add(int32_t host, int32_t roundTripMs, int32_t maxTimeouts) {
  if (!InRange(host)) return;
  HostWindow& h = hosts_[static_cast<size_t>(host)];
  h.MaxTimeouts = maxTimeouts;
  if (roundTripMs < 0) {
    // Stops at the maximum, since overflowing a signed integer is undefined.
    if (h.Run < std::numeric_limits<int32_t>::max()) ++h.Run;
    // With maxTimeouts 3, two failures in a row enter the window as -1; the third empties it and
    // returns before the push.
    if (h.Run >= DownAt(maxTimeouts)) {
      h.Results.clear();
      return;
    }
  } else {
    h.Run = 0;
  }
  h.Results.push_back(roundTripMs < 0 ? -1 : roundTripMs);
  const size_t window = static_cast<size_t>(std::max(settings_.Window, 1));
  while (h.Results.size() > window) h.Results.pop_front();
}

void LinkQuality::EmptyWindows() {
  for (HostWindow& host : hosts_) host.Results.clear();
}

bool LinkQuality::Down(int32_t host) const {
  if (!InRange(host)) return false;
  const HostWindow& h = hosts_[static_cast<size_t>(host)];
  // DownAt is at least 1, so a host without results is not down.
  return h.Run >= DownAt(h.MaxTimeouts);
}

bool LinkQuality::WindowFull(int32_t host) const {
  if (!InRange(host)) return false;
  return static_cast<int64_t>(hosts_[static_cast<size_t>(host)].Results.size()) >=
         std::max(settings_.Window, 1);
}

bool LinkQuality::HostDegraded(int32_t host) const {
  if (!WindowFull(host) || Down(host)) return false;
  const std::deque<int32_t>& results = hosts_[static_cast<size_t>(host)].Results;
  int64_t failures = 0;
  std::vector<int32_t> answered;
  for (const int32_t each : results) {
    if (each < 0) {
      ++failures;
    } else {
      answered.push_back(each);
    }
  }
  // Multiplying avoids a rounded percentage: of 30 results at LossPercent 20, 6 failures count as
  // degraded (600 >= 600), 5 do not.
  if (failures * 100 >= int64_t{settings_.LossPercent} * static_cast<int64_t>(results.size())) {
    return true;
  }
  return settings_.RttMs > 0 && !answered.empty() && Median(answered) >= settings_.RttMs;
}

DegradedState LinkQuality::Judge(const std::array<bool, kHostCount>& enabled) const {
  DegradedState state;
  bool any = false;
  bool allDown = true;
  bool everyBad = true;
  int64_t failures = 0;
  int64_t results = 0;
  std::vector<int32_t> answered;
  for (int32_t host = 0; host < kHostCount; ++host) {
    if (!enabled[static_cast<size_t>(host)]) continue;
    any = true;
    // A down host leaves everyBad alone, so one degraded host beside three down ones still makes
    // the link degraded.
    if (Down(host)) continue;
    allDown = false;
    if (HostDegraded(host)) {
      state.Hosts.push_back(host);
    } else {
      // A window still filling also ends up here and keeps the link from being degraded.
      everyBad = false;
    }
    for (const int32_t each : hosts_[static_cast<size_t>(host)].Results) {
      ++results;
      if (each < 0) {
        ++failures;
      } else {
        answered.push_back(each);
      }
    }
  }
  // everyBad stays true when all enabled hosts are down; allDown keeps that outage from passing as
  // degradation.
  state.Degraded = any && !allDown && everyBad;
  if (results > 0) {
    state.LossPercent = static_cast<int32_t>(
        RoundHalfEven(static_cast<double>(failures) * 100.0 / static_cast<double>(results)));
  }
  // The median of all hosts' answers pooled, not of their medians.
  if (!answered.empty()) state.MedianMs = static_cast<int32_t>(RoundHalfEven(Median(answered)));
  return state;
}

bool LinkQuality::WellAgain(const std::array<bool, kHostCount>& enabled) const {
  bool anyUp = false;
  for (int32_t host = 0; host < kHostCount; ++host) {
    if (!enabled[static_cast<size_t>(host)] || Down(host)) continue;
    anyUp = true;
  }
  // Judged is needed because Judge calls a link with unfilled windows not degraded, which would
  // pass for recovery right after EmptyWindows.
  return anyUp && Judged(enabled) && !Judge(enabled).Degraded;
}

bool LinkQuality::Judged(const std::array<bool, kHostCount>& enabled) const {
  for (int32_t host = 0; host < kHostCount; ++host) {
    if (enabled[static_cast<size_t>(host)] && !Down(host) && !WindowFull(host)) return false;
  }
  // Also reached when all enabled hosts are down or none is enabled, hence anyUp in WellAgain.
  return true;
}

}  // namespace pingard
