#include "app/headless/outages_command.h"

#include <cstdio>
#include <ctime>

namespace pingard {

std::optional<WallMs> LocalDayStart(const std::string& text) {
  int year = 0, month = 0, day = 0, used = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) {
    return std::nullopt;
  }
  for (const size_t digit : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (text[digit] < '0' || text[digit] > '9') return std::nullopt;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  const std::time_t start = std::mktime(&local);
  // mktime moves 2026-02-30 to March: such a day does not exist.
  if (start == -1 || local.tm_year != year - 1900 || local.tm_mon != month - 1 ||
      local.tm_mday != day) {
    return std::nullopt;
  }
  return static_cast<WallMs>(start) * 1000;
}

}  // namespace pingard
