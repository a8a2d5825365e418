// The recovery loop's own texts, shared by the history, its CSV, the
// notifications and the tooltip: where the break lies and which step ran.
// The restart outcomes of watchdog.log and the status line stay as they are;
// these only go beside them.
#pragma once

#include <cstdint>
#include <string>

#include "core/monitor_events.h"

namespace pingard {

// Where the break lies, in Czech: the place (past the device, at the device,
// or not known when the device is not on the path), then the last hop that
// answered and its distance, e.g. for a hop past the device at distance 3
// from 100.64.0.1; a text of its own when no hop answered. The texts are in
// recovery_texts.cpp.
std::string BreakText(const BreakLocation& where);

// " (krok 2)" for steps of the ladder other than the first, else empty: added
// to the new texts that name a session, never to the status line.
std::string StepSuffix(int32_t step);

}  // namespace pingard
