#include "reset/method_session.h"

#include <utility>

#include "net/ticks.h"
#include "reset/command_session.h"
#include "reset/http_session.h"
#include "reset/ssh_session.h"
#include "reset/token_return.h"
#include "reset/transcript.h"

namespace pingard {

MethodSession::MethodSession(const SessionContext& context, uint32_t budgetMs)
    : context_(context), budgetMs_(budgetMs) {}

MethodSession::~MethodSession() {
  StopAndWait();
}

void MethodSession::StopAndWait() {
  // A derived destructor has normally stopped the worker already, so the base destructor's call
  // ends here.
  if (stopped_) return;
  stopped_ = true;
  Terminate();
  // After a failed start there is no thread, and an infinite wait could never be relied on to end.
  if (!startFailed_) WaitFor(Event::kInfinite);
}

void MethodSession::Start() {
  try {
    WorkerThread::Start();
  } catch (...) {
    startFailed_ = true;
    throw;
  }
}

void MethodSession::Terminate() {
  WorkerThread::Terminate();
  // The event is manual and is not reset here, so a pause under way ends and later ones return at
  // once.
  wake_.Set();
}

void MethodSession::Cancel() {
  // Every wait of a method looks at the stop request at least every few
  // hundred ms; the outcome it then returns gives way to the cancel.
  if (ending_.Cancel()) Terminate();
}

uint32_t MethodSession::BudgetLeftMs() const {
  const uint32_t elapsed = ElapsedTicks(startTick_, CurrentTick());
  // Clamped, since an unsigned difference would wrap: 61000 ms into a 60000 ms budget gives 0.
  return elapsed >= budgetMs_ ? 0 : budgetMs_ - elapsed;
}

std::string MethodSession::BudgetText() const {
  // Rounds to the nearest second: 1499 ms gives "1 s", 1500 ms gives "2 s".
  return std::to_string((budgetMs_ + 500) / 1000) + " s";
}

void MethodSession::Pause(uint32_t timeoutMs) {
  wake_.Wait(timeoutMs);
}

void MethodSession::Execute() {
  // Declared first, so it runs last: the token goes back as the session's very
  // last act, after a failure, a normal end and an escaping error alike.
  TokenReturn tokenReturn(context_.ResetIdleEvent);
  try {
    startTick_ = CurrentTick();
    DeleteTranscript();
    Report([](IResetReporter& reporter) { reporter.ShowResetStarted(); });
    // Cancelled while the start was reported: the method does nothing.
    const MethodOutcome outcome =
        ending_.Cancelled() ? MethodOutcome::Failure("cancelled") : Perform();
    if (!ending_.SettleOutcome()) {
      Report([](IResetReporter& reporter) { reporter.ShowCancelled(); });
      return;
    }
    switch (outcome.What) {
      case MethodOutcome::Kind::Ok:
        Report([](IResetReporter& reporter) { reporter.ShowResetOk(); });
        break;
      case MethodOutcome::Kind::CannotConnect:
        Report([host = outcome.Detail](IResetReporter& reporter) {
          reporter.ShowCannotConnectTo(host);
        });
        break;
      case MethodOutcome::Kind::Failed:
        Report([reason = std::string(ResetMethodName(context_.Restart.Method)) + ": " +
                         outcome.Detail](IResetReporter& reporter) {
          reporter.ShowMethodFailed(reason);
        });
        break;
    }
  } catch (...) {
    // An error escaped the method: no outcome is reported, and a later
    // cancel has nothing to change.
    ending_.SettleOutcome();
  }
}

bool MethodSession::RunOnMain(std::function<void()> operation) {
  if (!context_.Dispatcher || !context_.StopEvent) return false;
  // The session waits until the operation has run, or until StopEvent is set
  // (shutdown no longer serves it: it is dropped).
  return context_.Dispatcher->RunOnMain(std::move(operation), *context_.StopEvent);
}

bool MethodSession::Report(std::function<void(IResetReporter&)> statusOperation) {
  IResetReporter* reporter = context_.Reporter;
  if (!reporter) return false;
  return RunOnMain([reporter, operation = std::move(statusOperation)] { operation(*reporter); });
}

bool MethodSession::StoreHostKey(const std::string& hostKey) {
  if (!context_.StoreHostKey) return false;
  return RunOnMain([store = context_.StoreHostKey, hostKey] { store(hostKey); });
}

std::unique_ptr<IResetSession> StartMethodSession(const SessionContext& context,
                                                  uint32_t budgetMs) {
  std::unique_ptr<MethodSession> session;
  switch (context.Restart.Method) {
    case ResetMethod::Ssh:
      session = std::make_unique<SshSession>(context, budgetMs);
      break;
    case ResetMethod::Http:
      session = std::make_unique<HttpSession>(context, budgetMs);
      break;
    case ResetMethod::Command:
      session = std::make_unique<CommandSession>(context, budgetMs);
      break;
    case ResetMethod::Telnet:
      return nullptr;
  }
  // Started only once fully constructed, because the worker calls the derived class's Perform. If
  // this throws, the session is destroyed without waiting.
  session->Start();
  return session;
}

}  // namespace pingard
