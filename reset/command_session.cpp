#include "reset/command_session.h"

namespace pingard {

CommandSession::CommandSession(const SessionContext& context, uint32_t budgetMs)
    : MethodSession(context, budgetMs) {}

CommandSession::~CommandSession() {
  StopAndWait();
}

MethodOutcome CommandSession::Perform() {
  return MethodOutcome::Failure("not available");
}

}  // namespace pingard
