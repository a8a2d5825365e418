#include "ui/outage_csv_text.h"

#include <QDateTime>
#include <initializer_list>

namespace pingard {

namespace {

std::string Field(const std::string& text, char separator) {
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Moment(WallMs time, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(time, zone)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toStdString();
}

void Line(std::string& out, std::initializer_list<std::string> fields, char separator) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += separator;
    first = false;
    out += Field(field, separator);
  }
  out += "\r\n";
}

}  // namespace

std::string OutagesCsvFile(const std::vector<OutageRecord>& records, char separator,
                           const QTimeZone& zone) {
  std::string out = "\xEF\xBB\xBF";
  Line(out,
       {"Začátek", "Konec", "Trvání (s)", "Rozsah", "Hostitelé", "Restarty", "Poslední restart"},
       separator);
  for (const OutageRecord& r : records) {
    std::string hosts;
    for (const std::string& name : r.Hosts) hosts += (hosts.empty() ? "" : ", ") + name;
    Line(out,
         {Moment(r.Start, zone), r.End ? Moment(*r.End, zone) : std::string(),
          r.End ? std::to_string((*r.End - r.Start) / 1000) : std::string(),
          r.Link ? "linka" : "hostitel", hosts, std::to_string(r.Resets), r.LastReset},
         separator);
  }
  return out;
}

}  // namespace pingard
