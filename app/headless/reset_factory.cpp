#include "app/headless/reset_factory.h"

#include "reset/reset_session.h"

namespace pingard {

// A firing reset rule starts a real session (reset/reset_session.h).
ResetSessionFactory HeadlessResetSessionFactory() {
  return MakeResetSessionFactory();
}

}  // namespace pingard
