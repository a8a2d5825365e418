// The reset session against in-test TCP devices that send exact bytes with
// exact timing: outcomes, transcript, what the device receives, the budget,
// the bound on held input, shutdown and the token.
#include "reset/reset_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/main_view.h"
#include "core/status_reporter.h"
#include "reset/transcript.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::Close;
using resettest::Deaf;
using resettest::DeviceStep;
using resettest::Expect;
using resettest::FileExists;
using resettest::Flood;
using resettest::HangingPort;
using resettest::NowMs;
using resettest::Pause;
using resettest::ReadFile;
using resettest::Records;
using resettest::RefusingPort;
using resettest::ScopedWorkingDir;
using resettest::ScriptedDevice;
using resettest::Send;
using resettest::SessionRig;
using resettest::StopOnExit;
using resettest::StormWithoutReading;
using resettest::Stream;
using resettest::WriteFile;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};
const std::vector<std::string> kStarted = {"ShowResetStarted"};

// Allowance for a loaded machine (sanitizers, two cores) on top of the
// bounds the session promises; never part of what a bound asserts.
// What a loaded two-core machine may add to a bound; the sessions here would
// otherwise run on to their 60 s budget or for ever.
constexpr int64_t kSlackMs = test::kLoadSlackMs;
// The most a session may hold for a device that floods it: one full wait's
// worth (the held-input limit) plus what one read can return.
constexpr size_t kHeldBound = 512 * 1024;

// More than the device's receive buffer and our send buffer hold together,
// so sending it to a device that has stopped reading runs into the send
// time-out. Built when first used: the test tables are built (and copied
// several times) whenever the program starts, also just to list its tests,
// and copying 16 MiB takes seconds under ThreadSanitizer.
const std::string& UnsendableAnswer() {
  static const std::string answer(16 * 1024 * 1024, 'y');
  return answer;
}
// How long a device stops reading so that such an answer cannot go out: past
// the session's give-up on the send, also when preparing 16 MiB of answer and
// its masked record takes seconds (ThreadSanitizer).
constexpr int kDeafLongerThanTheSendMs = 8000;

std::vector<std::string> Reports(std::vector<std::string> outcome) {
  std::vector<std::string> all = kStarted;
  all.insert(all.end(), outcome.begin(), outcome.end());
  return all;
}

struct DeviceCase {
  std::string Name;
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
  std::vector<DeviceStep> Device;
  uint32_t BudgetMs;
  std::vector<std::string> Calls;
  // The whole of comm.log afterwards; nullopt: not compared as a whole (see
  // FailingStepText).
  std::optional<std::string> Transcript;
  // Exactly what the device received; nullopt: not compared.
  std::optional<std::string> Wire;
  // The device floods or drips: the session must end within its budget plus
  // one wait (and the close), holding a bounded amount of input.
  bool Bounded = false;
  // One more step whose answer is UnsendableAnswer(): added to the answers,
  // and its masked record to the transcript, when the case runs.
  bool EndsWithAnUnsendableAnswer = false;
  // Without a Transcript: comm.log is the record of the failing first step
  // alone, its text made of this repeated (the newest part of what a device
  // sent that streams or floods; empty: no text at all). nullopt: there is
  // no comm.log.
  std::optional<std::string> FailingStepText = std::nullopt;
};

void PrintTo(const DeviceCase& c, std::ostream* out) {
  *out << c.Name;
}

