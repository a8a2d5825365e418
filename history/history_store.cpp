#include "history/history_store.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/recovery_texts.h"
#include "history/history_files.h"
#include "history/schema.h"
#include "history/sqlite_db.h"
#include "platform/system.h"

namespace pingard::history {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Another process in the middle of a commit holds the file for milliseconds;
// one that holds it longer is not a watchdog's history we should share.
constexpr int kBusyTimeoutMs = 250;
// A writer that has committed everything ends within a moment of being told
// to; Close gives it that even when its own time is up.
constexpr auto kLeastCloseWait = std::chrono::milliseconds(100);
// A writer that cannot keep up (a disk that hangs) must not eat the memory:
// beyond this many bytes of queued records new ones are dropped.
constexpr size_t kMostQueuedBytes = 8u << 20;
// A batch this large is committed at once rather than at the end of the
// interval: hosts probed without a pause give thousands of results a second,
// and the queue must not hold seconds of them.
constexpr size_t kEarlyCommitQueued = 4096;
// Each folding or pruning step commits on its own; a pass stops after this
// long and goes on after the next batch.
constexpr auto kMaintenanceSliceTime = std::chrono::milliseconds(200);
// Folding and pruning for the size bound may take longer: it has to keep up
// with hosts probed without a pause.
constexpr auto kPressureSliceTime = std::chrono::milliseconds(1000);
constexpr int64_t kFoldMinutesPerStep = 60;
constexpr int64_t kFoldHoursPerStep = 24;
// Opening a file that another process holds is tried again after 1 s,
// doubling up to 5 minutes.
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kLastRetry = std::chrono::minutes(5);
constexpr uint64_t kMiB = 1u << 20;

// outage.scope (schema.h).
constexpr const char* kHostScope = "host";
constexpr const char* kLinkScope = "link";
constexpr const char* kDegradedScope = "degraded";

// A step as the reset table keeps it: NULL when it was not told.
std::optional<int64_t> StepValue(int32_t step) {
  return step > 0 ? std::optional<int64_t>(step) : std::nullopt;
}

WallMs SystemNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Adds the folded figures to a row that may already hold some (a clock that
// went back can bring results for a minute already folded, and the size
// bound folds a minute's results in more than one piece).
constexpr const char* kMergeFigures = R"sql(
  ON CONFLICT DO UPDATE SET
    probes = probes + excluded.probes,
    lost = lost + excluded.lost,
    min_ms = CASE WHEN min_ms IS NULL OR excluded.min_ms < min_ms THEN excluded.min_ms
             ELSE min_ms END,
    sum_ms = sum_ms + excluded.sum_ms,
    max_ms = CASE WHEN max_ms IS NULL OR excluded.max_ms > max_ms THEN excluded.max_ms
             ELSE max_ms END)sql";

const std::string kFoldResultsSql =
    std::string(
        "INSERT INTO minute(m, host, probes, lost, min_ms, sum_ms, max_ms) "
        "SELECT t / 60000, host, count(*), count(*) - count(rtt), "
        "min(rtt), coalesce(sum(rtt), 0), max(rtt) FROM result "
        "WHERE t < ?1 GROUP BY 1, 2") +
    kMergeFigures;
const std::string kFoldMinutesSql =
    std::string(
        "INSERT INTO hour(h, host, probes, lost, min_ms, sum_ms, max_ms) "
        "SELECT m / 60, host, sum(probes), sum(lost), min(min_ms), "
        "sum(sum_ms), max(max_ms) FROM minute WHERE m < ?1 GROUP BY 1, 2") +
    kMergeFigures;

std::string MiBText(uint64_t bytes) {
  return std::to_string((bytes + kMiB / 2) / kMiB) + " MiB";
}

struct FreeSpace {
  uint64_t Free = 0;
  uint64_t Reserve = 0;
};

std::optional<FreeSpace> FreeSpaceIn(const std::string& place) {
  struct statvfs fs {};
  if (statvfs(place.c_str(), &fs) != 0) return std::nullopt;
  const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  return FreeSpace{uint64_t{fs.f_bavail} * unit, FreeSpaceReserve(uint64_t{fs.f_blocks} * unit)};
}

}  // namespace

uint64_t FreeSpaceReserve(uint64_t fileSystemBytes) {
  return std::min<uint64_t>(16 * kMiB, fileSystemBytes / 10);
}

