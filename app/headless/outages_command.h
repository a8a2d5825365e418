// pingard-headless --outages [--since YYYY-MM-DD]: the outages of the
// working directory's history.db as CSV, without starting the watchdog.
#pragma once

#include <optional>
#include <string>

#include "core/monitor_events.h"

namespace pingard {

// Local midnight at the start of a day written YYYY-MM-DD; nothing when the
// text is not such a date.
std::optional<WallMs> LocalDayStart(const std::string& text);

// Prints the CSV (header line only when there is no history.db) and returns
// the exit status: 0, or 1 with a line on standard error when the file
// cannot be read.
int PrintOutages(WallMs since);

}  // namespace pingard
