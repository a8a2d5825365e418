// The reset session against a real telnet server: BusyBox telnetd in a
// network namespace, with a login script that plays the access point.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "reset/reset_session.h"
#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::AccessPointLab;
using resettest::AccessPointOptions;
using resettest::CheckTranscript;
using resettest::DeviceBehaviour;
using resettest::FileExists;
using resettest::ReadFile;
using resettest::ScopedWorkingDir;
using resettest::SessionRig;
using resettest::StopOnExit;
using resettest::TelnetData;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};

bool HaveBusyBoxTelnetd() {
  const testlab::CommandResult list = testlab::RunCommand({"busybox", "--list"});
  return list.ExitCode == 0 && list.Output.find("telnetd\n") != std::string::npos;
}

struct LabCase {
  std::string Name;
  AccessPointOptions Device;
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
  uint32_t BudgetMs;
  std::vector<std::string> Calls;
  // The lines the device read, and whether it power cycled.
  std::vector<std::string> DeviceRead;
  bool PowerCycled;
  size_t StepsInTranscript;
  // After those, the record of the step that failed holds this text.
  std::optional<std::string> FailingStepHolds = std::nullopt;
};

void PrintTo(const LabCase& c, std::ostream* out) {
  *out << c.Name;
}

AccessPointOptions Behaving(DeviceBehaviour behaviour) {
  AccessPointOptions options;
  options.Behaviour = behaviour;
  return options;
}

AccessPointOptions WithoutTelnet() {
  AccessPointOptions options;
  options.RunTelnet = false;
  return options;
}

std::vector<LabCase> LabCases() {
  return {
      {"ResetsWithTheRightAnswers",
       {},
       kChallenges,
       kAnswers,
       5000,
       {"ShowResetStarted", "ShowResetOk"},
       kAnswers,
       true,
       3},
      {"WrongPasswordIsAskedForAgain",
       {},
       kChallenges,
       {"wrong", "reset system", "y"},
       2000,
       {"ShowResetStarted", "ShowStepFailed(1)"},
       {"wrong"},
       false,
       1,
       "\r\nLogin incorrect\r\npassword:"},
      {"SecondPromptNeverComes",
       Behaving(DeviceBehaviour::MuteAfterPassword),
       kChallenges,
       kAnswers,
       2000,
       {"ShowResetStarted", "ShowStepFailed(1)"},
       {"tulvexon"},
       false,
       1,
       ""},
      {"ClosesInTheMiddle",
       Behaving(DeviceBehaviour::ClosesAfterPassword),
       kChallenges,
       kAnswers,
       2000,
       {"ShowResetStarted", "ShowStepFailed(1)"},
       {"tulvexon"},
       false,
       1,
       ""},
      {"NoStepsIsResetOkAtOnce",
       {},
       {},
       {},
       5000,
       {"ShowResetStarted", "ShowResetOk"},
       {},
       false,
       0},
      {"NothingServesTelnet",
       WithoutTelnet(),
       kChallenges,
       kAnswers,
       5000,
       {"ShowResetStarted", "ShowConnectFailed"},
       {},
       false,
       0},
  };
}

class AccessPoint : public testing::TestWithParam<LabCase> {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the access point's network namespace";
    if (!HaveBusyBoxTelnetd()) {
      GTEST_SKIP() << "BusyBox without telnetd: apt-get install busybox-static";
    }
  }
};

