#pragma once

#include <cstdint>

#include "reset/method_session.h"

namespace pingard {

// Restarts the device over HTTP or HTTPS (libcurl): one request to Url.
class HttpSession : public MethodSession {
 public:
  HttpSession(const SessionContext& context, uint32_t budgetMs);
  ~HttpSession() override;

 protected:
  MethodOutcome Perform() override;
};

}  // namespace pingard
