#include "ui/model/local_time.h"

#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace pingard {

namespace {

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian), so
// that a fixed offset needs no C library and no time zone.
CalendarTime CivilFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  CalendarTime t;
  t.Day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  t.Month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  t.Year = static_cast<int>(yearOfEra + era * 400 + (t.Month <= 2 ? 1 : 0));
  t.Hour = static_cast<int>(rest / 3600);
  t.Minute = static_cast<int>(rest / 60 % 60);
  t.Second = static_cast<int>(rest % 60);
  return t;
}

int64_t FloorSeconds(WallMs time) {
  return time >= 0 ? time / 1000 : -((-time + 999) / 1000);
}

std::string Format(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

CalendarTime SystemLocalTime(WallMs time) {
  const auto seconds = static_cast<std::time_t>(FloorSeconds(time));
  std::tm local{};
  if (!LocalTime(seconds, local)) return CivilFromSeconds(FloorSeconds(time));
  return CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     local.tm_sec};
}

CalendarTime OffsetLocalTime(WallMs time, int offsetSeconds) {
  return CivilFromSeconds(FloorSeconds(time) + offsetSeconds);
}

std::string MomentText(const CalendarTime& t) {
  return Format("%d.%d.%d %d:%02d:%02d", t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second);
}

std::string TimeOfDayText(const CalendarTime& t) {
  return Format("%d:%02d:%02d", t.Hour, t.Minute, t.Second);
}

std::string HourMinuteText(const CalendarTime& t) {
  return Format("%d:%02d", t.Hour, t.Minute);
}

}  // namespace pingard