std::vector<DeviceCase> DeviceCases() {
  const std::string menu = "\r\n1) status\r\n2) reset system\r\n";
  return {
      {"AllPromptsPromptly",
       kChallenges,
       kAnswers,
       {Send("\r\nLab AP\r\npassword:"), Expect("tulvexon\r\n"), Send(menu + "Command>"),
        Expect("reset system\r\n"), Send("\r\nReset the access point (y/n)?"), Expect("y\r\n"),
        Send("\r\nRebooting...\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "\r\nLab AP\r\npassword:", "-> ********", "Step #2", menu + "Command>",
                "-> ************", "Step #3", "\r\nReset the access point (y/n)?", "-> *"}),
       "tulvexon\r\nreset system\r\ny\r\n"},
      {"ClosesRightAfterTheLastAnswer",
       kChallenges,
       kAnswers,
       {Send("password:Command>"), Expect("tulvexon\r\nreset system\r\n"), Send("(y/n)?"),
        Expect("y\r\n"), Close()},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", "Command>", "-> ************",
                "Step #3", "(y/n)?", "-> *"}),
       "tulvexon\r\nreset system\r\ny\r\n"},
      // A console that echoes what it reads sends every answer back: the
      // received text shows each one as the answer's own record does.
      {"EchoedAnswersAreMasked",
       kChallenges,
       kAnswers,
       {Send("password:"), Expect("tulvexon\r\n"), Send("tulvexon\r\n" + menu + "Command>"),
        Expect("reset system\r\n"),
        Send("reset system\r\nlast login: tulvexon\r\n\r\nReset the access point (y/n)?"),
        Expect("y\r\n"), Send("y\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "password:", "-> ********", "Step #2",
                "********\r\n" + menu + "Command>", "-> ************", "Step #3",
                "************\r\nlast login: ********\r\n\r\nReset the access point (y/n)?",
                "-> *"}),
       "tulvexon\r\nreset system\r\ny\r\n"},
      {"EchoSplitAcrossPacketsAndEndedByCrNul",
       {"password:", "Command>"},
       {"tulvexon", "reset system"},
       {Send("password:"), Expect("tulvexon\r\n"), Send("tu"), Pause(50), Send("lvex"), Pause(50),
        Send("on\r"), Pause(50), Send(std::string("\0\r\nCommand>", 11)),
        Expect("reset system\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "password:", "-> ********", "Step #2",
                std::string("********\r\0\r\nCommand>", 20), "-> ************"}),
       "tulvexon\r\nreset system\r\n"},
      {"EchoSplitAcrossTwoWaits",
       {"password:", "Command>"},
       {"tulvexon", "reset system"},
       {Send("password:"), Expect("tulvexon\r\n"), Send("tulv"),
        Pause(TThReset::kPromptWaitMs + 300), Send("exon\r\n\r\nCommand>"),
        Expect("reset system\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", "********\r\n\r\nCommand>",
                "-> ************"}),
       "tulvexon\r\nreset system\r\n"},
      // The device stops reading before the last answer: the send gives up
      // part way, and the step fails instead of a "Reset OK" for an answer
      // the device never got.
      {"LastAnswerCannotBeSent",
       kChallenges,
       {"tulvexon", "reset system"},
       {Send("password:"), Expect("tulvexon\r\n"), Send("Command>"), Expect("reset system\r\n"),
        Send("(y/n)?"), Deaf(kDeafLongerThanTheSendMs)},
       5000,
       Reports({"ShowStepFailed(2)"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", "Command>", "-> ************",
                "Step #3", "(y/n)?"}),
       std::nullopt,
       /*Bounded=*/false,
       /*EndsWithAnUnsendableAnswer=*/true},
      {"PromptFirstWithNoBanner",
       {"password:"},
       {"tulvexon"},
       {Send("password:"), Expect("tulvexon\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "password:", "-> ********"}),
       "tulvexon\r\n"},
      // Each prompt stands at the very start of what a wait holds, followed
      // by more than a wait may hold. Depending on how the burst is read, a
      // wait ends on the held-input limit in the pass that found its prompt;
      // the prompt counts as found either way.
      {"PromptFirstWithMoreThanAWaitHoldsBehindIt",
       {"password:", "Command>"},
       {"tulvexon", "reset system"},
       {Send("password:Command>" + std::string(200 * 1024, '.')),
        Expect("tulvexon\r\nreset system\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", "Command>", "-> ************"}),
       "tulvexon\r\nreset system\r\n"},
      // The start of the prompt is held from an earlier wait; its end comes
      // at the head of a burst larger than a wait may hold, so the wait that
      // finds it also runs past the limit.
      {"PromptCompletedByABurstPastTheHeldInputLimit",
       {"password:"},
       {"tulvexon"},
       {Send("\r\npass"), Pause(TThReset::kPromptWaitMs + 300),
        Send("word:" + std::string(200 * 1024, '.')), Expect("tulvexon\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "\r\npassword:", "-> ********"}),
       "tulvexon\r\n"},
      {"PromptSplitAcrossPacketsMoreThanAWaitApart",
       {"password:"},
       {"tulvexon"},
       {Send("\r\npass"), Pause(1300), Send("word:"), Expect("tulvexon\r\n")},
       5000,
       Reports({"ShowResetOk"}),
       Records({"Step #1", "\r\npassword:", "-> ********"}),
       "tulvexon\r\n"},
      // The step that failed ends the transcript with what the device sent
      // in it, without an answer line.
      {"SecondPromptNeverComes",
       kChallenges,
       kAnswers,
       {Send("password:"), Expect("tulvexon\r\n"), Send("\r\nWelcome\r\n")},
       1500,
       Reports({"ShowStepFailed(1)"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", "\r\nWelcome\r\n"}),
       "tulvexon\r\n"},
      {"ClosesInTheMiddle",
       kChallenges,
       kAnswers,
       {Send("password:"), Expect("tulvexon\r\n"), Send("\r\nCommand"), Close()},
       1500,
       Reports({"ShowStepFailed(1)"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", "\r\nCommand"}),
       "tulvexon\r\n"},
      // A console that echoes, then hangs up after a wrong password: the
      // echo in the failing step's record is masked as everywhere else.
      {"EchoesAWrongPasswordAndHangsUp",
       kChallenges,
       {"wrong", "reset system", "y"},
       {Send("password:"), Expect("wrong\r\n"), Send("wrong\r\n\r\nLogin incorrect\r\n"), Close()},
       1500,
       Reports({"ShowStepFailed(1)"}),
       Records({"Step #1", "password:", "-> *****", "Step #2", "*****\r\n\r\nLogin incorrect\r\n"}),
       "wrong\r\n"},
      // The budget ends while the device echoes the password: the part of
      // it that came is masked as well.
      {"EchoCutByTheBudget",
       kChallenges,
       kAnswers,
       {Send("password:"), Expect("tulvexon\r\n"), Send("\r\nlast login: tulv")},
       1500,
       Reports({"ShowStepFailed(1)"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", "\r\nlast login: ****"}),
       "tulvexon\r\n"},
      {"NoStepsIsResetOkAtOnce",
       {},
       {},
       {Send("password:")},
       5000,
       Reports({"ShowResetOk"}),
       std::nullopt,
       ""},
      // A wait for an empty prompt reads nothing: the failing step's record
      // has no text.
      {"EmptyChallengeNeverCompletes",
       {"password:", ""},
       {"tulvexon", "x"},
       {Send("password:"), Expect("tulvexon\r\n"), Send("\r\n> ")},
       1000,
       Reports({"ShowStepFailed(1)"}),
       Records({"Step #1", "password:", "-> ********", "Step #2", ""}),
       "tulvexon\r\n"},
      {"StreamsWithoutThePrompt",
       {"password:"},
       {"tulvexon"},
       {Stream("working...\r\n", 200)},
       1500,
       Reports({"ShowStepFailed(0)"}),
       std::nullopt,
       "",
       true,
       false,
       "working...\r\n"},
      {"FloodsWithoutThePrompt",
       {"password:"},
       {"tulvexon"},
       {Flood(SIZE_MAX)},
       1500,
       Reports({"ShowStepFailed(0)"}),
       std::nullopt,
       "",
       true,
       false,
       "."},
      {"FloodsThenPrompts",
       {"password:"},
       {"tulvexon"},
       {Flood(8 * 1024 * 1024), Send("\r\npassword:"), Expect("tulvexon\r\n")},
       20000,
       Reports({"ShowResetOk"}),
       std::nullopt,  // checked below: only the newest part of the flood is kept
       "tulvexon\r\n",
       true},
      {"OptionStormWithoutReadingTheReplies",
       {"password:"},
       {"tulvexon"},
       {StormWithoutReading(SIZE_MAX)},
       1500,
       Reports({"ShowStepFailed(0)"}),
       std::nullopt,
       std::nullopt,
       true,
       false,
       ""},
  };
}

class DeviceBehaviour : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceBehaviour, EndsWithOneOutcomeAndGivesTheTokenBack) {
  const DeviceCase& c = GetParam();
  std::vector<std::string> answers = c.Answers;
  std::optional<std::string> expected = c.Transcript;
  if (c.EndsWithAnUnsendableAnswer) {
    answers.push_back(UnsendableAnswer());
    if (expected) *expected += Records({MaskedAnswer(UnsendableAnswer())});
  }
  ScopedWorkingDir dir;
  // Left by an earlier session: deleted when the new one starts.
  WriteFile(dir.File("comm.log"), "Step #1\r\nold\r\n-> *\r\n");
  ScriptedDevice device(c.Device);
  SessionRig rig(c.Challenges, answers);

  const int64_t started = NowMs();
  int64_t elapsed = 0;
  size_t mostHeld = 0;
  {
    TThReset session(rig.Context(), c.BudgetMs);
    StopOnExit stopOnExit(rig);
    session.TelnetClient->RemotePort = std::to_string(device.Port());
    session.Start();
    ASSERT_TRUE(rig.PumpUntilTokenBack(static_cast<int>(c.BudgetMs) + 15000))
        << "the session never gave the token back";
    elapsed = NowMs() - started;
    mostHeld = session.MostInputHeld.load();
  }

  EXPECT_EQ(rig.Reporter.Calls, c.Calls);
  EXPECT_TRUE(rig.Reporter.AllOnMainThread);
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0)) << "token not given back";
  // Whatever the device sent back, the password never reaches the file.
  EXPECT_EQ(ReadFile(dir.File("comm.log")).find("tulvexon"), std::string::npos);
  if (expected) {
    EXPECT_EQ(ReadFile(dir.File("comm.log")), *expected);
  } else if (!c.FailingStepText) {
    if (c.Name != "FloodsThenPrompts") {
      EXPECT_FALSE(FileExists(dir.File("comm.log")));
    }
  } else {
    // Only the record of the failing first step, with the newest part of
    // what the device sent: bounded, and nothing but the device's text.
    const std::string transcript = ReadFile(dir.File("comm.log"));
    const std::string header = "Step #1\r\n";
    ASSERT_GE(transcript.size(), header.size() + 2) << transcript;
    EXPECT_EQ(transcript.substr(0, header.size()), header);
    EXPECT_EQ(transcript.substr(transcript.size() - 2), "\r\n");
    const std::string text =
        transcript.substr(header.size(), transcript.size() - header.size() - 2);
    EXPECT_LE(text.size(), TThReset::kKeptInputBytes);
    if (c.FailingStepText->empty()) {
      EXPECT_EQ(text, "");
    } else {
      std::string repeated;
      while (repeated.size() < text.size() + 2 * c.FailingStepText->size()) {
        repeated += *c.FailingStepText;
      }
      EXPECT_NE(repeated.find(text), std::string::npos) << text;
    }
  }
  // The session closed the connection on its way out.
  ASSERT_TRUE(device.WaitEnded(kDeafLongerThanTheSendMs + 2000));
  if (c.Wire) {
    EXPECT_EQ(device.Received(), *c.Wire);
  }
  EXPECT_EQ(device.Failure(), "");
  if (c.Bounded) {
    EXPECT_LE(elapsed, c.BudgetMs + TThReset::kPromptWaitMs + kSlackMs);
    EXPECT_LE(mostHeld, kHeldBound);
  }
  if (c.Name == "FloodsThenPrompts") {
    // The text before the prompt was 8 MiB: the record keeps its newest part.
    const std::string transcript = ReadFile(dir.File("comm.log"));
    const std::string header = "Step #1\r\n";
    const std::string tail = "\r\n-> ********\r\n";
    ASSERT_GT(transcript.size(), header.size() + tail.size());
    EXPECT_EQ(transcript.substr(0, header.size()), header);
    EXPECT_EQ(transcript.substr(transcript.size() - tail.size()), tail);
    const std::string received =
        transcript.substr(header.size(), transcript.size() - header.size() - tail.size());
    EXPECT_GE(received.size(), TThReset::kKeptInputBytes);
    EXPECT_LE(received.size(), kHeldBound);
    EXPECT_EQ(received.find_first_not_of('.'),
              received.size() - std::string("\r\npassword:").size());
  }
}

INSTANTIATE_TEST_SUITE_P(ResetSession, DeviceBehaviour, testing::ValuesIn(DeviceCases()),
                         [](const testing::TestParamInfo<DeviceCase>& param) {
                           return param.param.Name;
                         });

TEST(ResetSession, CreationSetsTheClientUpForTheDevice) {
  SessionRig rig(kChallenges, kAnswers, "198.18.7.1");
  TThReset session(rig.Context());
  EXPECT_EQ(session.TelnetClient->RemoteHost, "198.18.7.1");
  EXPECT_EQ(session.TelnetClient->RemotePort, "23");
  EXPECT_EQ(session.TelnetClient->TimeoutMs.load(), 1000);
  EXPECT_EQ(session.StepIndex.load(), 0);
  EXPECT_FALSE(session.Finished());
  // Never started: disposal has nothing to wait for, and no token is given back.
  EXPECT_FALSE(rig.ResetIdleEvent.IsSet());
}

TEST(ResetSession, RefusedConnectionIsConnectFailedWithNoTranscript) {
  ScopedWorkingDir dir;
  WriteFile(dir.File("comm.log"), "Step #1\r\nold\r\n-> *\r\n");
  RefusingPort refusing;
  SessionRig rig(kChallenges, kAnswers);
  TThReset session(rig.Context());
  StopOnExit stopOnExit(rig);
  session.TelnetClient->RemotePort = std::to_string(refusing.Port());
  session.Start();
  ASSERT_TRUE(rig.PumpUntilTokenBack(5000));
  EXPECT_EQ(rig.Reporter.Calls, Reports({"ShowConnectFailed"}));
  EXPECT_FALSE(FileExists(dir.File("comm.log")));
  EXPECT_EQ(session.StepIndex.load(), 0);
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0));
}

TEST(ResetSession, FactoryStartsASessionOnPort23) {
  ScopedWorkingDir dir;
  // An address of this machine's loopback on which nothing serves port 23.
  const std::string host = "127.77." + std::to_string(getpid() % 250) + ".1";
  SessionRig rig(kChallenges, kAnswers, host);
  std::unique_ptr<IResetSession> session = MakeResetSessionFactory()(rig.Context());
  StopOnExit stopOnExit(rig);
  ASSERT_NE(session, nullptr);
  auto* reset = dynamic_cast<TThReset*>(session.get());
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->TelnetClient->RemotePort, "23");
  ASSERT_TRUE(rig.PumpUntilTokenBack(5000));
  EXPECT_EQ(rig.Reporter.Calls, Reports({"ShowConnectFailed"}));
  EXPECT_TRUE(session->WaitFor(1000));
  EXPECT_TRUE(session->Finished());
}

TEST(ResetSession, RealBudgetAcceptsAPromptAtSecond59AndFailsTheNextStepAtSixty) {
  ScopedWorkingDir dir;
  ScriptedDevice device({Send("password:"), Expect("tulvexon\r\n"), Pause(58800),
                         Send("\r\nCommand>"), Expect("reset system\r\n"), Send("\r\nSure ")});
  SessionRig rig(kChallenges, kAnswers);
  const int64_t started = NowMs();
  TThReset session(rig.Context());  // the default budget of 60 seconds
  StopOnExit stopOnExit(rig);
  session.TelnetClient->RemotePort = std::to_string(device.Port());
  session.Start();
  ASSERT_TRUE(rig.PumpUntilTokenBack(75000));
  const int64_t elapsed = NowMs() - started;

  EXPECT_EQ(rig.Reporter.Calls, Reports({"ShowStepFailed(2)"}));
  EXPECT_EQ(ReadFile(dir.File("comm.log")),
            Records({"Step #1", "password:", "-> ********", "Step #2", "\r\nCommand>",
                     "-> ************", "Step #3", "\r\nSure "}));
  // Not given up before the budget was spent, and not long after it.
  EXPECT_GE(elapsed, 60000 - 2);
  EXPECT_LE(elapsed, 60000 + TThReset::kPromptWaitMs + kSlackMs);
  EXPECT_EQ(device.Failure(), "");
}

// After the last answer the device gets one prompt wait to take it and close
// its side; the session closes only then (BusyBox telnetd may otherwise end
// the login session before the last answer has been read).
TEST(ResetSession, DeviceClosesFirstAfterTheLastAnswer) {
  ScopedWorkingDir dir;
  ScriptedDevice device({Send("password:"), Expect("tulvexon\r\n"), Pause(300), Close()});
  SessionRig rig({"password:"}, {"tulvexon"});
  TThReset session(rig.Context());
  StopOnExit stopOnExit(rig);
  session.TelnetClient->RemotePort = std::to_string(device.Port());
  session.Start();
  ASSERT_TRUE(rig.PumpUntilTokenBack(5000));
  EXPECT_EQ(rig.Reporter.Calls, Reports({"ShowResetOk"}));
  ASSERT_TRUE(device.WaitEnded(2000));
  EXPECT_FALSE(device.ClientClosedFirst());
}

TEST(ResetSession, SessionClosesAfterOneWaitWhenTheDeviceStaysConnected) {
  ScopedWorkingDir dir;
  ScriptedDevice device({Send("password:"), Expect("tulvexon\r\n"), Send("\r\n# ")});
  SessionRig rig({"password:"}, {"tulvexon"});
  TThReset session(rig.Context());
  StopOnExit stopOnExit(rig);
  session.TelnetClient->RemotePort = std::to_string(device.Port());
  session.Start();
  ASSERT_TRUE(rig.PumpUntilTokenBack(5000));
  EXPECT_EQ(rig.Reporter.Calls, Reports({"ShowResetOk"}));
  ASSERT_TRUE(device.WaitEnded(2000));
  const int64_t lingered = device.ClientClosedAtMs() - device.ExpectMetAtMs();
  EXPECT_GE(lingered, TThReset::kPromptWaitMs - 20);
  EXPECT_LE(lingered, TThReset::kPromptWaitMs + kSlackMs);
}

TEST(ResetSession, ShutdownCutsTheWaitAfterTheLastAnswerShort) {
  ScopedWorkingDir dir;
  ScriptedDevice device({Send("password:"), Expect("tulvexon\r\n")});
  SessionRig rig({"password:"}, {"tulvexon"});
  TThReset session(rig.Context());
  StopOnExit stopOnExit(rig);
  session.TelnetClient->RemotePort = std::to_string(device.Port());
  session.Start();
  ASSERT_TRUE(rig.PumpUntilReports(2, 5000));
  rig.StopEvent.Set();
  session.Terminate();
  EXPECT_TRUE(session.WaitFor(500));
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0));
  EXPECT_EQ(rig.Reporter.Calls, Reports({"ShowResetOk"}));
}

