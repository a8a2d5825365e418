#include "platform/child_groups.h"

namespace pingard {

// A program runs in a job object that kills what is in it when its last
// handle closes, and the system closes every handle of this process when it
// ends: nothing to remember.
bool RememberChildGroup(int64_t) {
  return true;
}

void ForgetChildGroup(int64_t) {}

void KillChildGroups() {}

}  // namespace pingard
