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
  // is missing, unreadable or no history, or when it or one of its companion
  // files is a FIFO, a device, another user's file or a link another user
  // owns (history_files.h); such a file is never opened, so never waited on.
  static std::unique_ptr<HistoryReader> Open(const std::string& directory, std::string& error);

  // Each outage (a degraded stretch too) with the reset sessions started
  // while it lasted (Resets), the text, step and verdict of the last of them
  // (LastReset, empty while it runs; LastStep; LastVerdict) and where the
  // break lay (BreakText). Each
  // outage's resets are found within both of its bounds in the reset index,
  // so the time grows with the outages listed. Throws std::runtime_error
  // (one line naming the file) when the file cannot be read to the end, a
  // damaged page say: never a part of the list as if it were all.
  std::vector<OutageRecord> Outages(WallMs since) const override;
  // Sums the raw results, the per-minute and the hourly figures (each result
  // is in exactly one of them) into the buckets asked for; a minute's or an
  // hour's figures count in the bucket their start falls in, so buckets
  // finer than what is kept for a time show that time's figures in one.
  std::vector<LatencyBucket> Latency(int32_t host, WallMs from, WallMs to,
                                     WallMs bucketMs) const override;
  // SQLite's data_version: it changes with every commit of another
  // connection (the watchdog's writer), and costs no read of the file.
  std::optional<int64_t> Revision() const override;

 private:
  HistoryReader() = default;
  mutable Database db_;
  std::string named_;  // directory/history.db, for messages
  // Made by an older program and not opened by a watchdog since: without
  // the columns of kAddedColumns.
  bool withoutAddedColumns_ = false;
};

}  // namespace pingard::history
