#include "reset/http_session.h"

namespace pingard {

HttpSession::HttpSession(const SessionContext& context, uint32_t budgetMs)
    : MethodSession(context, budgetMs) {}

HttpSession::~HttpSession() {
  StopAndWait();
}

MethodOutcome HttpSession::Perform() {
  return MethodOutcome::Failure("not available");
}

}  // namespace pingard
