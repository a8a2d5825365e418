#pragma once

#include <cstdint>

#include "reset/method_session.h"

namespace pingard {

// Restarts the device over SSH (libssh): logs in with a password or a key, checks the device's key,
// runs Command.
class SshSession : public MethodSession {
 public:
  SshSession(const SessionContext& context, uint32_t budgetMs);
  ~SshSession() override;

 protected:
  MethodOutcome Perform() override;
};

}  // namespace pingard
