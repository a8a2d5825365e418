// The history's writing side: every probe result, reset session and outage
// of the running watchdog, kept in history.db in the working directory.
//
// What it promises (SQLite in WAL mode, synchronous=NORMAL):
//  - The observer calls never wait for the disk: they queue, and a writer
//    thread commits the queue as one transaction every batch interval (5 s),
//    as soon as a few thousand records wait (hosts probed without a pause),
//    at Stopping and at Close. The queue holds at most 8 MiB of records;
//    beyond that new ones are dropped (said once).
//  - A process killed at any moment loses at most the batch not yet
//    committed; the file always opens afterwards.
//  - Close (and the destructor) waits for the last commit at most until
//    CloseWaitMs (1000 ms) after Stopping (or after Close itself without a
//    Stopping), and at least a moment for a writer that has nothing left: the
//    time the program spent stopping its workers counts, so the history adds
//    nothing to the shutdown's bound. A writer still inside a write then (a disk that hangs) is
//    left behind with what it uses, never freed under it; what it has not
//    committed is lost, and Close says so by returning false: the program
//    must then end without running destructors (std::_Exit).
//  - The history stops and goes on without stopping the watching, and says
//    each once through Notice: a write that fails (its batch is dropped), a
//    file held by another process (the queue waits, opening is tried again
//    after 1 s, doubling to 5 min), too little free space in the directory
//    (below the reserve of FreeSpaceReserve the batches are dropped, so that
//    watchdog.log and comm.log always find room), and the line when it is
//    written again. A history.db deleted while open is made anew at the next
//    batch instead of writing into the deleted file.
//  - An outage (a degraded stretch too) still open when the program ended: a
//    clean stop closes it at the Stopping time; after a crash the next Open
//    closes it at the time of the last probe result recorded, the last moment
//    anything was watched. A reset session left running is closed the same
//    way, without an outcome.
//  - Raw results are kept two days, then folded into per-minute figures kept
//    30 days, then into hourly ones kept RetentionDays; outages and reset
//    sessions are kept RetentionDays. The writer folds and prunes in bounded
//    chunks after opening and once an hour.
//  - history.db with its -wal stays under MaxSizeMiB (at most one batch
//    more): when the data in the file passes half of it, the oldest raw
//    results are folded into minutes early; past three quarters the oldest
//    minutes into hours; past seven eighths the oldest hours, outages and
//    reset sessions go (SizePressure in history_store.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/defaults.h"
#include "core/monitor_events.h"
#include "core/outage_tracker.h"

namespace pingard::history {

struct StoreOptions {
  int32_t RetentionDays = kDefaultHistoryRetentionDays;  // at least kLeastHistoryRetentionDays
  int32_t MaxSizeMiB = kDefaultHistoryMaxSizeMiB;        // at least kLeastHistoryMaxSizeMiB
  int32_t BatchIntervalMs = 5000;
  int32_t MaintenanceIntervalMs = 3'600'000;
  int32_t CloseWaitMs = 1000;  // the most Close waits for the writer
  // The wall clock the retention windows are measured against; empty: the system's.
  std::function<WallMs()> Clock;
  // Told when the history stops being written and when it is written again
  // (each once), when the file was deleted and is made anew (on the writer
  // thread), and once when the queue overflows because writing cannot keep
  // up (in the observer call): one line "history <path>: ...", no line end.
  // Empty: nothing is said.
  std::function<void(const std::string&)> Notice;
};

// The free space below which the history writes nothing in a file system of
// the given size: 16 MiB, or a tenth of a file system smaller than 160 MiB.
uint64_t FreeSpaceReserve(uint64_t fileSystemBytes);

class HistoryStore : public IMonitorObserver {
 public:
  // Opens or creates directory/history.db. On a failure that stays (a
  // directory it may not write, a file that is no database or a newer one's,
  // a read-only file) returns nullptr and sets error to one line naming the
  // file and the reason. A file another process holds locked, or too little
  // free space, is said through Notice and tried again by the writer; the
  // store queues meanwhile.
  static std::unique_ptr<HistoryStore> Open(const std::string& directory, int32_t retentionDays,
                                            std::string& error);
  static std::unique_ptr<HistoryStore> Open(const std::string& directory,
                                            const StoreOptions& options, std::string& error);
  ~HistoryStore() override;  // Close()
  // Commits what is queued and closes the file, waiting at most CloseWaitMs.
  // False when the writer was left behind inside a write: its thread still
  // runs, and the process must end without destructors under it.
  bool Close();
  bool WriterAbandoned() const { return abandoned_; }
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  void HostsChanged(const HostIdentities& hosts) override;
  void ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) override;
  // Where the break lies: kept with the link outage under way (none: not kept).
  void BreakLocated(WallMs time, const BreakLocation& where) override;
  // The step is kept with the session that starts next.
  void ResetPlanned(WallMs time, const ResetPlan& plan) override;
  void ResetStarted(WallMs time) override;
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override;
  // The verdict goes to the last session that ended "Reset OK", if it has none yet.
  void ResetJudged(WallMs time, const ResetJudgement& judgement) override;
  // A degraded stretch is kept as an outage of its own (scope 'degraded',
  // row -1, the hosts degraded at its start), from state.Since to the end
  // event's time.
  void DegradedChanged(WallMs time, const DegradedState& state) override;
  void Stopping(WallMs time) override;

  // The outages as derived from the results so far (main thread).
  const OutageTracker& Tracker() const { return tracker_; }

  // Asks for a folding and pruning pass now (it also runs after opening and
  // every MaintenanceIntervalMs).
  void Maintain();
  // Waits until everything queued so far is committed (or dropped) and a
  // pass asked for is done; while the file cannot be opened, until the
  // writer has tried (what is queued then stays queued). Not for the main
  // thread of a running program.
  void Flush();

 private:
  struct Op;
  class Writer;
  struct Shared;

  explicit HistoryStore(std::shared_ptr<Shared> shared);
  void Enqueue(Op op);
  void OnOutageChange(const OutageChange& change);
  // The display names of the rows, one per line (outage.names).
  std::string Names(const std::vector<int32_t>& rows) const;

  // What the writer thread uses: shared with it, so that a writer left
  // behind keeps it after the store has gone.
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool closed_ = false;
  // When Stopping came (main thread); Close's wait is counted from it.
  std::optional<std::chrono::steady_clock::time_point> stoppingAt_;
  bool abandoned_ = false;
  OutageTracker tracker_;
  HostIdentities hosts_;
  bool overflowTold_ = false;  // main thread
  // Main thread: the step planned for the next session (0: none told), the
  // step of the session under way, and the end of the last "Reset OK" not
  // judged yet.
  int32_t plannedStep_ = 0;
  int32_t sessionStep_ = 0;
  std::optional<WallMs> lastOkEnd_;
  bool degradedOpen_ = false;  // main thread: a degraded stretch is under way
};

}  // namespace pingard::history
