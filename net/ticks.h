// The 32-bit millisecond tick counter and the wrap-safe difference of two
// readings, for every time-out of the network layer, and the microsecond
// clock that round trips are measured with.
#pragma once

#include <cstdint>

namespace pingard {

// Monotonic milliseconds truncated to 32 bits; wraps after about 49.7 days.
uint32_t CurrentTick();
// The milliseconds from older to newer, across a wrap of the counter.
uint32_t ElapsedTicks(uint32_t older, uint32_t newer);
// The same monotonic clock in microseconds, 64 bits (no wrap in practice):
// for spans that must not lose up to a whole tick at each end.
uint64_t CurrentMicroseconds();
// Microseconds to whole milliseconds, the nearest one, halves to even
// (1500 -> 2, 2500 -> 2): no bias up or down over many readings.
uint64_t RoundToMilliseconds(uint64_t microseconds);

}  // namespace pingard
