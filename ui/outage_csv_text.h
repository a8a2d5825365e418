// The outage list as a CSV file for a spreadsheet set up for Czech (Excel
// reads a semicolon-separated file with a byte order mark as UTF-8).
#pragma once

#include <QTimeZone>
#include <string>
#include <vector>

#include "core/history_model.h"

namespace pingard {

// The whole file: the UTF-8 byte order mark, a heading line, then one line
// per record, every line ended by CR LF. A field that holds the separator, a
// quote, CR or LF is quoted, its quotes doubled. Times are local to zone
// ("2026-03-05 14:03:07", which a spreadsheet reads as a date in any
// language), the length in whole seconds; a record still open has neither an
// end nor a length. Names are taken as UTF-8.
std::string OutagesCsvFile(const std::vector<OutageRecord>& records, char separator,
                           const QTimeZone& zone);

}  // namespace pingard
