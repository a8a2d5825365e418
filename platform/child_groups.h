// The process groups of programs this process started and still answers for
// (a restart command and everything it started), so that whatever way the
// program ends, none of them outlives it.
#pragma once

#include <cstdint>

namespace pingard {

// How many groups can be remembered at once; a restart session runs one.
constexpr int kMaxChildGroups = 8;

// Remembers group (a process group id, its leader not yet reaped) until
// ForgetChildGroup; false when every place is taken. Lock-free.
bool RememberChildGroup(int64_t group);

// Forgets group; called before its leader is reaped, so that the id a
// remembered group names is never one the system gave to another process.
void ForgetChildGroup(int64_t group);

// Sends SIGKILL to every remembered group and forgets them. Async-signal-safe
// and lock-free: for the exit path, when the thread that runs a program had
// to be left behind. On Windows a no-op: a program runs in a job object that
// ends with this process's last handle to it.
void KillChildGroups();

}  // namespace pingard
