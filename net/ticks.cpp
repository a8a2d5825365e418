// The millisecond tick counter and the microsecond clock.
#include "net/ticks.h"

#include <time.h>

namespace pingard {

uint32_t CurrentTick() {
  // CLOCK_MONOTONIC never jumps with NTP or a clock change; truncating the
  // milliseconds to 32 bits makes it wrap like the Windows tick counter.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint64_t CurrentMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t RoundToMilliseconds(uint64_t microseconds) {
  const uint64_t whole = microseconds / 1000u;
  const uint64_t rest = microseconds % 1000u;
  if (rest > 500u || (rest == 500u && whole % 2u == 1u)) return whole + 1u;
  return whole;
}

uint32_t ElapsedTicks(uint32_t older, uint32_t newer) {
  constexpr uint32_t kUpperHalf = 0x80000000u;
  if (newer == older) return 0;
  if (newer > older) return newer - older;
  // The counter went backwards: either it wrapped (older late in the upper
  // half, newer early in the lower half) or the readings came out of order.
  if (older >= kUpperHalf && newer < kUpperHalf) return newer - older;  // modulo 2^32
  return older - newer;
}

}  // namespace pingard
