#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/history_model.h"

namespace pingard::test {

// A history held in memory, with a log of what was asked of it. Readers made
// by Reader() share one history and count themselves while they live.
struct FakeHistory {
  struct LatencyQuery {
    int32_t Host;
    WallMs From;
    WallMs To;
    WallMs BucketMs;
  };

  std::vector<OutageRecord> Outages;  // newest first, as a reader hands them out
  std::map<int32_t, std::vector<LatencyBucket>> Latency;
  std::vector<LatencyQuery> LatencyQueries;
  std::vector<WallMs> OutageQueries;
  int LiveReaders = 0;
  // What the readers say Revision() is; a test that adds to the history
  // counts it up, as a store's commit does.
  int64_t Revision = 0;

  std::unique_ptr<IHistoryReader> Reader();
};

// A day of plausible figures for the four hosts up to `now`, with one link
// outage and a slow stretch, for pictures of the window.
FakeHistory SampleHistory(WallMs now);

}  // namespace pingard::test
