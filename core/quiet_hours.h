// [ResetGuard] QuietHours: times of day in which no automatic session starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pingard {

// One window in minutes since local midnight, from Begin up to (not
// including) End; End < Begin crosses midnight. Begin == End is refused.
struct QuietWindow {
  int32_t Begin = 0;
  int32_t End = 0;
};

// "22:00-06:30,12:00-12:15": windows of H:MM or HH:MM separated by commas,
// spaces allowed around each part; empty (or only spaces): no windows.
// Nothing when the text is malformed.
std::optional<std::vector<QuietWindow>> ParseQuietHours(std::string_view text);

// The window that holds the minute of the day (0 to 1439), if one does.
std::optional<QuietWindow> QuietWindowAt(const std::vector<QuietWindow>& windows,
                                         int32_t minuteOfDay);

// "06:30": a minute of the day as watchdog.log names the end of a window.
std::string MinuteOfDayText(int32_t minuteOfDay);

}  // namespace pingard
