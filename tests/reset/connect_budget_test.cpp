// The connect is part of the session's budget: a reset host whose SYNs go
// nowhere (a lab address whose neighbour entry names a MAC nobody has) would
// hold a blocking connect for about two minutes. The session reports it as a
// connect that failed (the ssh method: a host it cannot connect to) and gives
// the token back once its budget is spent.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reset/method_session.h"
#include "reset/reset_session.h"
#include "tests/lab/lab.h"
#include "tests/reset/reset_test_support.h"

namespace pingard {
namespace {

using resettest::FileExists;
using resettest::NowMs;
using resettest::ScopedWorkingDir;
using resettest::SessionRig;
using resettest::StopOnExit;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};

// Allowance for a loaded machine (sanitizers, two cores) on top of the budget.
constexpr int64_t kSlackMs = 2500;

class SilentResetHost : public testing::Test {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the reset host's lab namespace";
    Space = std::make_unique<testlab::NetworkNamespace>("sy");
    Link = std::make_unique<testlab::VethLink>(*Space);
    Host = Link->AddSilentIPv4();
  }

  // Runs one session against the silent host (telnet, or the ssh method);
  // returns how long it held the token.
  int64_t RunSession(uint32_t budgetMs, SessionRig& rig, bool ssh = false) {
    const int64_t started = NowMs();
    std::unique_ptr<IResetSession> session;
    if (ssh) {
      SessionContext context = rig.Context();
      context.Restart.Method = ResetMethod::Ssh;
      context.Restart.User = "root";
      context.Restart.Password = kAnswers[0];
      context.Restart.Command = "reboot";
      session = StartMethodSession(context, budgetMs);
    } else {
      auto telnet = std::make_unique<TThReset>(rig.Context(), budgetMs);
      telnet->Start();
      session = std::move(telnet);
    }
    StopOnExit stopOnExit(rig);
    EXPECT_TRUE(rig.PumpUntilTokenBack(static_cast<int>(budgetMs) + 30000))
        << "the session never gave the token back";
    return NowMs() - started;
  }

  std::unique_ptr<testlab::NetworkNamespace> Space;
  std::unique_ptr<testlab::VethLink> Link;
  std::string Host;
};

TEST_F(SilentResetHost, ShortBudgetEndsTheConnectAsAFailedOne) {
  ScopedWorkingDir dir;
  SessionRig rig(kChallenges, kAnswers, Host);
  const int64_t held = RunSession(2000, rig);
  EXPECT_EQ(rig.Reporter.Calls,
            (std::vector<std::string>{"ShowResetStarted", "ShowConnectFailed"}));
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0)) << "token not given back";
  EXPECT_FALSE(FileExists(dir.File("comm.log")));
  EXPECT_GE(held, 2000 - 100) << "the connect had the rest of the budget";
  EXPECT_LE(held, 2000 + kSlackMs);
}

// The real budget: "Trying to reset..." for about a minute, not for the two
// the system would keep a blocking connect trying.
TEST_F(SilentResetHost, RealBudgetEndsTheConnectAfterAMinute) {
  ScopedWorkingDir dir;
  SessionRig rig(kChallenges, kAnswers, Host);
  const int64_t held = RunSession(TThReset::kDefaultBudgetMs, rig);
  EXPECT_EQ(rig.Reporter.Calls,
            (std::vector<std::string>{"ShowResetStarted", "ShowConnectFailed"}));
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0)) << "token not given back";
  EXPECT_GE(held, static_cast<int64_t>(TThReset::kDefaultBudgetMs) - 100);
  EXPECT_LE(held, static_cast<int64_t>(TThReset::kDefaultBudgetMs) + 5000);
}

TEST_F(SilentResetHost, ShortBudgetEndsTheSshConnectAsACannotConnect) {
  ScopedWorkingDir dir;
  SessionRig rig({}, {}, Host);
  const int64_t held = RunSession(2000, rig, true);
  EXPECT_EQ(rig.Reporter.Calls,
            (std::vector<std::string>{"ShowResetStarted", "ShowCannotConnectTo(" + Host + ")"}));
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0)) << "token not given back";
  EXPECT_GE(held, 2000 - 100) << "the connect had the rest of the budget";
  EXPECT_LE(held, 2000 + kSlackMs);
}

TEST_F(SilentResetHost, RealBudgetEndsTheSshConnectAfterAMinute) {
  ScopedWorkingDir dir;
  SessionRig rig({}, {}, Host);
  const int64_t held = RunSession(TThReset::kDefaultBudgetMs, rig, true);
  EXPECT_EQ(rig.Reporter.Calls,
            (std::vector<std::string>{"ShowResetStarted", "ShowCannotConnectTo(" + Host + ")"}));
  EXPECT_GE(held, static_cast<int64_t>(TThReset::kDefaultBudgetMs) - 100);
  EXPECT_LE(held, static_cast<int64_t>(TThReset::kDefaultBudgetMs) + 5000);
}

}  // namespace
}  // namespace pingard