// Shutdown: StopEvent is set first, then the session is asked to stop and
// given one wait to end. Whatever the device does, it ends in time, and its
// outcome report is dropped without blocking.
struct ShutdownCase {
  std::string Name;
  std::vector<DeviceStep> Device;
  std::vector<std::string> Challenges = kChallenges;
};

class ShutdownWhileWaiting : public testing::TestWithParam<ShutdownCase> {};

TEST_P(ShutdownWhileWaiting, EndsWithinOneWaitAndDropsTheReport) {
  ScopedWorkingDir dir;
  ScriptedDevice device(GetParam().Device);
  SessionRig rig(GetParam().Challenges, kAnswers);
  TThReset session(rig.Context());
  StopOnExit stopOnExit(rig);
  session.TelnetClient->RemotePort = std::to_string(device.Port());
  session.Start();
  ASSERT_TRUE(rig.PumpUntilReports(1, 5000));
  ASSERT_TRUE(device.WaitConnected(5000));
  rig.Pump(300);  // the session is inside a wait for the prompt (or a pause) by now

  rig.StopEvent.Set();
  session.Terminate();
  EXPECT_TRUE(session.WaitFor(TThReset::kPromptWaitMs + 500));
  EXPECT_TRUE(rig.ResetIdleEvent.Wait(0));
  // The outcome was dropped: serving the loop again runs nothing.
  rig.Pump(100);
  EXPECT_EQ(rig.Reporter.Calls, kStarted);
  EXPECT_TRUE(device.WaitEnded(2000));
}

