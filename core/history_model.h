#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor_events.h"

namespace pingard {

// One outage as the history keeps it.
//  - A host outage starts at the first failed probe of a run of at least two
//    failures of that host and ends at its next answered probe.
//  - A link outage is the time during which every reset-enabled host was in a
//    host outage: from the latest of their starts to the earliest of their ends.
//  - A degraded stretch is the time during which the link was degraded (see
//    DegradedState): from its Since to the event that ended it.
struct OutageRecord {
  WallMs Start = 0;
  std::optional<WallMs> End;  // empty while it lasts
  bool Link = false;          // false: a host outage or a degraded stretch (Degraded)
  // Display names involved, in row order (a degraded stretch: the hosts
  // degraded at its start).
  std::vector<std::string> Hosts;
  int32_t Resets = 0;     // reset sessions started during it
  std::string LastReset;  // the outcome text of the last of them, or empty
  int32_t LastStep = 0;   // the ladder step of the last of them; 0: none or not known
  // Whether the last of them helped; empty when it was no "Reset OK", or not judged yet.
  std::optional<RecoveryVerdict> LastVerdict = std::nullopt;
  // A link outage or a degraded stretch: where the last trace during it found
  // the break (BreakText), or empty.
  std::string BreakText = {};
  // A degraded stretch (Link false then). Last, so that the fields above keep
  // their places in a brace list.
  bool Degraded = false;
};

// Probe results of one host over one stretch of time.
struct LatencyBucket {
  WallMs Start = 0;  // the stretch begins here and lasts the bucket length asked for
  int64_t Probes = 0;
  int64_t Lost = 0;
  // Round trips of the answered probes, ms; meaningless when Probes == Lost.
  double MinMs = 0;
  double MeanMs = 0;
  double MaxMs = 0;
};

// Read access to a history (the window, the tooltip, --outages).
class IHistoryReader {
 public:
  virtual ~IHistoryReader() = default;
  // Outages that started at or after since or were still open then, newest
  // first; of those that start together, the link's, then a degraded
  // stretch, then the hosts' by row.
  virtual std::vector<OutageRecord> Outages(WallMs since) const = 0;
  // The results of one host row between from and to, in consecutive buckets
  // of bucketMs (those without results left out), oldest first.
  virtual std::vector<LatencyBucket> Latency(int32_t host, WallMs from, WallMs to,
                                             WallMs bucketMs) const = 0;
  // A number that changes whenever the history has changed since it was last
  // asked for (a writer committed), so that a reader that shows it need not
  // read anything again until it does; nothing when the reader cannot tell
  // (everything may have changed).
  virtual std::optional<int64_t> Revision() const { return std::nullopt; }
};

}  // namespace pingard
