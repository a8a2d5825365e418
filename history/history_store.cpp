#include "history/history_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "history/history_files.h"
#include "history/schema.h"
#include "history/sqlite_db.h"

namespace pingard::history {
namespace {

// Another process in the middle of a commit holds the file for milliseconds;
// one that holds it longer is not a watchdog's history we should share.
constexpr int kBusyTimeoutMs = 250;
// A writer that cannot keep up (a disk that hangs) must not eat the memory:
// beyond this many queued records new ones are dropped.
constexpr size_t kMostQueued = 500'000;
// A batch this large is committed at once rather than at the end of the
// interval: hosts probed without a pause give thousands of results a second,
// and the queue must not hold seconds of them.
constexpr size_t kEarlyCommitQueued = 4096;
// Each folding or pruning step commits on its own; a pass stops after this
// long and goes on after the next batch.
constexpr auto kMaintenanceSliceTime = std::chrono::milliseconds(200);
constexpr int64_t kFoldMinutesPerStep = 60;
constexpr int64_t kFoldHoursPerStep = 24;

WallMs SystemNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Adds the folded figures to a row that may already hold some (a clock that
// went back can bring results for a minute already folded).
constexpr const char* kMergeFigures = R"sql(
  ON CONFLICT DO UPDATE SET
    probes = probes + excluded.probes,
    lost = lost + excluded.lost,
    min_ms = CASE WHEN min_ms IS NULL OR excluded.min_ms < min_ms THEN excluded.min_ms
             ELSE min_ms END,
    sum_ms = sum_ms + excluded.sum_ms,
    max_ms = CASE WHEN max_ms IS NULL OR excluded.max_ms > max_ms THEN excluded.max_ms
             ELSE max_ms END)sql";

}  // namespace

struct HistoryStore::Op {
  enum class Kind { Host, Result, ResetStart, ResetEnd, OutageOpen, OutageClose, CloseAll };
  Kind What = Kind::Result;
  int32_t Host = -1;  // the row; -1 for the link
  WallMs Time = 0;
  int32_t Value = 0;  // Result: round trip or -1; Host: reset enabled
  std::string Text;   // Host: address; ResetEnd: text; OutageOpen: names, one per line
  std::string Label;  // Host: display name; ResetEnd: outcome label
};

// The connection and what runs on it: the writer thread's only.
class HistoryStore::Writer {
 public:
  bool Open(const std::string& directory, std::string& error);
  bool Commit(const std::vector<Op>& batch);
  // One bounded slice of folding and pruning; true when nothing is left to do.
  bool Maintain(WallMs now, int32_t retentionDays);
  // The reason the last Commit failed.
  std::string Failure() const { return "history " + path_ + ": " + failure_; }
  const std::string& Path() const { return path_; }

 private:
  bool Apply(const Op& op);
  bool InTransaction(const std::function<bool()>& work);
  bool FoldResults(WallMs now, bool& done);
  bool FoldMinutes(WallMs now, int32_t retentionDays, bool& done);
  bool Prune(WallMs now, int32_t retentionDays, bool& done);

