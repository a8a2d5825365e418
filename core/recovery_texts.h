// The recovery loop's own texts, shared by the history, its CSV, the
// notifications and the tooltip: where the break lies and which step ran.
// The restart outcomes of watchdog.log and the status line stay as they are;
// these only go beside them.
#pragma once

#include <cstdint>
#include <string>

#include "core/monitor_events.h"

namespace pingard {

// "za zařízením, poslední odpovídající 100.64.0.1, krok 3" (a hop past the
// device answered), "u zařízení, poslední odpovídající 192.168.1.1, krok 1"
// (nothing past the device did), "nezjištěno, poslední odpovídající 10.0.0.1,
// krok 2" (the device is not on the path), "nezjištěno" with no hop (no
// hop answered). "krok" is the hop's distance.
std::string BreakText(const BreakLocation& where);

// " (krok 2)" for steps of the ladder other than the first, else empty: added
// to the new texts that name a session, never to the status line.
std::string StepSuffix(int32_t step);

}  // namespace pingard
