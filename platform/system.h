#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace pingard {

// The current directory with a trailing '/'.
std::string WorkingDirPath();

// Local date and time as "D.M.YYYY H:MM:SS"; the time is left out in the first
// second after midnight.
std::string DateTimeText(std::time_t when);
std::string DateTimeText();  // now

// The wall clock: milliseconds since 1970-01-01 00:00 UTC.
int64_t WallClockMs();

// Milliseconds on the two clocks that never jump: CLOCK_MONOTONIC, which
// stands still while the machine is suspended, and CLOCK_BOOTTIME, which
// goes on counting then. Their difference grows only by time spent suspended.
int64_t MonotonicClockMs();
int64_t BootClockMs();

// The path of the running executable (empty when it cannot be read).
std::string ExecutablePath();

// Marks a heap object that is deliberately never freed (a thread left running
// at shutdown still uses it), so that leak checkers do not report it.
void KeepForever(const void* object);

}  // namespace pingard
