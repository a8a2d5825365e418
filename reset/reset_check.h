#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "platform/event.h"

namespace pingard {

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
  // step, the http status line), without secrets; may be empty.
  std::string DeviceSaid;
};

// Tries a step without restarting: telnet plays every step but the last,
// waits for the last prompt and closes without typing the last answer; ssh
// connects, checks the host key and logs in, but runs nothing; http asks the
// URL with HEAD (never the configured method and body) and checks the
// certificate; command checks that the program exists and may be run.
// Blocks, at most a session's budget; returns early once stop is set.
// Writes nothing to watchdog.log; comm.log holds the dialogue, answers masked.
ResetCheckResult CheckResetStep(const ResetStepSettings& step, const Event& stop);

}  // namespace pingard