struct HistoryStore::Op {
  enum class Kind {
    Host,
    Result,
    ResetStart,
    ResetEnd,
    ResetJudged,
    OutageOpen,
    OutageClose,
    OutageBreak,
    CloseAll
  };
  Kind What = Kind::Result;
  int32_t Host = -1;  // the row; -1 for the link and a degraded stretch
  // ResetJudged: the end of the session judged (its ResetEnded time)
  WallMs Time = 0;
  // Result: round trip or -1; Host: reset enabled; ResetStart, ResetEnd,
  // ResetJudged: the step (0: not told)
  int32_t Value = 0;
  // Host: address; ResetEnd: text; OutageOpen: names, one per line;
  // OutageBreak: the break's text
  std::string Text;
  // Host: display name; ResetEnd: outcome label; ResetJudged: verdict label;
  // OutageOpen, OutageClose: the scope (kHostScope, kLinkScope, kDegradedScope)
  std::string Label;
  // ResetJudged: ms from the session's end to the link's return, -1 when it
  // did not help
  int64_t Amount = 0;

  size_t Bytes() const { return sizeof(Op) + Text.capacity() + Label.capacity(); }
};

// The connection and what runs on it: the writer thread's only.
class HistoryStore::Writer {
 public:
  Writer(std::string directory, int32_t maxSizeMiB)
      : directory_(std::move(directory)),
        path_(HistoryPath(directory_)),
        maxBytes_(uint64_t(std::max(maxSizeMiB, kLeastHistoryMaxSizeMiB)) * kMiB) {}

  // Opens or creates the file. False with error set on failure; retry tells
  // whether it may succeed later (another process holds the file, too little
  // free space).
  bool Open(std::string& error, bool& retry);
  void Close();
  bool IsOpen() const { return db_.Handle() != nullptr; }
  bool Commit(const std::vector<Op>& batch);
  // One bounded slice of folding and pruning; true when nothing is left to do.
  bool Maintain(WallMs now, int32_t retentionDays);
  // Folds and prunes early while the file's data passes its share of the
  // bound (bounded in time).
  void KeepUnderBound();
  // The file at the path is no longer the one open (deleted or replaced).
  bool FileGone() const;
  // Too little free space in the directory: the line that says so, or empty.
  std::string SpaceShortage(bool paused) const;
  // The reason the last Commit failed.
  std::string Failure() const { return "history " + path_ + ": " + failure_; }
  const std::string& Path() const { return path_; }

 private:
  bool Apply(const Op& op);
  bool InTransaction(const std::function<bool()>& work);
  bool FoldResults(WallMs now, bool& done);
  bool FoldMinutes(WallMs now, int32_t retentionDays, bool& done);
  bool Prune(WallMs now, int32_t retentionDays, bool& done);
  std::optional<WallMs> NewestRecorded();
  uint64_t DataBytes();
  uint64_t FileBytes();
  bool FoldOldestResults();
  bool FoldOldestMinutes();
  bool DropOldest();

  std::string directory_;
  std::string path_;
  uint64_t maxBytes_;
  std::string failure_;
  Database db_;
  Statement putHost_, putResult_, startReset_, endReset_, addReset_, judgeReset_, openOutage_,
      closeOutage_, breakOutage_, closeOutages_, closeResets_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The newest row the file held when it was opened, and when that was.
  std::optional<WallMs> newestAtOpen_;
  SteadyClock::time_point openedAt_;
  // The hosts as last committed, written again into a file made anew.
  std::array<Op, kHostCount> hosts_;
  bool hostsLost_ = false;
  bool vacuumed_ = false;
};

