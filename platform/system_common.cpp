// The parts of platform/system.h that need nothing from the system.
#include <chrono>
#include <cstdio>

#include "platform/local_time.h"
#include "platform/system.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace pingard {

int64_t WallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string DateTimeText(std::time_t when) {
  std::tm local{};
  if (!LocalTime(when, local)) return std::string();
  char text[96];
  if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0) {
    std::snprintf(text, sizeof text, "%d.%d.%d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
  } else {
    std::snprintf(text, sizeof text, "%d.%d.%d %d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  }
  return text;
}

std::string DateTimeText() {
  return DateTimeText(std::time(nullptr));
}

void KeepForever([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_ADDRESS__)
  if (object != nullptr) __lsan_ignore_object(object);
#endif
}

}  // namespace pingard
