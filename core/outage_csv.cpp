#include "core/outage_csv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/local_time.h"

namespace pingard {
namespace {

// Whole seconds, rounded down also before 1970.
std::time_t Seconds(WallMs time) {
  return static_cast<std::time_t>(time >= 0 ? time / 1000 : -((-time + 999) / 1000));
}

}  // namespace

std::string OutageCsvHeader(char separator) {
  std::string line;
  for (const char* name :
       {"start", "end", "duration_s", "scope", "hosts", "resets", "last_reset"}) {
    if (!line.empty()) line += separator;
    line += name;
  }
  return line;
}

std::string LocalIsoTime(WallMs time) {
  const std::time_t seconds = Seconds(time);
  std::tm local{};
  LocalTime(seconds, local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = UtcOffsetSeconds(seconds, local);
  // Offsets stay within a day; the bound keeps the text's length known.
  const int minutes = static_cast<int>(std::labs(offset) / 60 % (24 * 60));
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(text) + zone;
}

std::string CsvField(std::string_view text, char separator) {
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string OutageCsvLine(const OutageRecord& outage, char separator, WallMs now) {
  std::string hosts;
  for (const std::string& name : outage.Hosts) {
    if (!hosts.empty()) hosts += '|';
    hosts += name;
  }
  const WallMs end = outage.End ? *outage.End : now;
  const long long duration =
      std::max<long long>(0, static_cast<long long>(Seconds(end) - Seconds(outage.Start)));
  const std::string fields[] = {
      LocalIsoTime(outage.Start),
      outage.End ? LocalIsoTime(*outage.End) : std::string(),
      std::to_string(duration),
      outage.Link ? "link" : "host",
      hosts,
      std::to_string(outage.Resets),
      outage.LastReset,
  };
  std::string line;
  for (const std::string& field : fields) {
    if (&field != fields) line += separator;
    line += CsvField(field, separator);
  }
  return line;
}

std::string OutageCsv(const std::vector<OutageRecord>& outages, char separator, WallMs now,
                      std::string_view lineEnd) {
  std::string csv = OutageCsvHeader(separator);
  csv += lineEnd;
  for (const OutageRecord& outage : outages) {
    csv += OutageCsvLine(outage, separator, now);
    csv += lineEnd;
  }
  return csv;
}

}  // namespace pingard
