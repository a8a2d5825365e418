#pragma once

#include "platform/event.h"

namespace pingard {

// Sets the reset token on every way out of a session's body.
class TokenReturn {
 public:
  explicit TokenReturn(Event* token) : token_(token) {}
  ~TokenReturn() {
    if (token_) token_->Set();
  }
  TokenReturn(const TokenReturn&) = delete;
  TokenReturn& operator=(const TokenReturn&) = delete;

 private:
  Event* token_;
};

}  // namespace pingard
