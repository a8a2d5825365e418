// A reset session that does nothing but hold the reset token until the test
// ends it, and counts what is done to it.
#pragma once

#include <cstdint>

#include "core/reset_seam.h"
#include "platform/event.h"

namespace pingard::test {

struct SessionLog {
  int created = 0;
  int destroyed = 0;
  int terminated = 0;
  int cancelled = 0;
};

class FakeSession : public IResetSession {
 public:
  FakeSession(SessionLog& log, Event& token) : log_(log), token_(token) { ++log_.created; }
  ~FakeSession() override { ++log_.destroyed; }
  void Terminate() override { ++log_.terminated; }
  bool WaitFor(uint32_t) override { return true; }
  bool Finished() const override { return ended_; }
  void Abandon() override {}
  void Cancel() override { ++log_.cancelled; }
  // The session has ended: the token goes back.
  void End() {
    ended_ = true;
    token_.Set();
  }

 private:
  SessionLog& log_;
  Event& token_;
  bool ended_ = false;
};

}  // namespace pingard::test