INSTANTIATE_TEST_SUITE_P(
    ResetSession, ShutdownWhileWaiting,
    testing::Values(ShutdownCase{"SilentDevice", {Send("\r\nLab AP\r\n")}},
                    ShutdownCase{"StreamingDevice", {Stream("working...\r\n", 100)}},
                    // Every wait for an empty prompt returns at once: the
                    // session pauses between them. (A device that closed no
                    // longer keeps a session waiting: its step fails at once.)
                    ShutdownCase{"PromptThatIsEmpty", {Send("\r\nLab AP\r\n")}, {""}}),
    [](const testing::TestParamInfo<ShutdownCase>& param) { return param.param.Name; });

// Objects that an abandoned session may still use: kept for the life of the
// process, as shutdown keeps them (the list itself is never destroyed either).
std::vector<void*>& KeptForAbandonedSessions() {
  static auto* kept = new std::vector<void*>;
  return *kept;
}

// A connect that never completes (the device's listen queue is full, so its
// kernel drops our SYNs): shutdown gives the session its one second, then
// leaves it behind; nothing blocks.
TEST(ResetSession, ShutdownWhileTheConnectHangsLeavesTheSessionBehind) {
  ScopedWorkingDir dir;
  HangingPort hanging;

  auto* rig = new SessionRig(kChallenges, kAnswers);
  KeptForAbandonedSessions().push_back(rig);
  auto* session = new TThReset(rig->Context());
  session->TelnetClient->RemotePort = std::to_string(hanging.Port());
  session->Start();
  ASSERT_TRUE(rig->PumpUntilReports(1, 5000));

  rig->StopEvent.Set();
  session->Terminate();
  const int64_t asked = NowMs();
  const bool ended = session->WaitFor(TThReset::kPromptWaitMs);
  if (ended) {
    // The system gave up on the connection early after all.
    delete session;
    GTEST_SKIP() << "the connection attempt did not hang here";
  }
  session->Abandon();
  KeptForAbandonedSessions().push_back(session);
  EXPECT_LE(NowMs() - asked, TThReset::kPromptWaitMs + kSlackMs);
  // The session still holds the token: no second session could start.
  EXPECT_FALSE(rig->ResetIdleEvent.IsSet());
  EXPECT_EQ(rig->Reporter.Calls, kStarted);

  // The device's queue goes away: the abandoned session ends on its own,
  // dropping its report, and gives the token back.
  hanging.Release();
  EXPECT_TRUE(rig->ResetIdleEvent.Wait(5000));
}