bool HistoryStore::Writer::Open(std::string& error, bool& retry) {
  retry = false;
  const auto fail = [&](const std::string& reason) {
    error = "history " + path_ + ": " + reason;
    Close();
    return false;
  };
  const auto busyOr = [&](const std::string& reason) {
    if (db_.ErrorCode() != SQLITE_BUSY) return fail(reason);
    retry = true;
    return fail("in use by another process");
  };
  // SQLite says "unable to open database file" for a directory it cannot
  // write in (the journal lives beside the file); say which it is.
  const std::string place = directory_.empty() ? "." : directory_;
  if (access(place.c_str(), W_OK) != 0) {
    return fail("cannot write in " + place + ": " + std::strerror(errno));
  }
  if (const auto problem = PrepareHistoryFiles(path_, HistoryUse::Write); !problem.empty()) {
    return fail(problem);
  }
  if (const std::string shortage = SpaceShortage(false); !shortage.empty()) {
    retry = true;
    return fail(shortage);
  }
  if (!db_.Open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) return fail(db_.Error());
  if (sqlite3_db_readonly(db_.Handle(), "main") == 1) return fail("the file is read-only");
  // A handful of statements prepared once: the per-connection allocation
  // cache (over 100 KiB) buys nothing here but memory.
  sqlite3_db_config(db_.Handle(), SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
  sqlite3_busy_timeout(db_.Handle(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_.Handle(), 0);
  const auto version = db_.QueryInt("PRAGMA user_version");
  if (!version) return busyOr(db_.Error());
  if (*version > kSchemaVersion) return fail("written by a newer version of the program");
  if (db_.QueryText("PRAGMA journal_mode=WAL") != "wal") return busyOr(db_.Error());
  db_.Exec("PRAGMA synchronous=NORMAL");
  // The size bound: the WAL is checkpointed once it holds an eighth of the
  // bound (at most 4 MiB) and cut back to that after each checkpoint; the
  // pages that folding and pruning free are reused by later inserts, so the
  // file stops growing once its data stays under its share (KeepUnderBound),
  // and no VACUUM is needed in the normal run.
  const uint64_t walBytes = std::min<uint64_t>(4 * kMiB, maxBytes_ / 8);
  const auto pageSize = db_.QueryInt("PRAGMA page_size").value_or(4096);
  db_.Exec(("PRAGMA journal_size_limit=" + std::to_string(walBytes)).c_str());
  db_.Exec(("PRAGMA wal_autocheckpoint=" +
            std::to_string(std::max<int64_t>(16, static_cast<int64_t>(walBytes) / pageSize)))
               .c_str());
  // The writer appends at the end of its tables and folds in small chunks: a
  // small page cache does, and keeps the watchdog's memory flat.
  db_.Exec("PRAGMA cache_size=-64");
  // Taking the write lock at once finds a file another process holds.
  if (!db_.Exec("BEGIN IMMEDIATE")) return busyOr(db_.Error());
  // An outage or a reset session still open was left by a program that did
  // not stop cleanly: nothing was watched after its last result.
  const bool ready =
      db_.Exec(kSchemaSql) && AddMissingColumns(db_) && db_.Exec("PRAGMA user_version=1") &&
      db_.Exec(
          "UPDATE outage SET end_ms = max(start_ms, coalesce((SELECT max(t) FROM result), "
          "start_ms)) WHERE end_ms IS NULL") &&
      db_.Exec(
          "UPDATE reset SET end_ms = max(start_ms, coalesce((SELECT max(t) FROM result), "
          "start_ms)) WHERE end_ms IS NULL") &&
      db_.Exec("COMMIT");
  if (!ready) {
    const int code = db_.ErrorCode();
    const std::string reason = db_.Error();
    db_.Exec("ROLLBACK");
    if (code == SQLITE_BUSY) {
      retry = true;
      return fail("in use by another process");
    }
    return fail(reason);
  }
  sqlite3* h = db_.Handle();
  putHost_ = Statement(h, "INSERT OR REPLACE INTO host(row, address, name, reset) VALUES(?,?,?,?)");
  putResult_ = Statement(h, "INSERT INTO result(t, host, rtt) VALUES(?,?,?)");
  startReset_ = Statement(h, "INSERT INTO reset(start_ms, step) VALUES(?,?)");
  endReset_ = Statement(h,
                        "UPDATE reset SET end_ms = ?1, outcome = ?2, text = ?3, "
                        "step = coalesce(step, ?4) WHERE id = "
                        "(SELECT max(id) FROM reset WHERE end_ms IS NULL)");
  addReset_ = Statement(
      h, "INSERT INTO reset(start_ms, end_ms, outcome, text, step) VALUES(?1,?1,?2,?3,?4)");
  // The session judged is found by its end: a row of an earlier session
  // never takes a verdict that is not its own (the batch of the session's
  // end dropped, say).
  judgeReset_ = Statement(h,
                          "UPDATE reset SET verdict = ?2, recovery_ms = ?3, "
                          "step = coalesce(step, ?4) WHERE id = "
                          "(SELECT max(id) FROM reset WHERE end_ms = ?1 AND outcome = 'ok' "
                          "AND verdict IS NULL)");
  openOutage_ = Statement(h, "INSERT INTO outage(start_ms, scope, host, names) VALUES(?,?,?,?)");
  // The link and a degraded stretch share the row -1 (they may overlap for a
  // moment: hosts that fail fast enough are in a link outage before they
  // count as down); the scope tells them apart.
  closeOutage_ = Statement(
      h, "UPDATE outage SET end_ms = ?1 WHERE end_ms IS NULL AND host = ?2 AND scope = ?3");
  // A trace comes before a session the rule starts (a link outage) or one a
  // lasting degraded stretch starts: kept with whichever is under way.
  breakOutage_ =
      Statement(h, "UPDATE outage SET break_text = ?1 WHERE end_ms IS NULL AND host = -1");
  closeOutages_ = Statement(h, "UPDATE outage SET end_ms = max(start_ms, ?1) WHERE end_ms IS NULL");
  closeResets_ = Statement(h, "UPDATE reset SET end_ms = max(start_ms, ?1) WHERE end_ms IS NULL");
  for (const Statement* s :
       {&putHost_, &putResult_, &startReset_, &endReset_, &addReset_, &judgeReset_, &openOutage_,
        &closeOutage_, &breakOutage_, &closeOutages_, &closeResets_}) {
    if (!s->Valid()) return fail(db_.Error());
  }
  struct stat file {};
  if (stat(path_.c_str(), &file) == 0) {
    device_ = file.st_dev;
    inode_ = file.st_ino;
  }
  newestAtOpen_ = NewestRecorded();
  openedAt_ = SteadyClock::now();
  hostsLost_ = true;  // written with the first batch; a no-op on the file they are in
  vacuumed_ = false;
  return true;
}

void HistoryStore::Writer::Close() {
  for (Statement* s : {&putHost_, &putResult_, &startReset_, &endReset_, &addReset_, &judgeReset_,
                       &openOutage_, &closeOutage_, &breakOutage_, &closeOutages_, &closeResets_}) {
    *s = Statement();
  }
  db_.Close();
}

bool HistoryStore::Writer::FileGone() const {
  struct stat file {};
  if (stat(path_.c_str(), &file) != 0) return errno == ENOENT;
  return file.st_dev != device_ || file.st_ino != inode_;
}

std::string HistoryStore::Writer::SpaceShortage(bool paused) const {
  const std::string place = directory_.empty() ? "." : directory_;
  const auto space = FreeSpaceIn(place);
  if (!space) return {};
  // Once paused, it goes on only with a quarter of the reserve more, so that
  // a disk near the mark is not said again and again.
  const uint64_t mark = space->Reserve + (paused ? space->Reserve / 4 : 0);
  if (space->Free >= mark) return {};
  return "only " + MiBText(space->Free) + " free in " + place + "; the history pauses until " +
         MiBText(mark) + " are free";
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
      return startReset_.Bind(1, op.Time).Bind(2, StepValue(op.Value)).Run();
    case Op::Kind::ResetEnd:
      if (!endReset_.Bind(1, op.Time)
               .Bind(2, op.Label)
               .Bind(3, op.Text)
               .Bind(4, StepValue(op.Value))
               .Run()) {
        return false;
      }
      // An end without its start (the start's batch was dropped) still counts.
      if (sqlite3_changes(db_.Handle()) > 0) return true;
      return addReset_.Bind(1, op.Time)
          .Bind(2, op.Label)
          .Bind(3, op.Text)
          .Bind(4, StepValue(op.Value))
          .Run();
    case Op::Kind::ResetJudged:
      return judgeReset_.Bind(1, op.Time)
          .Bind(2, op.Label)
          .Bind(3, op.Amount < 0 ? std::nullopt : std::optional<int64_t>(op.Amount))
          .Bind(4, StepValue(op.Value))
          .Run();
    case Op::Kind::OutageOpen:
      return openOutage_.Bind(1, op.Time)
          .Bind(2, op.Label)
          .Bind(3, int64_t{op.Host})
          .Bind(4, op.Text)
          .Run();
    case Op::Kind::OutageClose:
      return closeOutage_.Bind(1, op.Time).Bind(2, int64_t{op.Host}).Bind(3, op.Label).Run();
    case Op::Kind::OutageBreak:
      return breakOutage_.Bind(1, op.Text).Run();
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
  const bool ok = InTransaction([&] {
    // A file made anew starts with the hosts as they were last written.
    if (hostsLost_) {
      for (const Op& host : hosts_) {
        if (host.What == Op::Kind::Host && !Apply(host)) return false;
      }
    }
    for (const Op& op : batch) {
      if (!Apply(op)) return false;
    }
    return true;
  });
  if (!ok) return false;
  hostsLost_ = false;
  for (const Op& op : batch) {
    if (op.What == Op::Kind::Host && op.Host >= 0 && op.Host < kHostCount) {
      hosts_[static_cast<size_t>(op.Host)] = op;
    }
  }
  return true;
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
  // now is the pruning moment Maintain chose: never later than the newest
  // row, nor than what this run can have watched since the file was opened.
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

std::optional<WallMs> HistoryStore::Writer::NewestRecorded() {
  // Each from its table's index.
  return db_.QueryInt(
      "SELECT max(coalesce((SELECT max(t) FROM result), -1), "
      "coalesce((SELECT max(m) FROM minute) * 60000, -1), "
      "coalesce((SELECT max(h) FROM hour) * 3600000, -1), "
      "coalesce((SELECT max(start_ms) FROM outage), -1), "
      "coalesce((SELECT max(start_ms) FROM reset), -1)) WHERE 1 "
      "AND (SELECT 1 FROM result UNION ALL SELECT 1 FROM minute UNION ALL SELECT 1 FROM hour "
      "UNION ALL SELECT 1 FROM outage UNION ALL SELECT 1 FROM reset LIMIT 1)");
}

bool HistoryStore::Writer::Maintain(WallMs now, int32_t retentionDays) {
  // A clock far ahead (set wrong at start) must not cost the history: the
  // retention is measured from min(now, the newest row), and what is deleted
  // for good is measured besides from no later than the newest row the file
  // held when it was opened plus the time this run has watched since. A
  // clock far ahead then only folds the real rows into coarser figures
  // early; a history whose newest row is older than the retention (the
  // program was off that long) is pruned at the pace the run watches.
  const WallMs newest = NewestRecorded().value_or(now);
  const WallMs foldNow = std::min(now, newest);
  WallMs pruneNow = foldNow;
  if (newestAtOpen_) {
    const auto watched =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - openedAt_)
            .count();
    pruneNow = std::min(pruneNow, *newestAtOpen_ + watched);
  }
  const auto until = SteadyClock::now() + kMaintenanceSliceTime;
  for (;;) {
    bool done = true;
    // Pruning goes last: what it drops has been folded into the hours first.
    if (!FoldResults(foldNow, done) || !FoldMinutes(foldNow, retentionDays, done) ||
        !Prune(pruneNow, retentionDays, done)) {
      return true;  // a failing file is not retried until the next pass
    }
    if (done) return true;
    if (SteadyClock::now() >= until) return false;
  }
}

uint64_t HistoryStore::Writer::DataBytes() {
  const int64_t pages = db_.QueryInt("PRAGMA page_count").value_or(0);
  const int64_t free = db_.QueryInt("PRAGMA freelist_count").value_or(0);
  const int64_t size = db_.QueryInt("PRAGMA page_size").value_or(4096);
  return static_cast<uint64_t>(std::max<int64_t>(pages - free, 0) * size);
}

uint64_t HistoryStore::Writer::FileBytes() {
  const int64_t pages = db_.QueryInt("PRAGMA page_count").value_or(0);
  const int64_t size = db_.QueryInt("PRAGMA page_size").value_or(4096);
  struct stat wal {};
  const uint64_t walBytes =
      stat((path_ + "-wal").c_str(), &wal) == 0 ? static_cast<uint64_t>(wal.st_size) : 0;
  return static_cast<uint64_t>(pages * size) + walBytes;
}

// The oldest results, a few MiB of them, into minutes (a minute may be folded
// in pieces: the figures add up). False when there are none.
bool HistoryStore::Writer::FoldOldestResults() {
  const int64_t rows = std::max<int64_t>(1000, static_cast<int64_t>(maxBytes_ / 512));
  Statement last(db_.Handle(),
                 "SELECT coalesce((SELECT t FROM result ORDER BY t LIMIT 1 OFFSET ?1),"
                 " (SELECT max(t) FROM result))");
  if (!last.Valid() || !last.Bind(1, rows - 1).Step() || last.IsNull(0)) return false;
  const WallMs end = last.Int(0) + 1;
  last.Reset();
  return InTransaction([&] {
    Statement fold(db_.Handle(), kFoldResultsSql.c_str());
    Statement drop(db_.Handle(), "DELETE FROM result WHERE t < ?1");
    return fold.Valid() && drop.Valid() && fold.Bind(1, end).Run() && drop.Bind(1, end).Run();
  });
}

// The oldest day of minutes into hours. False when there are none.
bool HistoryStore::Writer::FoldOldestMinutes() {
  const auto oldest = db_.QueryInt("SELECT min(m) FROM minute");
  if (!oldest) return false;
  const int64_t end = *oldest - *oldest % 60 + kFoldHoursPerStep * 60;
  return InTransaction([&] {
    Statement fold(db_.Handle(), kFoldMinutesSql.c_str());
    Statement drop(db_.Handle(), "DELETE FROM minute WHERE m < ?1");
    return fold.Valid() && drop.Valid() && fold.Bind(1, end).Run() && drop.Bind(1, end).Run();
  });
}

// The oldest month of hours, then the oldest outages and reset sessions that
// have ended. False when there is nothing left to drop.
bool HistoryStore::Writer::DropOldest() {
  if (const auto oldest = db_.QueryInt("SELECT min(h) FROM hour")) {
    return InTransaction([&] {
      Statement drop(db_.Handle(), "DELETE FROM hour WHERE h < ?1");
      return drop.Valid() && drop.Bind(1, *oldest + 30 * 24).Run();
    });
  }
  bool dropped = false;
  const bool ok = InTransaction([&] {
    Statement outages(db_.Handle(),
                      "DELETE FROM outage WHERE id IN (SELECT id FROM outage WHERE end_ms IS NOT "
                      "NULL ORDER BY start_ms LIMIT 1000)");
    Statement resets(db_.Handle(),
                     "DELETE FROM reset WHERE id IN (SELECT id FROM reset WHERE end_ms IS NOT "
                     "NULL ORDER BY start_ms LIMIT 1000)");
    if (!outages.Valid() || !resets.Valid() || !outages.Run()) return false;
    dropped = sqlite3_changes(db_.Handle()) > 0;
    if (!resets.Run()) return false;
    dropped = dropped || sqlite3_changes(db_.Handle()) > 0;
    return true;
  });
  return ok && dropped;
}

void HistoryStore::Writer::KeepUnderBound() {
  // The data may take half of the bound before raw results are folded early,
  // three quarters before minutes are, seven eighths before the oldest
  // figures and outages go; each step goes on to a sixteenth below its mark.
  // With the WAL (at most an eighth) and a batch, the file stays under the
  // bound: it grows only when no freed page is left to reuse.
  const uint64_t eighth = maxBytes_ / 8;
  const auto until = SteadyClock::now() + kPressureSliceTime;
  const auto step = [&](uint64_t mark, bool (Writer::*relieve)()) {
    if (DataBytes() <= mark) return;
    // Past seven eighths the bound itself is near: the slice does not end
    // the step then, whatever the load (the queue waits instead).
    for (uint64_t data = DataBytes();
         data > mark - eighth / 2 && (SteadyClock::now() < until || data > 7 * eighth);
         data = DataBytes()) {
      if (!(this->*relieve)()) return;
    }
  };
  step(4 * eighth, &Writer::FoldOldestResults);
  step(6 * eighth, &Writer::FoldOldestMinutes);
  step(7 * eighth, &Writer::DropOldest);
  // A file grown beyond the bound before (an older history, a bound made
  // smaller) is rewritten once its data fits.
  const int64_t pages = db_.QueryInt("PRAGMA page_count").value_or(0);
  const int64_t pageSize = db_.QueryInt("PRAGMA page_size").value_or(4096);
  if (!vacuumed_ && static_cast<uint64_t>(pages * pageSize) > maxBytes_ &&
      DataBytes() <= 6 * eighth) {
    vacuumed_ = true;
    db_.Exec("VACUUM");
    db_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // A reader that held the WAL through the checkpoints let it grow: cut it
  // back once it is free.
  struct stat wal {};
  if (stat((path_ + "-wal").c_str(), &wal) == 0 &&
      static_cast<uint64_t>(wal.st_size) > 2 * eighth) {
    db_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
}

// ---- the store --------------------------------------------------------------------

struct HistoryStore::Shared {
  StoreOptions options;
  std::unique_ptr<Writer> writer;

  std::mutex mutex;
  std::condition_variable wake;  // the writer: something to do
  std::condition_variable done;  // Flush: a batch or a pass has finished; Close: the end
  std::vector<Op> queue;
  size_t queuedBytes = 0;
  uint64_t queued = 0;     // ops ever queued
  uint64_t committed = 0;  // ops ever committed or dropped
  bool flushAsked = false;
  bool maintainAsked = false;
  bool stop = false;
  bool waitingToOpen = false;  // the file could not be opened yet: the queue waits
  uint64_t rounds = 0;         // rounds of the writer ended
  bool finished = false;

  void Say(const std::string& line) const {
    if (options.Notice) options.Notice(line);
  }
  void Loop();
};

void HistoryStore::Shared::Loop() {
  const auto interval = std::chrono::milliseconds(options.BatchIntervalMs);
  const auto maintenanceInterval = std::chrono::milliseconds(options.MaintenanceIntervalMs);
  auto nextMaintenance = SteadyClock::now();
  auto retryDelay = std::chrono::duration_cast<SteadyClock::duration>(kFirstRetry);
  auto nextOpen = SteadyClock::now() + retryDelay;
  // Said once each: the history stopped being written, and written again.
  enum class Stop { None, Open, Space, Write };
  Stop stopped = writer->IsOpen() ? Stop::None : Stop::Open;
  const auto stopFor = [&](Stop why, const std::string& line) {
    if (stopped == Stop::None) Say(line);
    if (stopped == Stop::None || why != Stop::Write) stopped = why;
  };
  const auto goOn = [&] {
    if (stopped != Stop::None) Say("history " + writer->Path() + ": writing again");
    stopped = Stop::None;
  };
  std::unique_lock lock(mutex);
  for (;;) {
    // A pass that ran out of its slice goes on soon, between batches.
    auto wait = maintainAsked ? std::chrono::milliseconds(20) : interval;
    if (!writer->IsOpen()) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::max(nextOpen - SteadyClock::now(), SteadyClock::duration{})));
    }
    wake.wait_for(lock, wait, [&] { return stop || flushAsked; });
    flushAsked = false;
    const bool stopping = stop;
    lock.unlock();

    if (!writer->IsOpen() && !stopping && SteadyClock::now() >= nextOpen) {
      std::string error;
      bool retry = false;
      if (writer->Open(error, retry)) {
        retryDelay = kFirstRetry;
        lock.lock();
        maintainAsked = true;
        lock.unlock();
      } else {
        retryDelay = std::min(retryDelay * 2, std::chrono::duration_cast<SteadyClock::duration>(
                                                  std::chrono::duration<int64_t>(kLastRetry)));
        nextOpen = SteadyClock::now() + retryDelay;
        stopFor(Stop::Open, error + "; trying again later");
      }
    }

    lock.lock();
    waitingToOpen = !writer->IsOpen() && !stopping;
    std::vector<Op> batch;
    // While the file cannot be opened the queue waits for it (bounded by
    // kMostQueuedBytes, like any queue); at the end it is dropped.
    if (!waitingToOpen) {
      batch.swap(queue);
      queuedBytes = 0;
    }
    const uint64_t upTo = waitingToOpen ? committed : queued;
    if (SteadyClock::now() >= nextMaintenance) maintainAsked = true;
    const bool maintain = maintainAsked && !stopping && writer->IsOpen();
    lock.unlock();

    bool maintained = !writer->IsOpen();
    if (writer->IsOpen()) {
      // A file deleted (or replaced) while open: writing on would go into a
      // file nobody can open again.
      if (writer->FileGone()) {
        writer->Close();
        std::string error;
        bool retry = false;
        if (writer->Open(error, retry)) {
          Say("history " + writer->Path() + ": the file was deleted; a new one is started");
        } else {
          nextOpen = SteadyClock::now() + retryDelay;
          stopFor(Stop::Open, error + "; trying again later");
        }
      }
    }
    if (writer->IsOpen()) {
      const std::string shortage = writer->SpaceShortage(stopped == Stop::Space);
      if (!shortage.empty()) {
        stopFor(Stop::Space, "history " + writer->Path() + ": " + shortage);
        maintained = true;  // nothing is written, folding and pruning neither
      } else {
        if (!batch.empty()) {
          if (writer->Commit(batch)) {
            goOn();
          } else {
            stopFor(Stop::Write, writer->Failure() + "; the history misses what cannot be written");
          }
        } else if (stopped == Stop::Open || stopped == Stop::Space) {
          goOn();  // opened, or room again: a write that failed waits for one that succeeds
        }
        if (!stopping) writer->KeepUnderBound();
        if (maintain) maintained = writer->Maintain(options.Clock(), options.RetentionDays);
      }
    }

    lock.lock();
    committed = upTo;
    if (maintained || stopping) {
      maintainAsked = false;
      nextMaintenance = SteadyClock::now() + maintenanceInterval;
    }
    ++rounds;
    if (stopping) {
      writer->Close();
      finished = true;
      done.notify_all();
      return;
    }
    done.notify_all();
  }
}

HistoryStore::HistoryStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  tracker_.AddListener([this](const OutageChange& change) { OnOutageChange(change); });
  shared_->maintainAsked = true;  // a pass right after opening
  thread_ = std::thread([shared = shared_] { shared->Loop(); });
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& directory,
                                                 int32_t retentionDays, std::string& error) {
  StoreOptions options;
  options.RetentionDays = retentionDays;
  return Open(directory, options, error);
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& directory,
                                                 const StoreOptions& options, std::string& error) {
  auto shared = std::make_shared<Shared>();
  shared->options = options;
  StoreOptions& o = shared->options;
  o.RetentionDays = std::max(o.RetentionDays, kLeastHistoryRetentionDays);
  o.MaxSizeMiB = std::max(o.MaxSizeMiB, kLeastHistoryMaxSizeMiB);
  o.BatchIntervalMs = std::max(o.BatchIntervalMs, 1);
  o.MaintenanceIntervalMs = std::max(o.MaintenanceIntervalMs, 1);
  o.CloseWaitMs = std::max(o.CloseWaitMs, 0);
  if (!o.Clock) o.Clock = SystemNow;
  shared->writer = std::make_unique<Writer>(directory, o.MaxSizeMiB);
  bool retry = false;
  if (!shared->writer->Open(error, retry)) {
    if (!retry) return nullptr;
    // Held by another process or short of space for now: the writer tries
    // again, and the store queues meanwhile.
    shared->Say(error + "; trying again later");
  }
  error.clear();
  return std::unique_ptr<HistoryStore>(new HistoryStore(std::move(shared)));
}

