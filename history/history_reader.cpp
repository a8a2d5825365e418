#include "history/history_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "history/history_files.h"
#include "history/schema.h"

namespace pingard::history {
namespace {

// One bucket's figures while they are summed.
struct Figures {
  int64_t Probes = 0;
  int64_t Lost = 0;
  int64_t SumMs = 0;
  std::optional<int64_t> MinMs;
  std::optional<int64_t> MaxMs;
};

// path as a file: URI (the characters a URI gives a meaning escaped).
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    // Unescaped, '?' would start the URI's query and '%' an escape: "a?b" becomes "a%3Fb".
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri;
}

// The outages since ?1 with the reset sessions of each: their count, and the
// last one (found once, by its id) for its text, step and verdict. A file
// without the columns added later reads them as NULL.
std::string OutagesQuery(bool withAddedColumns) {
  // The scope as a number: 0 a host, 1 the link, 2 a degraded stretch (a row
  // -1 of another scope is the link's, as before there were stretches).
  return std::string(
             "SELECT o.start_ms, o.end_ms, CASE WHEN o.scope = 'degraded' THEN 2 "
             "WHEN o.host < 0 THEN 1 ELSE 0 END, o.names, o.resets, l.text, ") +
         (withAddedColumns ? "l.step, l.verdict, o.break_text" : "NULL, NULL, NULL") + R"sql(
    FROM (SELECT o.*,
        (SELECT count(*) FROM reset r
           WHERE r.start_ms >= o.start_ms
             AND r.start_ms < coalesce(o.end_ms, 9223372036854775807)) AS resets,
        (SELECT r.id FROM reset r
           WHERE r.start_ms >= o.start_ms
             AND r.start_ms < coalesce(o.end_ms, 9223372036854775807)
           ORDER BY r.start_ms DESC, r.id DESC LIMIT 1) AS last
      FROM outage o
      WHERE o.start_ms >= ?1 OR o.end_ms IS NULL OR o.end_ms > ?1) o
    LEFT JOIN reset l ON l.id = o.last
    ORDER BY o.start_ms DESC, o.host < 0 DESC, o.scope = 'degraded', o.host, o.id DESC)sql";
}

// Rounds up for a positive divisor, where plain division goes towards zero: 90000 / 60000 gives 2,
// -90000 / 60000 gives -1.
WallMs CeilDiv(WallMs value, WallMs divisor) {
  return value >= 0 ? (value + divisor - 1) / divisor : -(-value / divisor);
}

}  // namespace

