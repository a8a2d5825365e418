// A build without an SSH library: the ssh method ends at once and says so.
#include "reset/ssh_session.h"

namespace pingard {

SshSession::SshSession(const SessionContext& context, uint32_t budgetMs)
    : MethodSession(context, budgetMs) {}

SshSession::~SshSession() {
  StopAndWait();
}

MethodOutcome SshSession::Perform() {
  return MethodOutcome::Failure("not available in this build");
}

}  // namespace pingard
