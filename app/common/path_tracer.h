// The path trace of the network layer (net/path_trace.h), as the controller
// runs it before a session when the reset rule fires.
#pragma once

#include "core/reset_seam.h"

namespace pingard {

// A tracer with the trace's own bounds (8 hops, 500 ms a hop, 4 s in all):
// it ends early once stop is set, and reports hops as dotted quads, empty
// where none answered. Looks no name up: a target that is no IPv4 address
// gives no hops at all.
PathTracer MakePathTracer();

}  // namespace pingard
