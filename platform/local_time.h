// The broken-down local time of a moment, and its offset from UTC: the calls
// that differ between the two systems.
#pragma once

#include <ctime>

namespace pingard {

inline bool LocalTime(std::time_t when, std::tm& local) {
#if defined(_WIN32)
  return ::localtime_s(&local, &when) == 0;
#else
  return ::localtime_r(&when, &local) != nullptr;
#endif
}

// Seconds east of UTC of the local time local, which LocalTime gave for when.
inline long UtcOffsetSeconds(std::time_t when, const std::tm& local) {
#if defined(_WIN32)
  std::tm copy = local;
  return static_cast<long>(::_mkgmtime(&copy) - when);
#else
  static_cast<void>(when);
  return local.tm_gmtoff;
#endif
}

}  // namespace pingard
