// Moments on the local clock, written one way for both windows.
#include "ui/model/local_time.h"

#include <gtest/gtest.h>

namespace pingard {
namespace {

struct MomentCase {
  WallMs Time;
  int Offset;  // seconds east of UTC
  const char* Moment;
  const char* TimeOfDay;
  const char* HourMinute;
};

TEST(LocalTimeTest, WritesTheMomentOnTheClocksCalendar) {
  const MomentCase cases[] = {
      {1772715787000, 3600, "5.3.2026 14:03:07", "14:03:07", "14:03"},
      {1772715787999, 0, "5.3.2026 13:03:07", "13:03:07", "13:03"},  // whole seconds
      {0, 0, "1.1.1970 0:00:00", "0:00:00", "0:00"},
      {-1, 0, "31.12.1969 23:59:59", "23:59:59", "23:59"},
      // A leap day, and an offset that carries into the next day and year.
      {951782400000, 0, "29.2.2000 0:00:00", "0:00:00", "0:00"},
      {1767225599000, 7200, "1.1.2026 1:59:59", "1:59:59", "1:59"},
      {1767225600000, -5 * 3600, "31.12.2025 19:00:00", "19:00:00", "19:00"},
  };
  for (const MomentCase& c : cases) {
    const CalendarTime t = OffsetLocalTime(c.Time, c.Offset);
    EXPECT_EQ(MomentText(t), c.Moment) << c.Time;
    EXPECT_EQ(TimeOfDayText(t), c.TimeOfDay) << c.Time;
    EXPECT_EQ(HourMinuteText(t), c.HourMinute) << c.Time;
  }
}

// The suite runs with TZ=UTC: the system's clock is then UTC's.
TEST(LocalTimeTest, TheSystemsClockFollowsItsZone) {
  for (const WallMs time : {WallMs{0}, WallMs{951782400000}, WallMs{1772715787000}}) {
    EXPECT_EQ(MomentText(SystemLocalTime(time)), MomentText(OffsetLocalTime(time, 0))) << time;
  }
}

}  // namespace
}  // namespace pingard