  std::string path_;
  std::string failure_;
  Database db_;
  Statement putHost_, putResult_, startReset_, endReset_, addReset_, openOutage_, closeOutage_,
      closeOutages_, closeResets_;
};

bool HistoryStore::Writer::Open(const std::string& directory, std::string& error) {
  path_ = HistoryPath(directory);
  const auto fail = [&](const std::string& reason) {
    error = "history " + path_ + ": " + reason;
    db_.Close();
    return false;
  };
  // SQLite says "unable to open database file" for a directory it cannot
  // write in (the journal lives beside the file); say which it is.
  const std::string place = directory.empty() ? "." : directory;
  if (access(place.c_str(), W_OK) != 0) {
    return fail("cannot write in " + place + ": " + std::strerror(errno));
  }
  if (const auto problem = PrepareHistoryFiles(path_, HistoryUse::Write); !problem.empty()) {
    return fail(problem);
  }
  if (!db_.Open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) return fail(db_.Error());
  if (sqlite3_db_readonly(db_.Handle(), "main") == 1) return fail("the file is read-only");
  // A handful of statements prepared once: the per-connection allocation
  // cache (over 100 KiB) buys nothing here but memory.
  sqlite3_db_config(db_.Handle(), SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
  sqlite3_busy_timeout(db_.Handle(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_.Handle(), 0);
  const auto version = db_.QueryInt("PRAGMA user_version");
  if (!version) {
    if (db_.ErrorCode() == SQLITE_BUSY) return fail("in use by another process");
    return fail(db_.Error());
  }
  if (*version > kSchemaVersion) return fail("written by a newer version of the program");
  if (db_.QueryText("PRAGMA journal_mode=WAL") != "wal") {
    if (db_.ErrorCode() == SQLITE_BUSY) return fail("in use by another process");
    return fail(db_.Error());
  }
  db_.Exec("PRAGMA synchronous=NORMAL");
  db_.Exec("PRAGMA journal_size_limit=4194304");
  // The writer appends at the end of its tables and folds in small chunks: a
  // small page cache does, and keeps the watchdog's memory flat.
  db_.Exec("PRAGMA cache_size=-64");
  // Taking the write lock at once finds a file another process holds.
  if (!db_.Exec("BEGIN IMMEDIATE")) {
    if (db_.ErrorCode() == SQLITE_BUSY) return fail("in use by another process");
    return fail(db_.Error());
  }
  // An outage or a reset session still open was left by a program that did
  // not stop cleanly: nothing was watched after its last result.
  const bool ready =
      db_.Exec(kSchemaSql) && db_.Exec("PRAGMA user_version=1") &&
      db_.Exec(
          "UPDATE outage SET end_ms = max(start_ms, coalesce((SELECT max(t) FROM result), "
          "start_ms)) WHERE end_ms IS NULL") &&
      db_.Exec(
          "UPDATE reset SET end_ms = max(start_ms, coalesce((SELECT max(t) FROM result), "
          "start_ms)) WHERE end_ms IS NULL") &&
      db_.Exec("COMMIT");
  if (!ready) {
    const std::string reason =
        db_.ErrorCode() == SQLITE_BUSY ? "in use by another process" : db_.Error();
    db_.Exec("ROLLBACK");
    return fail(reason);
  }
  sqlite3* h = db_.Handle();
  putHost_ = Statement(h, "INSERT OR REPLACE INTO host(row, address, name, reset) VALUES(?,?,?,?)");
  putResult_ = Statement(h, "INSERT INTO result(t, host, rtt) VALUES(?,?,?)");
  startReset_ = Statement(h, "INSERT INTO reset(start_ms) VALUES(?)");
  endReset_ = Statement(h,
                        "UPDATE reset SET end_ms = ?1, outcome = ?2, text = ?3 WHERE id = "
                        "(SELECT max(id) FROM reset WHERE end_ms IS NULL)");
  addReset_ =
      Statement(h, "INSERT INTO reset(start_ms, end_ms, outcome, text) VALUES(?1,?1,?2,?3)");
  openOutage_ = Statement(h, "INSERT INTO outage(start_ms, scope, host, names) VALUES(?,?,?,?)");
  closeOutage_ = Statement(h, "UPDATE outage SET end_ms = ?1 WHERE end_ms IS NULL AND host = ?2");
  closeOutages_ = Statement(h, "UPDATE outage SET end_ms = max(start_ms, ?1) WHERE end_ms IS NULL");
  closeResets_ = Statement(h, "UPDATE reset SET end_ms = max(start_ms, ?1) WHERE end_ms IS NULL");
  for (const Statement* s : {&putHost_, &putResult_, &startReset_, &endReset_, &addReset_,
                             &openOutage_, &closeOutage_, &closeOutages_, &closeResets_}) {
    if (!s->Valid()) return fail(db_.Error());
  }
  return true;
}

bool HistoryStore::Writer::Apply(const Op& op) {
  switch (op.What) {
    case Op::Kind::Host:
      return putHost_.Bind(1, int64_t{op.Host})
          .Bind(2, op.Text)
          .Bind(3, op.Label)
          .Bind(4, int64_t{op.Value})
          .Run();
    case Op::Kind::Result:
      return putResult_.Bind(1, op.Time)
          .Bind(2, int64_t{op.Host})
          .Bind(3, op.Value < 0 ? std::nullopt : std::optional<int64_t>(op.Value))
          .Run();
    case Op::Kind::ResetStart:
      return startReset_.Bind(1, op.Time).Run();
    case Op::Kind::ResetEnd:
      if (!endReset_.Bind(1, op.Time).Bind(2, op.Label).Bind(3, op.Text).Run()) return false;
      // An end without its start (the start's batch was dropped) still counts.
      if (sqlite3_changes(db_.Handle()) > 0) return true;
      return addReset_.Bind(1, op.Time).Bind(2, op.Label).Bind(3, op.Text).Run();
    case Op::Kind::OutageOpen:
      return openOutage_.Bind(1, op.Time)
          .Bind(2, std::string(op.Host < 0 ? "link" : "host"))
          .Bind(3, int64_t{op.Host})
          .Bind(4, op.Text)
          .Run();
    case Op::Kind::OutageClose:
      return closeOutage_.Bind(1, op.Time).Bind(2, int64_t{op.Host}).Run();
    case Op::Kind::CloseAll:
      return closeOutages_.Bind(1, op.Time).Run() && closeResets_.Bind(1, op.Time).Run();
  }
  return false;
}

bool HistoryStore::Writer::InTransaction(const std::function<bool()>& work) {
  if (db_.Exec("BEGIN IMMEDIATE") && work() && db_.Exec("COMMIT")) return true;
  failure_ = db_.Error();  // before the rollback replaces it
  db_.Exec("ROLLBACK");
  return false;
}

bool HistoryStore::Writer::Commit(const std::vector<Op>& batch) {
  return InTransaction([&] {
    for (const Op& op : batch) {
      if (!Apply(op)) return false;
    }
    return true;
  });
}

bool HistoryStore::Writer::FoldResults(WallMs now, bool& done) {
  const WallMs cutoffMinute = (now - kRawKeptMs) / kMinuteMs;  // whole minutes before it
  const auto oldest = db_.QueryInt("SELECT min(t) FROM result");
  if (!oldest || *oldest / kMinuteMs >= cutoffMinute) return true;
  done = false;
  const WallMs end = std::min(*oldest / kMinuteMs + kFoldMinutesPerStep, cutoffMinute) * kMinuteMs;
  return InTransaction([&] {
    Statement fold(db_.Handle(),
                   (std::string("INSERT INTO minute(m, host, probes, lost, min_ms, sum_ms, max_ms) "
                                "SELECT t / 60000, host, count(*), count(*) - count(rtt), "
                                "min(rtt), coalesce(sum(rtt), 0), max(rtt) FROM result "
                                "WHERE t < ?1 GROUP BY 1, 2") +
                    kMergeFigures)
                       .c_str());
    Statement drop(db_.Handle(), "DELETE FROM result WHERE t < ?1");
    return fold.Valid() && drop.Valid() && fold.Bind(1, end).Run() && drop.Bind(1, end).Run();
  });
}

bool HistoryStore::Writer::FoldMinutes(WallMs now, int32_t retentionDays, bool& done) {
  // Nothing is kept longer than the retention, the minutes neither.
  const WallMs kept = std::min(kMinutesKeptMs, int64_t{retentionDays} * kDayMs);
  const WallMs cutoffHour = (now - kept) / kHourMs;
  const auto oldest = db_.QueryInt("SELECT min(m) FROM minute");
  if (!oldest || *oldest * kMinuteMs / kHourMs >= cutoffHour) return true;
  done = false;
  const int64_t minutesPerHour = kHourMs / kMinuteMs;
  const int64_t end =
      std::min(*oldest / minutesPerHour + kFoldHoursPerStep, cutoffHour) * minutesPerHour;
  return InTransaction([&] {
    Statement fold(db_.Handle(),
                   (std::string("INSERT INTO hour(h, host, probes, lost, min_ms, sum_ms, max_ms) "
                                "SELECT m / 60, host, sum(probes), sum(lost), min(min_ms), "
                                "sum(sum_ms), max(max_ms) FROM minute WHERE m < ?1 GROUP BY 1, 2") +
                    kMergeFigures)
                       .c_str());
    Statement drop(db_.Handle(), "DELETE FROM minute WHERE m < ?1");
    return fold.Valid() && drop.Valid() && fold.Bind(1, end).Run() && drop.Bind(1, end).Run();
  });
}

bool HistoryStore::Writer::Prune(WallMs now, int32_t retentionDays, bool& done) {
  const WallMs cutoff = now - int64_t{retentionDays} * kDayMs;
  const WallMs cutoffHour = cutoff / kHourMs;
  const auto oldest = db_.QueryInt("SELECT min(h) FROM hour");
  const int64_t end = oldest ? std::min(*oldest + 30 * 24, cutoffHour) : cutoffHour;
  if (oldest && *oldest < cutoffHour && end < cutoffHour) done = false;
  return InTransaction([&] {
    Statement hours(db_.Handle(), "DELETE FROM hour WHERE h < ?1");
    Statement outages(db_.Handle(), "DELETE FROM outage WHERE end_ms < ?1");
    Statement resets(db_.Handle(), "DELETE FROM reset WHERE end_ms < ?1");
    return hours.Valid() && outages.Valid() && resets.Valid() && hours.Bind(1, end).Run() &&
           outages.Bind(1, cutoff).Run() && resets.Bind(1, cutoff).Run();
  });
}

bool HistoryStore::Writer::Maintain(WallMs now, int32_t retentionDays) {
  const auto until = std::chrono::steady_clock::now() + kMaintenanceSliceTime;
  for (;;) {
    bool done = true;
    // Pruning goes last: what it drops has been folded into the hours first.
    if (!FoldResults(now, done) || !FoldMinutes(now, retentionDays, done) ||
        !Prune(now, retentionDays, done)) {
      return true;  // a failing file is not retried until the next pass
    }
    if (done) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

HistoryStore::HistoryStore(std::unique_ptr<Writer> writer, const StoreOptions& options)
    : options_(options), writer_(std::move(writer)) {
  options_.RetentionDays = std::max(options_.RetentionDays, kLeastHistoryRetentionDays);
  options_.BatchIntervalMs = std::max(options_.BatchIntervalMs, 1);
  options_.MaintenanceIntervalMs = std::max(options_.MaintenanceIntervalMs, 1);
  if (!options_.Clock) options_.Clock = SystemNow;
  tracker_.AddListener([this](const OutageChange& change) { OnOutageChange(change); });
  maintainAsked_ = true;  // a pass right after opening
  thread_ = std::thread([this] { WriterLoop(); });
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& directory,
                                                 int32_t retentionDays, std::string& error) {
  StoreOptions options;
  options.RetentionDays = retentionDays;
  return Open(directory, options, error);
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& directory,
                                                 const StoreOptions& options, std::string& error) {
  auto writer = std::make_unique<Writer>();
  if (!writer->Open(directory, error)) return nullptr;
  error.clear();
  return std::unique_ptr<HistoryStore>(new HistoryStore(std::move(writer), options));
}

HistoryStore::~HistoryStore() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryStore::Enqueue(Op op) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() < kMostQueued) {
      queue_.push_back(std::move(op));
      ++queued_;
      if (queue_.size() == kEarlyCommitQueued) {
        flushAsked_ = true;
        wake_.notify_all();
      }
      return;
    }
  }
  if (!overflowTold_ && options_.WriteFailed) {
    options_.WriteFailed("history " + writer_->Path() +
                         ": writing cannot keep up; new records are dropped");
  }
  overflowTold_ = true;
}

void HistoryStore::HostsChanged(const HostIdentities& hosts) {
  hosts_ = hosts;
  for (int32_t row = 0; row < kHostCount; ++row) {
    const HostIdentity& host = hosts[static_cast<size_t>(row)];
    Enqueue({Op::Kind::Host, row, 0, host.ResetEnabled ? 1 : 0, host.Address, host.DisplayName});
  }
  tracker_.HostsChanged(hosts);
}

void HistoryStore::ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) {
  if (host < 0 || host >= kHostCount) return;
  Enqueue({Op::Kind::Result, host, time, roundTripMs < 0 ? -1 : roundTripMs, {}, {}});
  tracker_.ProbeResult(host, time, roundTripMs);
}

void HistoryStore::ResetStarted(WallMs time) {
  Enqueue({Op::Kind::ResetStart, -1, time, 0, {}, {}});
}

void HistoryStore::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  Enqueue({Op::Kind::ResetEnd, -1, time, 0, text, ResetOutcomeLabel(outcome)});
}

