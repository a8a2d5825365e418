// history.db: what it holds, and why it stays small.
//
// Tables (times are ms since 1970 UTC, round trips whole ms):
//   host     the four rows as last configured (address, display name, reset)
//   result   every probe result of the last two days: time, host row, round
//            trip (NULL: lost)
//   minute   per host and minute (minute = time / 60000): probes, lost, the
//            answered round trips' min, sum and max; kept 30 days
//   hour     the same per hour (hour = time / 3600000); kept RetentionDays
//   reset    reset sessions: start, end (NULL while it runs), outcome label
//            and the text watchdog.log has for it, the step of the ladder
//            that ran (NULL: not told), and for a "Reset OK" whether it
//            helped ('helped', 'not_helped'; NULL until judged) and, when it
//            did, the ms from its end to the link's return
//   outage   host and link outages and degraded stretches: start, end (NULL
//            while it lasts), scope ('host', 'link' or 'degraded'), host row
//            (-1 for the link and a degraded stretch), the display names
//            involved at its start (one per line; a degraded stretch: the
//            degraded hosts), and for the link or a degraded stretch where the
//            last trace during it found the break (BreakText)
//
// The columns reset.step, verdict, recovery_ms and outage.break_text came
// later: a file made before them gets them at open (kAddedColumns), keeping
// every row. A program that does not know them goes on writing the file
// without them, so the version stays 1.
// The scope 'degraded' came later too: it needs no column, and a program that
// does not know it reads such a row (host -1) as a link outage.
//
// Size with four hosts probed every 2 s (2 results a second): 345,600 rows in
// result (about 15 bytes each, plus about 12 for the time index: ~10 MB),
// 172,800 in minute (about 30 bytes: ~6 MB), 70,176 hourly rows for the
// default 731 days (~2.5 MB); with page slack the file stays near 25 MB,
// well under 64 MiB, and the WAL is truncated to 4 MiB after checkpoints.
// Deleted pages are reused, so the file stops growing once the windows fill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/monitor_events.h"
#include "history/sqlite_db.h"

namespace pingard::history {

inline constexpr const char* kFileName = "history.db";
inline constexpr int32_t kSchemaVersion = 1;

inline constexpr WallMs kMinuteMs = 60'000;
inline constexpr WallMs kHourMs = 3'600'000;
inline constexpr WallMs kDayMs = 24 * kHourMs;
inline constexpr WallMs kRawKeptMs = 2 * kDayMs;
inline constexpr WallMs kMinutesKeptMs = 30 * kDayMs;

// directory + "/history.db" (no doubled slash).
std::string HistoryPath(const std::string& directory);

// Creates what is missing (inside the caller's transaction).
extern const char* const kSchemaSql;

// A column added to a table after the table was first made.
struct AddedColumn {
  const char* Table;
  const char* Name;
  const char* Type;
};
inline constexpr AddedColumn kAddedColumns[] = {
    {"reset", "step", "INTEGER"},
    {"reset", "verdict", "TEXT"},
    {"reset", "recovery_ms", "INTEGER"},
    {"outage", "break_text", "TEXT"},
};

// Whether the file's table has the column; nothing when that cannot be read.
std::optional<bool> HasColumn(Database& db, const AddedColumn& column);
// Adds the columns of kAddedColumns a file made before them lacks (inside
// the caller's transaction, after kSchemaSql). False when that fails.
bool AddMissingColumns(Database& db);

}  // namespace pingard::history
