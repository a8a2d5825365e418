// pingard-headless --reset-now: one reset session with the working
// directory's settings, without starting the watchdog; --check-reset: a dry
// run of every step of the restart ladder.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "reset/reset_check.h"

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

// Checks every step of the ladder in order (CheckResetStep, nothing
// restarted) and prints one line per step on standard output
// (CheckResetLine); writes nothing to watchdog.log, comm.log holds the last
// step's dialogue. Takes no lock: a watchdog may run beside it (its next
// session starts comm.log afresh). SIGINT, SIGTERM and SIGHUP stop the check
// in progress and end it. Returns the exit status: 0 when every step checked
// ok, 1 otherwise, after an interruption, or without a watchdog.ini (a line
// on standard error says why).
int RunCheckReset();

// "Step 1 (telnet 127.0.0.5): ok, the restart would go through", or "Step 1
// (telnet 127.0.0.5): failed: invalid response in step #2; the
// device said: Login incorrect" (the device's lines joined by blanks).
std::string CheckResetLine(int32_t stepNumber, const ResetStepSettings& step,
                           const ResetCheckResult& result);

}  // namespace pingard