// The window side, as the status operations see it.
class RecordingView : public IMainView {
 public:
  void SetHostText(int32_t, HostColumn, const std::string&) override {}
  std::string HostText(int32_t, HostColumn) const override { return {}; }
  void SetStatusText(const std::string& text) override { Statuses.push_back(text); }
  int TrayImageIndex() const override { return Tray; }
  void SetTrayImage(int index) override {
    Tray = index;
    TrayChanges.push_back(index);
  }
  std::vector<std::string> Statuses;
  int Tray = 0;
  std::vector<int> TrayChanges;
};

// Three sessions in a row through the real status operations: the failure
// picture stays through a later attempt until one succeeds.
TEST(ResetSession, OutcomesReachTheStatusLineTrayAndEventLog) {
  ScopedWorkingDir dir;
  RecordingView view;
  SessionRig rig(kChallenges, kAnswers);
  StatusReporter status(view, rig.Host);
  SessionContext context = rig.Context();
  context.Reporter = &status;

  const auto play = [&](uint16_t port, uint32_t budgetMs) {
    TThReset session(context, budgetMs);
    session.TelnetClient->RemotePort = std::to_string(port);
    session.Start();
    if (!rig.PumpUntilTokenBack(static_cast<int>(budgetMs) + 5000)) {
      ADD_FAILURE() << "the session never gave the token back";
      rig.StopEvent.Set();  // releases it from its report, as shutdown would
    }
    EXPECT_TRUE(rig.ResetIdleEvent.Wait(0));  // taken again, as the reset rule would
  };

  {
    RefusingPort refusing;
    play(refusing.Port(), 1000);
  }
  {
    ScriptedDevice device({Send("password:"), Expect("tulvexon\r\n")});
    play(device.Port(), 1000);
  }
  {
    ScriptedDevice device({Send("password:"), Expect("tulvexon\r\n"), Send("Command>"),
                           Expect("reset system\r\n"), Send("(y/n)?"), Expect("y\r\n")});
    play(device.Port(), 5000);
  }

  ASSERT_EQ(view.Statuses.size(), 6u);
  EXPECT_EQ(view.Statuses[0], "Trying to reset...");
  EXPECT_EQ(view.Statuses[1], "Unable to reset, cannot connect to 127.0.0.1");
  EXPECT_EQ(view.Statuses[2], "Trying to reset...");
  EXPECT_EQ(view.Statuses[3], "Unable to reset, invalid response in step #2");
  EXPECT_EQ(view.Statuses[4], "Trying to reset...");
  EXPECT_EQ(view.Statuses[5].rfind("Reset OK - ", 0), 0u) << view.Statuses[5];
  EXPECT_EQ(view.TrayChanges, (std::vector<int>{1, 2, 2, 0}));

  const std::string log = ReadFile(dir.File("watchdog.log"));
  const std::vector<std::string> endings = {": Unable to reset, cannot connect to 127.0.0.1\r\n",
                                            ": Unable to reset, invalid response in step #2\r\n",
                                            ": Reset OK\r\n"};
  size_t from = 0;
  for (const std::string& ending : endings) {
    const size_t at = log.find(ending, from);
    ASSERT_NE(at, std::string::npos) << log;
    from = at + ending.size();
  }
  EXPECT_EQ(from, log.size());
  // The password shows nowhere the user can see.
  for (const std::string& text : view.Statuses) {
    EXPECT_EQ(text.find("tulvexon"), std::string::npos);
  }
  EXPECT_EQ(log.find("tulvexon"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("comm.log")).find("tulvexon"), std::string::npos);
}

