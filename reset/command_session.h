#pragma once

#include <cstdint>

#include "reset/method_session.h"

namespace pingard {

// Restarts the device by running a local program (Command), never through a shell.
class CommandSession : public MethodSession {
 public:
  CommandSession(const SessionContext& context, uint32_t budgetMs);
  ~CommandSession() override;

 protected:
  MethodOutcome Perform() override;
};

}  // namespace pingard