TEST_P(AccessPoint, SessionEndsWithTheDevicesOutcome) {
  const LabCase& c = GetParam();
  ScopedWorkingDir dir;
  AccessPointLab lab(c.Device);
  SessionRig rig(c.Challenges, c.Answers, lab.Address());
  {
    TThReset session(rig.Context(), c.BudgetMs);
    StopOnExit stopOnExit(rig);
    session.Start();
    ASSERT_TRUE(rig.PumpUntilTokenBack(static_cast<int>(c.BudgetMs) + 10000));
  }

  EXPECT_EQ(rig.Reporter.Calls, c.Calls);
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0)) << "token not given back";
  if (c.PowerCycled) {
    EXPECT_TRUE(lab.WaitPowerCycled(3000));
  } else {
    EXPECT_FALSE(lab.PowerCycled());
  }
  EXPECT_EQ(lab.Received(), c.DeviceRead);

  // On the wire every answer went out with CR LF, in order, and nothing else
  // but telnet option replies.
  std::string typed;
  for (const std::string& line : c.DeviceRead) typed += line + "\r\n";
  EXPECT_EQ(TelnetData(lab.Wire()), typed);

  const std::string transcript = dir.File("comm.log");
  if (c.StepsInTranscript == 0) {
    EXPECT_FALSE(FileExists(transcript));
  } else {
    EXPECT_EQ(CheckTranscript(ReadFile(transcript), c.Challenges, c.Answers, c.StepsInTranscript,
                              c.FailingStepHolds),
              "")
        << ReadFile(transcript);
    EXPECT_EQ(ReadFile(transcript).find(c.Answers[0]), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(ResetSession, AccessPoint, testing::ValuesIn(LabCases()),
                         [](const testing::TestParamInfo<LabCase>& param) {
                           return param.param.Name;
                         });

// A device that hangs up after a wrong password ("Login incorrect", then the
// login program ends and telnetd closes the connection): the step fails as
// soon as the close is seen, long before the session's budget, and comm.log
// ends with what the device said.
TEST(AccessPointWrongPassword, HangUpFailsTheStepAtOnceAndIsInTheTranscript) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the access point's network namespace";
  if (!HaveBusyBoxTelnetd())
    GTEST_SKIP() << "BusyBox without telnetd: apt-get install busybox-static";
  ScopedWorkingDir dir;
  AccessPointLab lab(Behaving(DeviceBehaviour::HangsUpOnAWrongPassword));
  const std::vector<std::string> answers = {"wrong", "reset system", "y"};
  SessionRig rig(kChallenges, answers, lab.Address());
  {
    // Far more than the test waits for it.
    TThReset session(rig.Context(), static_cast<uint32_t>(4 * test::kPatientWaitMs));
    StopOnExit stopOnExit(rig);
    session.Start();
    ASSERT_TRUE(rig.PumpUntilTokenBack(test::kPatientWaitMs))
        << "the session still waits for a device that hung up";
  }
  EXPECT_EQ(rig.Reporter.Calls,
            (std::vector<std::string>{"ShowResetStarted", "ShowStepFailed(1)"}));
  EXPECT_EQ(lab.Received(), std::vector<std::string>{"wrong"});
  EXPECT_FALSE(lab.PowerCycled());
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(CheckTranscript(transcript, kChallenges, answers, 1, "Login incorrect"), "")
      << transcript;
  EXPECT_EQ(transcript.find("wrong"), std::string::npos) << transcript;
}

// A console whose pty echoes what it reads (no "stty -echo") sends every
// answer back before its next prompt. The device still gets its answers; the
// transcript shows each echo masked, never the password.
TEST(AccessPointEcho, EchoedAnswersAreMaskedInTheTranscript) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the access point's network namespace";
  if (!HaveBusyBoxTelnetd())
    GTEST_SKIP() << "BusyBox without telnetd: apt-get install busybox-static";
  ScopedWorkingDir dir;
  AccessPointOptions options;
  options.Echo = true;
  AccessPointLab lab(options);
  SessionRig rig(kChallenges, kAnswers, lab.Address());
  {
    TThReset session(rig.Context(), 5000);
    StopOnExit stopOnExit(rig);
    session.Start();
    ASSERT_TRUE(rig.PumpUntilTokenBack(15000));
  }
  EXPECT_EQ(rig.Reporter.Calls, (std::vector<std::string>{"ShowResetStarted", "ShowResetOk"}));
  EXPECT_TRUE(lab.WaitPowerCycled(3000));
  EXPECT_EQ(lab.Received(), kAnswers);

  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(CheckTranscript(transcript, kChallenges, kAnswers, 3), "") << transcript;
  EXPECT_EQ(transcript.find(kAnswers[0]), std::string::npos) << transcript;
  // The echoes were there, masked: the second and third records begin with them.
  EXPECT_NE(transcript.find("Step #2\r\n********\r\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("Step #3\r\n************\r\n"), std::string::npos) << transcript;
}

// BusyBox telnetd ends the login session as soon as it reads the client's
// half-close, at times before the login program has read the line before it.
// Session after session, the device must still get every last answer.
TEST(AccessPointRepeated, LastAnswerReachesTheDeviceInEverySession) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the access point's network namespace";
  if (!HaveBusyBoxTelnetd())
    GTEST_SKIP() << "BusyBox without telnetd: apt-get install busybox-static";
  ScopedWorkingDir dir;
  AccessPointLab lab;
  constexpr size_t kSessions = 8;
  for (size_t i = 0; i < kSessions; ++i) {
    SessionRig rig(kChallenges, kAnswers, lab.Address());
    {
      TThReset session(rig.Context(), 5000);
      StopOnExit stopOnExit(rig);
      session.Start();
      ASSERT_TRUE(rig.PumpUntilTokenBack(10000));
    }
    ASSERT_EQ(rig.Reporter.Calls, (std::vector<std::string>{"ShowResetStarted", "ShowResetOk"}));
    ASSERT_EQ(lab.Received().size(), kAnswers.size() * (i + 1)) << "session " << i + 1;
    EXPECT_EQ(lab.Received().back(), "y");
  }
}

}  // namespace
}  // namespace pingard
