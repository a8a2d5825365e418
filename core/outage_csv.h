// Outages as CSV (RFC 4180 quoting), for the console (',') and the window's
// export (';', which also puts a UTF-8 byte order mark in front).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/history_model.h"

namespace pingard {

// The header line without its line end:
// start,end,duration_s,scope,hosts,resets,last_reset (with the separator).
std::string OutageCsvHeader(char separator);

// A moment as local time with the zone's offset, to the second:
// 2026-12-16T04:26:28+01:00.
std::string LocalIsoTime(WallMs time);

// One field, quoted when it holds the separator, a quote or a line break.
std::string CsvField(std::string_view text, char separator);

// One outage's line without its line end. start and end are local times to
// the second; end is empty while the outage lasts. duration_s is the
// difference of the two times as written (whole seconds), and for an outage
// still under way the seconds from its start up to now. hosts are the display
// names joined by '|', each with a '|' or '\' of its own escaped by a '\'.
// The text fields (the names, last_reset) are UTF-8 as the window shows them
// (bytes that are not UTF-8 read as Windows-1250), and one that begins with
// '=', '+', '-', '@', a tab or a carriage return gets a leading apostrophe so
// that a spreadsheet never takes it for a formula (each name on its own);
// times and numbers are written as they are.
std::string OutageCsvLine(const OutageRecord& outage, char separator, WallMs now);

// The header and one line per outage, each ended by lineEnd.
std::string OutageCsv(const std::vector<OutageRecord>& outages, char separator, WallMs now,
                      std::string_view lineEnd = "\n");

}  // namespace pingard
