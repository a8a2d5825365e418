// Outages as CSV (RFC 4180 quoting), for the console (--outages, the form
// below) and the history window's export (a form of its own for a
// spreadsheet: Czech headings, ';', CR LF, a UTF-8 byte order mark).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/history_model.h"

namespace pingard {

// A column a form adds after the seven every form has.
struct OutageCsvExtra {
  enum class Field {
    LastStep,     // the ladder step of the last reset; empty when none or not known
    LastVerdict,  // whether it helped, in the form's words; empty when not judged
    BreakText,    // where the last trace during the link outage found the break
  };
  Field What = Field::LastVerdict;
  std::string_view Heading;
};

// How a list of outages is written: the same seven columns, fields and
// quoting in every form, then the form's own; the headings, the words for
// the scope and the verdict, the form of a moment, the separator and the
// line end are the form's.
struct OutageCsvForm {
  char Separator = ',';
  // start, end, duration in seconds, scope, hosts, resets, last reset's outcome
  std::array<std::string_view, 7> Headings;
  std::string_view LinkScope;
  std::string_view HostScope;
  std::string_view DegradedScope;
  std::string (*Moment)(WallMs time) = nullptr;
  std::string_view LineEnd = "\n";
  bool ByteOrderMark = false;               // UTF-8's, in front of the header
  std::vector<OutageCsvExtra> Extras = {};  // after the seven, in this order
  std::string_view Helped = {};             // the words of LastVerdict
  std::string_view NotHelped = {};
};

// --outages: start,end,duration_s,scope,hosts,resets,last_reset,last_verdict
// with link/host/degraded, helped/not_helped, local times with their offset,
// ',' and LF.
const OutageCsvForm& ConsoleOutageCsv();

// The header line without its line end.
std::string OutageCsvHeader(const OutageCsvForm& form);

// A moment as local time with the zone's offset, to the second:
// 2026-12-16T04:26:28+01:00.
std::string LocalIsoTime(WallMs time);
// A moment as local time to the second without the offset, the form a
// spreadsheet reads as a date and time: 2026-12-16 04:26:28.
std::string LocalSpreadsheetTime(WallMs time);

// One field, quoted when it holds the separator, a quote or a line break.
std::string CsvField(std::string_view text, char separator);

// One outage's line without its line end. start and end are local times to
// the second in the form's way; end is empty while the outage lasts. duration_s is the
// difference of the two times as written (whole seconds), and for an outage
// still under way the seconds from its start up to now. hosts are the display
// names joined by '|', each with a '|' or '\' of its own escaped by a '\'.
// The text fields (the names, last_reset) are UTF-8 as the window shows them
// (bytes that are not UTF-8 read as Windows-1250), and one that begins with
// '=', '+', '-', '@', a tab or a carriage return gets a leading apostrophe so
// that a spreadsheet never takes it for a formula (each name on its own,
// and the break's text); times and numbers are written as they are.
std::string OutageCsvLine(const OutageRecord& outage, const OutageCsvForm& form, WallMs now);

// The byte order mark if the form has one, the header and one line per
// outage, each ended by the form's line end.
std::string OutageCsv(const std::vector<OutageRecord>& outages, const OutageCsvForm& form,
                      WallMs now);

}  // namespace pingard
