// The 32-bit millisecond tick counter and the wrap-safe difference of two
// readings, for every time-out and round trip of the network layer.
#pragma once

#include <cstdint>

namespace pingard {

// Monotonic milliseconds truncated to 32 bits; wraps after about 49.7 days.
uint32_t CurrentTick();
// The milliseconds from older to newer, across a wrap of the counter.
uint32_t ElapsedTicks(uint32_t older, uint32_t newer);

}  // namespace pingard