void HistoryStore::Stopping(WallMs time) {
  Enqueue({Op::Kind::CloseAll, -1, time, 0, {}, {}});
  {
    std::lock_guard lock(mutex_);
    flushAsked_ = true;
  }
  wake_.notify_all();
}

void HistoryStore::OnOutageChange(const OutageChange& change) {
  const bool link =
      change.What == OutageChange::Kind::LinkDown || change.What == OutageChange::Kind::LinkUp;
  const int32_t row = link ? -1 : change.Host;
  if (change.What == OutageChange::Kind::HostUp || change.What == OutageChange::Kind::LinkUp) {
    Enqueue({Op::Kind::OutageClose, row, change.End, 0, {}, {}});
    return;
  }
  std::string names;
  for (const int32_t host : change.Hosts) {
    if (host < 0 || host >= kHostCount) continue;
    if (!names.empty()) names += '\n';
    names += hosts_[static_cast<size_t>(host)].DisplayName;
  }
  Enqueue({Op::Kind::OutageOpen, row, change.Start, 0, names, {}});
}

void HistoryStore::Maintain() {
  {
    std::lock_guard lock(mutex_);
    maintainAsked_ = true;
    flushAsked_ = true;
  }
  wake_.notify_all();
}

void HistoryStore::Flush() {
  std::unique_lock lock(mutex_);
  const uint64_t target = queued_;
  flushAsked_ = true;
  wake_.notify_all();
  done_.wait(lock, [&] { return committed_ >= target && !maintainAsked_; });
}

