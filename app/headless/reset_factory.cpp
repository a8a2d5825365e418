#include "app/headless/reset_factory.h"

namespace pingard {

// No session yet: the reset rule then takes the token, gives it back and
// clears the streaks. With the reset session built, this becomes
// `return MakeResetSessionFactory();` (reset/reset_session.h).
TResetSessionFactory HeadlessResetSessionFactory() {
  return {};
}

}  // namespace pingard
