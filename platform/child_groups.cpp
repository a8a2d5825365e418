#include "platform/child_groups.h"

#include <signal.h>
#include <sys/types.h>

#include <atomic>

namespace pingard {

namespace {

// 0 marks a free place. Plain atomics of a lock-free width: safe in a signal
// handler and with no lock to wait for.
std::atomic<int64_t> gGroups[kMaxChildGroups];
static_assert(std::atomic<int64_t>::is_always_lock_free);

}  // namespace

bool RememberChildGroup(int64_t group) {
  if (group <= 1) return false;
  for (auto& place : gGroups) {
    int64_t free = 0;
    if (place.compare_exchange_strong(free, group)) return true;
  }
  return false;
}

void ForgetChildGroup(int64_t group) {
  if (group <= 1) return;
  for (auto& place : gGroups) {
    int64_t expected = group;
    if (place.compare_exchange_strong(expected, 0)) return;
  }
}

void KillChildGroups() {
  for (auto& place : gGroups) {
    const int64_t group = place.exchange(0);
    if (group > 1) ::kill(static_cast<pid_t>(-group), SIGKILL);
  }
}

}  // namespace pingard
