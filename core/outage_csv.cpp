#include "core/outage_csv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/legacy_text.h"
#include "platform/local_time.h"

namespace pingard {
namespace {

// Whole seconds, rounded down also before 1970.
std::time_t Seconds(WallMs time) {
  return static_cast<std::time_t>(time >= 0 ? time / 1000 : -((-time + 999) / 1000));
}

// A text a spreadsheet would take for a formula (= + - @, and the tab and
// carriage return some of them skip first) starts with an apostrophe, which
// makes it plain text there.
std::string Neutralised(std::string text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    text.insert(text.begin(), '\'');
  }
  return text;
}

// A display name as it is shown (Windows-1250 bytes decoded) with the
// separator of the hosts field and the escape character escaped.
std::string HostName(std::string_view bytes) {
  std::string escaped;
  for (const char c : DisplayTextUtf8(bytes)) {
    if (c == '|' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return Neutralised(std::move(escaped));
}

}  // namespace

const OutageCsvForm& ConsoleOutageCsv() {
  static const OutageCsvForm form{
      ',',
      {"start", "end", "duration_s", "scope", "hosts", "resets", "last_reset"},
      "link",
      "host",
      "degraded",
      &LocalIsoTime,
      "\n",
      false,
      {{OutageCsvExtra::Field::LastVerdict, "last_verdict"}},
      RecoveryVerdictLabel(RecoveryVerdict::Helped),
      RecoveryVerdictLabel(RecoveryVerdict::NotHelped)};
  return form;
}

std::string OutageCsvHeader(const OutageCsvForm& form) {
  std::string line;
  bool first = true;
  const auto add = [&](std::string_view heading) {
    if (!first) line += form.Separator;
    first = false;
    line += CsvField(heading, form.Separator);
  };
  for (const std::string_view heading : form.Headings) add(heading);
  for (const OutageCsvExtra& extra : form.Extras) add(extra.Heading);
  return line;
}

std::string LocalSpreadsheetTime(WallMs time) {
  std::tm local{};
  LocalTime(Seconds(time), local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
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

std::string OutageCsvLine(const OutageRecord& outage, const OutageCsvForm& form, WallMs now) {
  std::string hosts;
  for (size_t n = 0; n < outage.Hosts.size(); ++n) {
    if (n != 0) hosts += '|';
    hosts += HostName(outage.Hosts[n]);
  }
  const WallMs end = outage.End ? *outage.End : now;
  const long long duration =
      std::max<long long>(0, static_cast<long long>(Seconds(end) - Seconds(outage.Start)));
  std::vector<std::string> fields = {
      form.Moment(outage.Start),
      outage.End ? form.Moment(*outage.End) : std::string(),
      std::to_string(duration),
      std::string(outage.Degraded ? form.DegradedScope
                  : outage.Link   ? form.LinkScope
                                  : form.HostScope),
      hosts,
      std::to_string(outage.Resets),
      Neutralised(DisplayTextUtf8(outage.LastReset)),
  };
  for (const OutageCsvExtra& extra : form.Extras) {
    switch (extra.What) {
      case OutageCsvExtra::Field::LastStep:
        fields.push_back(outage.LastStep > 0 ? std::to_string(outage.LastStep) : std::string());
        break;
      case OutageCsvExtra::Field::LastVerdict:
        fields.push_back(!outage.LastVerdict ? std::string()
                         : *outage.LastVerdict == RecoveryVerdict::Helped
                             ? std::string(form.Helped)
                             : std::string(form.NotHelped));
        break;
      case OutageCsvExtra::Field::BreakText:
        fields.push_back(Neutralised(DisplayTextUtf8(outage.BreakText)));
        break;
    }
  }
  std::string line;
  for (size_t n = 0; n < fields.size(); ++n) {
    if (n != 0) line += form.Separator;
    line += CsvField(fields[n], form.Separator);
  }
  return line;
}

std::string OutageCsv(const std::vector<OutageRecord>& outages, const OutageCsvForm& form,
                      WallMs now) {
  std::string csv = form.ByteOrderMark ? "\xEF\xBB\xBF" : "";
  csv += OutageCsvHeader(form);
  csv += form.LineEnd;
  for (const OutageRecord& outage : outages) {
    csv += OutageCsvLine(outage, form, now);
    csv += form.LineEnd;
  }
  return csv;
}

}  // namespace pingard
