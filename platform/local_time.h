// The broken-down local time of a moment: the one call whose name differs
// between the two systems.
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

}  // namespace pingard