HistoryStore::~HistoryStore() {
  Close();
}

bool HistoryStore::Close() {
  if (closed_) return !abandoned_;
  closed_ = true;
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto deadline =
      std::max(stoppingAt_.value_or(now) + std::chrono::milliseconds(shared_->options.CloseWaitMs),
               now + kLeastCloseWait);
  std::unique_lock lock(shared_->mutex);
  shared_->stop = true;
  shared_->wake.notify_all();
  const bool ended = shared_->done.wait_until(lock, deadline, [&] { return shared_->finished; });
  lock.unlock();
  if (ended) {
    thread_.join();
    return true;
  }
  // Still inside a write (a disk that hangs): the thread keeps what it uses
  // (shared_) and ends on its own, if ever; what it has not committed is lost.
  thread_.detach();
  abandoned_ = true;
  return false;
}

void HistoryStore::Enqueue(Op op) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stop) return;  // closed: nothing is written any more
    if (shared_->queuedBytes + op.Bytes() <= kMostQueuedBytes) {
      shared_->queuedBytes += op.Bytes();
      shared_->queue.push_back(std::move(op));
      ++shared_->queued;
      if (shared_->queue.size() % kEarlyCommitQueued == 0) {
        shared_->flushAsked = true;
        shared_->wake.notify_all();
      }
      return;
    }
  }
  if (!overflowTold_) {
    shared_->Say("history " + shared_->writer->Path() +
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

void HistoryStore::BreakLocated(WallMs time, const BreakLocation& where) {
  Enqueue({Op::Kind::OutageBreak, -1, time, 0, BreakText(where), {}});
}

void HistoryStore::ResetPlanned(WallMs time, const ResetPlan& plan) {
  (void)time;
  plannedStep_ = plan.Step;
}

void HistoryStore::ResetStarted(WallMs time) {
  sessionStep_ = plannedStep_;
  plannedStep_ = 0;
  Enqueue({Op::Kind::ResetStart, -1, time, sessionStep_, {}, {}});
}

void HistoryStore::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  // An end without a start told (the store opened while a session ran)
  // takes the step planned for it, if any.
  const int32_t step = sessionStep_ > 0 ? sessionStep_ : plannedStep_;
  sessionStep_ = 0;
  plannedStep_ = 0;
  if (outcome == ResetOutcome::Ok) lastOkEnd_ = time;
  Enqueue({Op::Kind::ResetEnd, -1, time, step, text, ResetOutcomeLabel(outcome)});
}

void HistoryStore::ResetJudged(WallMs time, const ResetJudgement& judgement) {
  (void)time;
  // Only a "Reset OK" is judged, and the one judged is the last that ended.
  if (!lastOkEnd_) return;
  const bool helped = judgement.Verdict == RecoveryVerdict::Helped;
  Op op{Op::Kind::ResetJudged, -1, *lastOkEnd_,
        judgement.Step,        {}, RecoveryVerdictLabel(judgement.Verdict)};
  op.Amount = helped ? std::max<int64_t>(judgement.RecoveryMs, 0) : -1;
  lastOkEnd_.reset();
  Enqueue(std::move(op));
}

void HistoryStore::Stopping(WallMs time) {
  if (!stoppingAt_) stoppingAt_ = std::chrono::steady_clock::now();
  Enqueue({Op::Kind::CloseAll, -1, time, 0, {}, {}});
  {
    std::lock_guard lock(shared_->mutex);
    shared_->flushAsked = true;
  }
  shared_->wake.notify_all();
}

void HistoryStore::DegradedChanged(WallMs time, const DegradedState& state) {
  // A stretch still open when another begins (a start told twice) ends where
  // the new one is told.
  if (degradedOpen_) Enqueue({Op::Kind::OutageClose, -1, time, 0, {}, kDegradedScope});
  degradedOpen_ = state.Degraded;
  if (state.Degraded) {
    Enqueue({Op::Kind::OutageOpen, -1, state.Since, 0, Names(state.Hosts), kDegradedScope});
  }
}

std::string HistoryStore::Names(const std::vector<int32_t>& rows) const {
  std::string names;
  for (const int32_t host : rows) {
    if (host < 0 || host >= kHostCount) continue;
    if (!names.empty()) names += '\n';
    names += hosts_[static_cast<size_t>(host)].DisplayName;
  }
  return names;
}

void HistoryStore::OnOutageChange(const OutageChange& change) {
  const bool link =
      change.What == OutageChange::Kind::LinkDown || change.What == OutageChange::Kind::LinkUp;
  const int32_t row = link ? -1 : change.Host;
  const char* scope = link ? kLinkScope : kHostScope;
  if (change.What == OutageChange::Kind::HostUp || change.What == OutageChange::Kind::LinkUp) {
    Enqueue({Op::Kind::OutageClose, row, change.End, 0, {}, scope});
    return;
  }
  Enqueue({Op::Kind::OutageOpen, row, change.Start, 0, Names(change.Hosts), scope});
}

void HistoryStore::Maintain() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->maintainAsked = true;
    shared_->flushAsked = true;
  }
  shared_->wake.notify_all();
}

void HistoryStore::Flush() {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  const uint64_t target = s.queued;
  const uint64_t round = s.rounds;
  s.flushAsked = true;
  s.wake.notify_all();
  s.done.wait(lock, [&] {
    return s.finished ||
           ((s.committed >= target || (s.waitingToOpen && s.rounds > round)) && !s.maintainAsked);
  });
}

}  // namespace pingard::history
