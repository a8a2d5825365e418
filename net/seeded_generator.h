// A random generator for the values that keep an off-path sender from
// forging a reply (query ids, echo identifiers, source ports).
#pragma once

#include <random>

namespace pingard {

// Seeded from the system's entropy where it has some, with the monotonic
// clock mixed in either way: without an entropy source the clock alone still
// differs between probes and runs.
std::mt19937 SeededGenerator();

}  // namespace pingard
