// pingard-headless --reset-now: one reset session with the working
// directory's settings, without starting the watchdog.
#pragma once

namespace pingard {

// Runs one session of the configured method, whatever the reset rule and its
// guard rails would say, and prints its outcome on standard output as
// watchdog.log gets it ("Reset OK", "Unable to reset, ..."); the session
// writes watchdog.log and comm.log as one the watchdog starts does. Holds the
// directory's instance lock throughout, so no watchdog and no second
// --reset-now runs beside it. Returns the exit status: 0 on "Reset OK"; 1 for
// any other outcome, or when no session could be run (a line on standard
// error says why); 2 when another Pingard holds the directory (nothing done).
int RunResetNow();

}  // namespace pingard
