// The history's writing side: every probe result, reset session and outage
// of the running watchdog, kept in history.db in the working directory.
//
// What it promises (SQLite in WAL mode, synchronous=NORMAL):
//  - The observer calls never wait for the disk: they queue, and a writer
//    thread commits the queue as one transaction every batch interval (5 s),
//    as soon as a few thousand records wait (hosts probed without a pause),
//    at Stopping and when the store is destroyed.
//  - A process killed at any moment loses at most the batch not yet
//    committed; the file always opens afterwards.
//  - A write that fails later (disk full, the file gone) is said once through
//    WriteFailed and its batch is dropped; the watching goes on.
//  - An outage still open when the program ended: a clean stop closes it at
//    the Stopping time; after a crash the next Open closes it at the time of
//    the last probe result recorded, the last moment anything was watched.
//    A reset session left running is closed the same way, without an outcome.
//  - Raw results are kept two days, then folded into per-minute figures kept
//    30 days, then into hourly ones kept RetentionDays; outages and reset
//    sessions are kept RetentionDays. The writer folds and prunes in bounded
//    chunks after opening and once an hour.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/defaults.h"
#include "core/monitor_events.h"
#include "core/outage_tracker.h"

namespace pingard::history {

struct StoreOptions {
  int32_t RetentionDays = kDefaultHistoryRetentionDays;  // at least kLeastHistoryRetentionDays
  int32_t BatchIntervalMs = 5000;
  int32_t MaintenanceIntervalMs = 3'600'000;
  // The wall clock the retention windows are measured against; empty: the system's.
  std::function<WallMs()> Clock;
  // Told once when a write fails for the first time (on the writer thread)
  // and once when the queue overflows because writing cannot keep up (in the
  // observer call): one line, no line end. Empty: nothing is said.
  std::function<void(const std::string&)> WriteFailed;
};

class HistoryStore : public IMonitorObserver {
 public:
  // Opens or creates directory/history.db. On failure (a directory it may
  // not write, a file that is no database or a newer one's, a file another
  // process holds locked) returns nullptr and sets error to one line naming
  // the file and the reason.
  static std::unique_ptr<HistoryStore> Open(const std::string& directory, int32_t retentionDays,
                                            std::string& error);
  static std::unique_ptr<HistoryStore> Open(const std::string& directory,
                                            const StoreOptions& options, std::string& error);
  ~HistoryStore() override;  // commits what is queued, then closes the file
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  void HostsChanged(const HostIdentities& hosts) override;
  void ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) override;
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;
  void Stopping(WallMs time) override;

  // The outages as derived from the results so far (main thread).
  const OutageTracker& Tracker() const { return tracker_; }

  // Asks for a folding and pruning pass now (it also runs after opening and
  // every MaintenanceIntervalMs).
  void Maintain();
  // Waits until everything queued so far is committed (or dropped) and a
  // pass asked for is done. Not for the main thread of a running program.
  void Flush();

 private:
  struct Op;
  class Writer;

  HistoryStore(std::unique_ptr<Writer> writer, const StoreOptions& options);
  void Enqueue(Op op);
  void OnOutageChange(const OutageChange& change);
  void WriterLoop();

  StoreOptions options_;
  std::unique_ptr<Writer> writer_;  // the connection; writer thread only after Open
  OutageTracker tracker_;
  HostIdentities hosts_;
  bool overflowTold_ = false;  // main thread

  std::mutex mutex_;
  std::condition_variable wake_;  // the writer: something to do
  std::condition_variable done_;  // Flush: a batch or a pass has finished
  std::vector<Op> queue_;
  uint64_t queued_ = 0;     // ops ever queued
  uint64_t committed_ = 0;  // ops ever committed or dropped
  bool flushAsked_ = false;
  bool maintainAsked_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pingard::history
