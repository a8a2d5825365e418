#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "platform/event.h"

namespace pingard {

// The most of what the device said that a result keeps.
inline constexpr size_t kDeviceSaidBytes = 1024;

// What a dry run of one restart step found.
struct ResetCheckResult {
  bool Ok = false;
  // The first part that failed, 1-based: the script step for telnet, else 1;
  // 0 when everything up to the last step worked.
  int32_t FailedStep = 0;
  // What failed, as an outcome text's reason: "cannot connect to 10.0.0.1",
  // "invalid response in step #2", "ssh: authentication failed", ...
  std::string Reason;
  // What the device sent there (the telnet text received in the failing
  // step, the http status line, the key an ssh device showed, what it said
  // when it refused the login), without secrets or control characters,
  // lines joined by "\n", at most kDeviceSaidBytes (its end); may be empty.
  std::string DeviceSaid;
};

// A session's budget: what a check may take at most.
inline constexpr uint32_t kResetCheckBudgetMs = 60000;

// Tries a step without restarting, through the step's own session run as a
// dry run (the same connect, login and prompt waits as a restart): telnet
// plays every step but the last, waits for the last prompt and closes
// without typing the last answer; ssh connects, checks the host key (one
// seen for the first time is accepted but not stored) and logs in, but runs
// nothing; http asks with HEAD, with the credentials, for a name beside the
// Url (DryRunUrl in http_request.h: a request to the Url itself, HEAD or
// OPTIONS too, may restart a device), checks the certificate, and passes
// unless the device refuses the credentials (401, 403, 407); command checks
// that the program exists and may be run (looked up as a start would).
// The step's Enabled is not looked at.
// Blocks, at most budgetMs (plus one wait); returns early once stop is set
// (Reason "stopped"). Call it from any thread but one that must serve the
// main thread's work: it hands nothing to the main thread.
// Writes nothing to watchdog.log; comm.log holds the dialogue, answers masked,
// in the records of a session.
ResetCheckResult CheckResetStep(const ResetStepSettings& step, const Event& stop,
                                uint32_t budgetMs = kResetCheckBudgetMs);

}  // namespace pingard
