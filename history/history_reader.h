// The history's reading side: history.db opened read-only, also while a
// watchdog writes it (WAL readers never wait for the writer).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/history_model.h"
#include "history/sqlite_db.h"

namespace pingard::history {

class HistoryReader : public IHistoryReader {
 public:
  // Opens directory/history.db. nullptr with a one-line error when the file
  // is missing, unreadable or no history.
  static std::unique_ptr<HistoryReader> Open(const std::string& directory, std::string& error);

  // Each outage with the reset sessions started while it lasted (Resets) and
  // the text of the last of them (LastReset; empty while it runs).
  std::vector<OutageRecord> Outages(WallMs since) const override;
  // Sums the raw results, the per-minute and the hourly figures (each result
  // is in exactly one of them) into the buckets asked for; a minute's or an
  // hour's figures count in the bucket their start falls in, so buckets
  // finer than what is kept for a time show that time's figures in one.
  std::vector<LatencyBucket> Latency(int32_t host, WallMs from, WallMs to,
                                     WallMs bucketMs) const override;

 private:
  HistoryReader() = default;
  mutable Database db_;
};

}  // namespace pingard::history