// A last answer that could not be sent reads as an invalid response in its
// own step, and the session gave up on it within its budget.
TEST(ResetSession, UnsentLastAnswerIsAnInvalidResponseInItsStep) {
  ScopedWorkingDir dir;
  RecordingView view;
  SessionRig rig({"password:"}, {UnsendableAnswer()});
  StatusReporter status(view, rig.Host);
  SessionContext context = rig.Context();
  context.Reporter = &status;
  ScriptedDevice device({Send("password:"), Deaf(kDeafLongerThanTheSendMs)});
  {
    TThReset session(context, 5000);
    StopOnExit stopOnExit(rig);
    session.TelnetClient->RemotePort = std::to_string(device.Port());
    session.Start();
    ASSERT_TRUE(rig.PumpUntilTokenBack(5000 + 5000));
    EXPECT_EQ(session.StepIndex.load(), 0);
  }
  ASSERT_EQ(view.Statuses.size(), 2u);
  EXPECT_EQ(view.Statuses[1], "Unable to reset, invalid response in step #1");
  EXPECT_TRUE(device.WaitEnded(kDeafLongerThanTheSendMs + 2000));
}

// A wrong password: the device says "Login incorrect" and hangs up. The
// closed connection can bring no prompt, so the step fails as soon as the
// close is seen, with the outcome a budget spent would give; comm.log ends
// with what the device said in that step.
TEST(ResetSession, DeviceThatHangsUpAfterAWrongPasswordFailsTheStepAtOnce) {
  ScopedWorkingDir dir;
  RecordingView view;
  SessionRig rig(kChallenges, {"wrong", "reset system", "y"});
  StatusReporter status(view, rig.Host);
  SessionContext context = rig.Context();
  context.Reporter = &status;
  ScriptedDevice device({Send("\r\nLab AP\r\npassword:"), Expect("wrong\r\n"),
                         Send("\r\nLogin incorrect\r\n"), Close()});
  {
    // Far more than the test waits for it: only a step that fails at once
    // ends the session within the wait.
    TThReset session(context, static_cast<uint32_t>(4 * test::kPatientWaitMs));
    StopOnExit stopOnExit(rig);
    session.TelnetClient->RemotePort = std::to_string(device.Port());
    session.Start();
    ASSERT_TRUE(rig.PumpUntilTokenBack(test::kPatientWaitMs))
        << "the session still waits for a device that hung up";
    EXPECT_EQ(session.StepIndex.load(), 1);
  }
  EXPECT_EQ(view.Statuses,
            (std::vector<std::string>{"Trying to reset...",
                                      "Unable to reset, invalid response in step #2"}));
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(transcript, Records({"Step #1", "\r\nLab AP\r\npassword:", "-> *****", "Step #2",
                                 "\r\nLogin incorrect\r\n"}));
  // The last record holds no answer line.
  const size_t last = transcript.rfind("Step #2\r\n");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(transcript.find("-> ", last), std::string::npos);
  EXPECT_EQ(device.Failure(), "");
}

}  // namespace
}  // namespace pingard
