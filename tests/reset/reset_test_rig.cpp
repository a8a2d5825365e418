// The parts of the reset tests' support that need nothing from the system:
// the rig a session runs in, and the transcript and device-script helpers.
#include <chrono>
#include <memory>
#include <utility>

#include "reset/reset_session.h"
#include "reset/transcript.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard::resettest {

namespace {

// The pump's step, so that a report is run promptly.
constexpr int kPollStepMs = 20;

}  // namespace

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SessionRig::SessionRig(std::vector<std::string> challenges, std::vector<std::string> answers,
                       std::string host)
    : Challenges(std::move(challenges)), Answers(std::move(answers)), Host(std::move(host)) {}

SessionContext SessionRig::Context() {
  SessionContext context;
  context.ResetHostName = Host;
  context.Challenges = &Challenges;
  context.Answers = &Answers;
  context.ResetIdleEvent = &ResetIdleEvent;
  context.StopEvent = &StopEvent;
  context.Dispatcher = &Dispatcher;
  context.Reporter = &Reporter;
  return context;
}

std::vector<std::string> StartedAnd(const std::string& last) {
  return {"ShowResetStarted", last};
}

RestartSettings CommandRestart(const std::string& command) {
  RestartSettings restart;
  restart.Method = ResetMethod::Command;
  restart.Command = command;
  restart.Password = kCommandPassword;
  return restart;
}

MethodRun RunMethodSession(SessionRig& rig, const RestartSettings& restart, uint32_t budgetMs,
                           int waitMs, int stopAfterMs) {
  SessionContext context = rig.Context();
  context.Restart = restart;
  MethodRun run;
  int64_t started = NowMs();
  std::unique_ptr<IResetSession> session = MakeResetSessionFactory(budgetMs)(context);
  StopOnExit stopOnExit(rig);
  if (stopAfterMs >= 0) {
    rig.Pump(stopAfterMs);
    started = NowMs();
    session->Terminate();
  }
  run.Ended = rig.PumpUntilTokenBack(waitMs);
  run.Ms = NowMs() - started;
  run.Calls = rig.Reporter.Calls;
  return run;
}

bool SessionRig::PumpUntilTokenBack(int timeoutMs) {
  return test::WaitUntil([this] { return ResetIdleEvent.IsSet(); }, timeoutMs, PumpFor(),
                         kPollStepMs);
}

void SessionRig::Pump(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) Dispatcher.ProcessOne(kPollStepMs);
}

bool SessionRig::PumpUntilReports(size_t count, int timeoutMs) {
  return test::WaitUntil([this, count] { return Reporter.Calls.size() >= count; }, timeoutMs,
                         PumpFor(), kPollStepMs);
}

std::function<void(int)> SessionRig::PumpFor() {
  return [this](int ms) { Dispatcher.ProcessOne(static_cast<uint32_t>(ms)); };
}

std::string Records(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record + "\r\n";
  return bytes;
}

std::string CheckTranscript(const std::string& transcript,
                            const std::vector<std::string>& challenges,
                            const std::vector<std::string>& answers, size_t steps,
                            const std::optional<std::string>& failingStepHolds) {
  size_t at = 0;
  for (size_t step = 0; step < steps; ++step) {
    const std::string header = TranscriptStepHeader(static_cast<int32_t>(step) + 1) + "\r\n";
    if (transcript.compare(at, header.size(), header) != 0) {
      return "no header for step " + std::to_string(step + 1);
    }
    at += header.size();
    const std::string end = challenges[step] + "\r\n" + MaskedAnswer(answers[step]) + "\r\n";
    const size_t found = transcript.find(end, at);
    if (found == std::string::npos)
      return "no prompt and answer for step " + std::to_string(step + 1);
    at = found + end.size();
  }
  if (failingStepHolds) {
    const std::string header = TranscriptStepHeader(static_cast<int32_t>(steps) + 1) + "\r\n";
    if (transcript.compare(at, header.size(), header) != 0) {
      return "no header for the failing step " + std::to_string(steps + 1);
    }
    // The rest is the one record of the text received, with no answer after it.
    const std::string text = transcript.substr(at + header.size());
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
      return "the failing step's record does not end the transcript";
    }
    if (text.find(*failingStepHolds) == std::string::npos) {
      return "the failing step's record lacks \"" + *failingStepHolds + "\"";
    }
    if (text.rfind("-> ", 0) == 0 || text.find("\r\n-> ") != std::string::npos) {
      return "the failing step's record has an answer line";
    }
    return "";
  }
  if (at != transcript.size()) return "more than " + std::to_string(steps) + " steps";
  return "";
}

DeviceStep Send(std::string bytes) {
  return {DeviceStep::Kind::Send, std::move(bytes), 0, 0};
}
DeviceStep Pause(int ms) {
  return {DeviceStep::Kind::Pause, {}, ms, 0};
}
DeviceStep Expect(std::string text) {
  return {DeviceStep::Kind::Expect, std::move(text), 0, 0};
}
DeviceStep Close() {
  return {DeviceStep::Kind::Close, {}, 0, 0};
}
DeviceStep Stream(std::string chunk, int intervalMs) {
  return {DeviceStep::Kind::Stream, std::move(chunk), intervalMs, 0};
}
DeviceStep Flood(size_t count) {
  return {DeviceStep::Kind::Flood, {}, 0, count};
}
DeviceStep StormWithoutReading(size_t count) {
  return {DeviceStep::Kind::StormWithoutReading, {}, 0, count};
}

}  // namespace pingard::resettest