std::unique_ptr<HistoryReader> HistoryReader::Open(const std::string& directory,
                                                   std::string& error) {
  const std::string named = HistoryPath(directory);
  std::unique_ptr<HistoryReader> reader(new HistoryReader);
  const auto fail = [&](const std::string& reason) {
    error = "history " + named + ": " + reason;
    return nullptr;
  };
  // A FIFO, a device or another user's file or link is refused before SQLite
  // opens anything; path is then a name without links.
  std::string path = named;
  if (const std::string problem = PrepareHistoryFiles(path, HistoryUse::Read); !problem.empty()) {
    return fail(problem);
  }
  struct stat info {};
  constexpr const char* kTables =
      "SELECT count(*) FROM sqlite_schema WHERE name IN ('outage', 'reset', 'result', 'minute', "
      "'hour')";
  if (!reader->db_.Open(path, SQLITE_OPEN_READONLY)) return fail(reader->db_.Error());
  sqlite3_busy_timeout(reader->db_.Handle(), 1000);
  auto tables = reader->db_.QueryInt(kTables);
  // A WAL file needs its shared-memory file, which a reader that may not
  // write in the directory cannot create. Without a -wal file no writer is
  // at work and everything is in the file itself: it can be read as it is.
  if (!tables &&
      (reader->db_.ErrorCode() == SQLITE_READONLY || reader->db_.ErrorCode() == SQLITE_CANTOPEN) &&
      stat((path + "-wal").c_str(), &info) != 0) {
    if (!reader->db_.Open(FileUri(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)) {
      return fail(reader->db_.Error());
    }
    tables = reader->db_.QueryInt(kTables);
  }
  if (!tables) return fail(reader->db_.Error());
  if (*tables != 5) return fail("not a history");
  // A file of an older program, not opened by a watchdog since: the columns
  // added later read as NULL.
  for (const AddedColumn& column : kAddedColumns) {
    const auto has = HasColumn(reader->db_, column);
    if (!has) return fail(reader->db_.Error());
    if (!*has) reader->withoutAddedColumns_ = true;
  }
  reader->named_ = named;
  error.clear();
  return reader;
}

std::vector<OutageRecord> HistoryReader::Outages(WallMs since) const {
  static const std::string kQuery = OutagesQuery(true);
  static const std::string kOlderQuery = OutagesQuery(false);
  std::vector<OutageRecord> outages;
  Statement query(db_.Handle(), (withoutAddedColumns_ ? kOlderQuery : kQuery).c_str());
  if (!query.Valid()) throw std::runtime_error("history " + named_ + ": " + db_.Error());
  query.Bind(1, since);
  while (query.Step()) {
    OutageRecord outage;
    outage.Start = query.Int(0);
    if (!query.IsNull(1)) outage.End = query.Int(1);
    outage.Link = query.Int(2) == 1;
    outage.Degraded = query.Int(2) == 2;
    const std::string names = query.Text(3);
    for (size_t begin = 0; begin <= names.size() && !names.empty();) {
      const size_t end = std::min(names.find('\n', begin), names.size());
      outage.Hosts.push_back(names.substr(begin, end - begin));
      begin = end + 1;
    }
    outage.Resets = static_cast<int32_t>(query.Int(4));
    outage.LastReset = query.Text(5);
    if (!query.IsNull(6)) outage.LastStep = static_cast<int32_t>(query.Int(6));
    const std::string verdict = query.Text(7);
    if (verdict == RecoveryVerdictLabel(RecoveryVerdict::Helped)) {
      outage.LastVerdict = RecoveryVerdict::Helped;
    } else if (verdict == RecoveryVerdictLabel(RecoveryVerdict::NotHelped)) {
      outage.LastVerdict = RecoveryVerdict::NotHelped;
    }
    outage.BreakText = query.Text(8);
    outages.push_back(std::move(outage));
  }
  // A page that cannot be read (a damaged file) ends the steps early: the
  // list is then not the history's, and is not given as if it were.
  if (query.Failed()) throw std::runtime_error("history " + named_ + ": " + db_.Error());
  return outages;
}

std::optional<int64_t> HistoryReader::Revision() const {
  return db_.QueryInt("PRAGMA data_version");
}

std::vector<LatencyBucket> HistoryReader::Latency(int32_t host, WallMs from, WallMs to,
                                                  WallMs bucketMs) const {
  std::vector<LatencyBucket> buckets;
  if (bucketMs <= 0 || to <= from) return buckets;
  std::map<int64_t, Figures> figures;  // by bucket number from `from`
  // The three queries must share parameter numbers and column order: bucket, probes, lost,
  // minimum, sum, maximum.
  const auto add = [&](const char* sql, WallMs unitMs) {
    Statement query(db_.Handle(), sql);
    if (!query.Valid()) return;
    // Rows of unitMs count when their start lies in [from, to).
    query.Bind(1, int64_t{host})
        .Bind(2, CeilDiv(from, unitMs))
        .Bind(3, CeilDiv(to, unitMs))
        .Bind(4, from)
        .Bind(5, bucketMs);
    while (query.Step()) {
      Figures& f = figures[query.Int(0)];
      f.Probes += query.Int(1);
      f.Lost += query.Int(2);
      f.SumMs += query.Int(4);
      if (!query.IsNull(3)) f.MinMs = std::min(f.MinMs.value_or(query.Int(3)), query.Int(3));
      if (!query.IsNull(5)) f.MaxMs = std::max(f.MaxMs.value_or(query.Int(5)), query.Int(5));
    }
  };
  // A NULL rtt is a lost probe: count(rtt) skips it, and a sum over nothing but NULLs needs
  // coalesce to be 0.
  add(R"sql(SELECT (t - ?4) / ?5, count(*), count(*) - count(rtt), min(rtt),
              coalesce(sum(rtt), 0), max(rtt)
            FROM result WHERE host = ?1 AND t >= ?2 AND t < ?3 GROUP BY 1)sql",
      1);
  // A row goes whole into the bucket its minute starts in. With from = 90000 and bucketMs = 60000,
  // minute 1 (60000) is left out and minute 2 (120000) lands in bucket 0.
  add(R"sql(SELECT (m * 60000 - ?4) / ?5, sum(probes), sum(lost), min(min_ms), sum(sum_ms),
              max(max_ms)
            FROM minute WHERE host = ?1 AND m >= ?2 AND m < ?3 GROUP BY 1)sql",
      kMinuteMs);
  add(R"sql(SELECT (h * 3600000 - ?4) / ?5, sum(probes), sum(lost), min(min_ms), sum(sum_ms),
              max(max_ms)
            FROM hour WHERE host = ?1 AND h >= ?2 AND h < ?3 GROUP BY 1)sql",
      kHourMs);
  for (const auto& [index, f] : figures) {
    LatencyBucket bucket;
    bucket.Start = from + index * bucketMs;
    bucket.Probes = f.Probes;
    bucket.Lost = f.Lost;
    const int64_t answered = f.Probes - f.Lost;
    // The mean weighs answered probes alike: 30 ms over 3 answers and 50 ms over 1 give 80 / 4 =
    // 20. Without an answer there is nothing to divide by.
    if (answered > 0) {
      bucket.MinMs = static_cast<double>(f.MinMs.value_or(0));
      bucket.MaxMs = static_cast<double>(f.MaxMs.value_or(0));
      bucket.MeanMs = static_cast<double>(f.SumMs) / static_cast<double>(answered);
    }
    buckets.push_back(bucket);
  }
  return buckets;
}

}  // namespace pingard::history