void HistoryStore::WriterLoop() {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(options_.BatchIntervalMs);
  const auto maintenanceInterval = std::chrono::milliseconds(options_.MaintenanceIntervalMs);
  auto nextMaintenance = Clock::now();
  bool failureTold = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A pass that ran out of its slice goes on soon, between batches.
    const auto wait = maintainAsked_ ? std::chrono::milliseconds(20) : interval;
    wake_.wait_for(lock, wait, [&] { return stop_ || flushAsked_; });
    flushAsked_ = false;
    std::vector<Op> batch;
    batch.swap(queue_);
    const uint64_t upTo = queued_;
    const bool stopping = stop_;
    if (Clock::now() >= nextMaintenance) maintainAsked_ = true;
    const bool maintain = maintainAsked_ && !stopping;
    lock.unlock();

    if (!batch.empty() && !writer_->Commit(batch) && !failureTold) {
      failureTold = true;
      if (options_.WriteFailed) {
        options_.WriteFailed(writer_->Failure() + "; the history misses what cannot be written");
      }
    }
    bool maintained = false;
    if (maintain) maintained = writer_->Maintain(options_.Clock(), options_.RetentionDays);

    lock.lock();
    committed_ = upTo;
    if (maintained || stopping) {
      maintainAsked_ = false;
      nextMaintenance = Clock::now() + maintenanceInterval;
    }
    done_.notify_all();
    if (stopping && queue_.empty()) return;
  }
}

}  // namespace pingard::history
