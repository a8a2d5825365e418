/*
 * Parses quiet-hours text into windows of minutes since midnight and finds the window that holds a
 * given minute. The text is cut at commas, each part at its first dash, and both sides are read as
 * clock times; one bad part rejects the whole text, so no partial list comes back.
 */
#include "core/quiet_hours.h"

#include <cstdio>

namespace pingard {

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// H:MM or HH:MM, 0:00 to 23:59; 24:00 for the end of the day.
std::optional<int32_t> MinuteOf(std::string_view text, bool endOfDayAllowed) {
  text = Trimmed(text);
  const size_t colon = text.find(':');
  // One or two digits before the colon and exactly two after: 7:05 has its colon at 1 and length
  // 4, while 7:5 and 007:05 are refused.
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3) {
    return std::nullopt;
  }
  int32_t hours = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    hours = hours * 10 + (text[i] - '0');
  }
  int32_t minutes = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    minutes = minutes * 10 + (text[i] - '0');
  }
  if (minutes > 59) return std::nullopt;
  if (hours == 24 && minutes == 0 && endOfDayAllowed) return 24 * 60;
  if (hours > 23) return std::nullopt;
  return hours * 60 + minutes;
}

}  // namespace

std::optional<std::vector<QuietWindow>> ParseQuietHours(std::string_view text) {
  std::vector<QuietWindow> windows;
  if (Trimmed(text).empty()) return windows;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const size_t dash = part.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<int32_t> begin = MinuteOf(part.substr(0, dash), false);
    const std::optional<int32_t> end = MinuteOf(part.substr(dash + 1), true);
    if (!begin || !end) return std::nullopt;
    // 24:00 is read as 1440 and folded to 0, so 22:00-24:00 is stored as 1320 to 0 and crosses
    // midnight.
    const int32_t endMinute = *end % (24 * 60);
    // Equal ends would make the lookup hold every minute of the day; after the fold, 0:00-24:00 is
    // refused here too.
    if (*begin == endMinute) return std::nullopt;
    windows.push_back({*begin, endMinute});
    if (comma == std::string_view::npos) break;
    // A trailing comma leaves an empty part, which has no dash and so fails the whole text.
    text.remove_prefix(comma + 1);
  }
  return windows;
}

std::optional<QuietWindow> QuietWindowAt(const std::vector<QuietWindow>& windows,
                                         int32_t minuteOfDay) {
  for (const QuietWindow& window : windows) {
    const bool inside = window.Begin < window.End
                            ? minuteOfDay >= window.Begin && minuteOfDay < window.End
                            : minuteOfDay >= window.Begin || minuteOfDay < window.End;
    if (inside) return window;
  }
  return std::nullopt;
}

std::string MinuteOfDayText(int32_t minuteOfDay) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", (minuteOfDay / 60) % 24, minuteOfDay % 60);
  return text;
}

}  // namespace pingard
