// The dry run of a restart step: the step's own session, run with DryRun set,
// on its own worker, its reports turned into the result.
#include "reset/reset_check.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/reset_seam.h"
#include "platform/main_dispatcher.h"
#include "reset/command_session.h"
#include "reset/http_session.h"
#include "reset/method_session.h"
#include "reset/reset_session.h"
#include "reset/ssh_session.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// How often the wait for the session's end looks at the caller's stop.
constexpr uint32_t kStopLookMs = 50;

// There is no main thread to hand the session's reports to: they run on the
// session's worker, where the reporter below only takes note of them.
class InlineDispatcher : public IMainDispatcher {
 public:
  void Post(std::function<void()> fn) override { fn(); }
};

// The session's outcome, as a check's result. Nothing goes to watchdog.log.
class CheckReporter : public IResetReporter {
 public:
  explicit CheckReporter(std::string host) : host_(std::move(host)) {}

  void ShowResetStarted() override {}
  void ShowConnectFailed() override { Fail(1, "cannot connect to " + host_); }
  void ShowResetOk() override {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = ResetCheckResult{true, 0, {}, {}};
    reported_ = true;
  }
  void ShowStepFailed(int32_t stepIndex) override {
    Fail(stepIndex + 1, "invalid response in step #" + std::to_string(stepIndex + 1));
  }
  void ShowCannotConnectTo(const std::string& host) override {
    Fail(1, "cannot connect to " + host);
  }
  void ShowMethodFailed(const std::string& reason) override { Fail(1, reason); }
  void ShowCancelled() override { Fail(1, "cancelled"); }

  // The result; false when the session reported no outcome.
  bool Take(ResetCheckResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    result = result_;
    return reported_;
  }

 private:
  void Fail(int32_t step, std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = ResetCheckResult{false, step, std::move(reason), {}};
    reported_ = true;
  }

  std::string host_;
  std::mutex mutex_;
  ResetCheckResult result_;
  bool reported_ = false;
};

// What the device sent, fit to be shown: the secrets were masked before;
// control characters go (a tab becomes a blank), line ends become one "\n",
// the blanks and line ends around it are trimmed, and the end is kept when
// it is long, cut where a UTF-8 character starts.
std::string ShownDeviceText(const std::string& received) {
  std::string text;
  for (const char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      if (!text.empty() && text.back() != '\n') text.push_back('\n');
    } else if (c == '\t') {
      text.push_back(' ');
    } else if (byte >= 0x20 && byte != 0x7f) {
      text.push_back(c);
    }
  }
  const auto blank = [](char c) { return c == ' ' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  if (text.size() - start > kDeviceSaidBytes) start = text.size() - kDeviceSaidBytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

// Waits until the session gives the token back, asking it to stop once the
// caller's stop is set; true when that happened.
bool AwaitEnd(IResetSession& session, Event& idle, const Event& stop) {
  bool stopped = false;
  while (!idle.Wait(kStopLookMs)) {
    if (!stopped && stop.IsSet()) {
      session.Terminate();
      stopped = true;
    }
  }
  return stopped || stop.IsSet();
}

// The session of a method other than telnet, not started yet.
std::unique_ptr<MethodSession> MakeMethodSession(const SessionContext& context, uint32_t budgetMs) {
  switch (context.Restart.Method) {
    case ResetMethod::Ssh:
      return std::make_unique<SshSession>(context, budgetMs);
    case ResetMethod::Http:
      return std::make_unique<HttpSession>(context, budgetMs);
    case ResetMethod::Command:
    case ResetMethod::Telnet:  // TThReset's; not asked for here
      break;
  }
  return std::make_unique<CommandSession>(context, budgetMs);
}

ResetCheckResult Stopped(int32_t step) {
  return ResetCheckResult{false, std::max<int32_t>(step, 1), "stopped", {}};
}

}  // namespace

ResetCheckResult CheckResetStep(const ResetStepSettings& step, const Event& stop,
                                uint32_t budgetMs) {
  if (stop.IsSet()) return Stopped(1);

  Event idle(Event::Mode::Auto, false);
  // Never set: the reports always run (inline), the caller's stop ends the
  // session through Terminate instead.
  Event sessionStop(Event::Mode::Manual, false);
  InlineDispatcher dispatcher;
  CheckReporter reporter(step.HostName);
  SessionContext context;
  context.ResetHostName = step.HostName;
  context.Restart = step.Restart;
  context.Challenges = &step.Challenges;
  context.Answers = &step.Answers;
  context.ResetIdleEvent = &idle;
  context.StopEvent = &sessionStop;
  context.Dispatcher = &dispatcher;
  context.Reporter = &reporter;
  // Left empty: a device key seen for the first time is not stored.
  context.StoreHostKey = nullptr;

  ResetCheckResult result;
  bool reported = false;
  bool stopped = false;
  // Runs the session of the step's method to its end; false when it could
  // not start (result then says why).
  const auto run = [&](auto& session) {
    session.DryRun = true;
    try {
      session.Start();
    } catch (const std::exception& error) {
      result =
          ResetCheckResult{false, 1, std::string("cannot start the check: ") + error.what(), {}};
      return false;
    }
    stopped = AwaitEnd(session, idle, stop);
    session.WaitFor(Event::kInfinite);
    reported = reporter.Take(result);
    return true;
  };
  if (step.Restart.Method == ResetMethod::Telnet) {
    auto session = std::make_unique<TThReset>(context, budgetMs);
    if (!run(*session)) return result;
    if (reported && !result.Ok && result.Reason.rfind("invalid response", 0) == 0) {
      // What the device sent since the last prompt found: the text of the
      // step that failed (what the waits held of it), with every answer
      // typed so far masked, as the transcript masks them.
      const size_t typed =
          std::min(static_cast<size_t>(result.FailedStep - 1), step.Answers.size());
      const std::vector<std::string> answers(step.Answers.begin(),
                                             step.Answers.begin() + static_cast<ptrdiff_t>(typed));
      result.DeviceSaid = ShownDeviceText(MaskEchoedAnswers(session->FailedStepReceived, answers));
    }
  } else {
    std::unique_ptr<MethodSession> session = MakeMethodSession(context, budgetMs);
    if (!run(*session)) return result;
    if (reported && !result.Ok) result.DeviceSaid = ShownDeviceText(session->DeviceSaid);
  }

  if (stopped && !(reported && result.Ok)) return Stopped(reported ? result.FailedStep : 1);
  if (!reported) return ResetCheckResult{false, 1, "the check ended without an outcome", {}};
  // A device may send the password back (an echo, a page that shows the form).
  result.DeviceSaid = MaskSecrets(result.DeviceSaid, SecretForms({step.Restart.Password}));
  return result;
}

}  // namespace pingard
