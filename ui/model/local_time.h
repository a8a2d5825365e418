// Moments on the local clock as the tray program writes them, on Linux and on
// Windows alike ("5.3.2026 14:03:07"), without a toolkit.
#pragma once

#include <functional>
#include <string>

#include "core/monitor_events.h"

namespace pingard {

// A moment broken down on some clock's calendar.
struct CalendarTime {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// Turns a wall-clock moment into the calendar of the clock the user reads.
using LocalClock = std::function<CalendarTime(WallMs)>;

// The system's local time zone (the C library's, which follows TZ).
CalendarTime SystemLocalTime(WallMs time);
// A fixed offset from UTC east of Greenwich (tests, and zones the caller has
// already resolved for one moment).
CalendarTime OffsetLocalTime(WallMs time, int offsetSeconds);

// "5.3.2026 14:03:07", "14:03:07" and "14:03".
std::string MomentText(const CalendarTime& t);
std::string TimeOfDayText(const CalendarTime& t);
std::string HourMinuteText(const CalendarTime& t);

}  // namespace pingard
