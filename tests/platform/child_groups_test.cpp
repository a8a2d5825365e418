// The groups of programs this process started, ended from the exit path.
#include "platform/child_groups.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pingard {
namespace {

// A child that leads a group of its own and waits to be killed.
pid_t GroupLeader() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    for (;;) ::pause();
  }
  if (child > 0) ::setpgid(child, child);  // before the test goes on, whichever runs first
  return child;
}

// SIGKILL reaches every remembered group, and only those; a forgotten one is
// left alone, and a full table says so.
TEST(ChildGroups, KillReachesTheRememberedGroupsOnly) {
  const pid_t remembered = GroupLeader();
  const pid_t forgotten = GroupLeader();
  ASSERT_GT(remembered, 0);
  ASSERT_GT(forgotten, 0);
  ASSERT_TRUE(RememberChildGroup(remembered));
  ASSERT_TRUE(RememberChildGroup(forgotten));
  ForgetChildGroup(forgotten);

  KillChildGroups();
  int status = 0;
  ASSERT_EQ(::waitpid(remembered, &status, 0), remembered);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(::waitpid(forgotten, &status, WNOHANG), 0) << "a forgotten group was killed";
  ::kill(forgotten, SIGKILL);
  ::waitpid(forgotten, nullptr, 0);

  // The table was emptied by the kill: it holds kMaxChildGroups again, no more.
  for (int i = 0; i < kMaxChildGroups; ++i) EXPECT_TRUE(RememberChildGroup(1000000 + i)) << i;
  EXPECT_FALSE(RememberChildGroup(2000000));
  for (int i = 0; i < kMaxChildGroups; ++i) ForgetChildGroup(1000000 + i);
  EXPECT_TRUE(RememberChildGroup(2000000));
  ForgetChildGroup(2000000);
}

}  // namespace
}  // namespace pingard
