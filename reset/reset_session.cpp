#include "reset/reset_session.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/socket_errors.h"
#include "net/ticks.h"
#include "reset/method_session.h"
#include "reset/token_return.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// Every wait for a prompt. One time-out for the whole wait instead of a
// fresh one for every packet: a device that sends something at least once a
// second but never its prompt would otherwise hold a single wait open for
// ever. The wait also gives up once it holds too much without the prompt;
// what it leaves for the next wait is the newest part of what it held:
// enough to complete a prompt of which only the start has arrived, and
// enough to show in the transcript what the device sent just before its
// prompt.
constexpr WaitOptions kPromptWait{TThReset::kPromptWaitMs, TThReset::kHeldInputLimit,
                                  TThReset::kKeptInputBytes};

// How often a wait that is not a prompt wait looks for a stop request.
constexpr uint32_t kStopCheckMs = 100;

// Closes the connection on every way out once it was made.
class ConnectionCloser {
 public:
  explicit ConnectionCloser(TTelnetClient& client) : client_(client) {}
  ~ConnectionCloser() {
    try {
      client_.CloseConnection();
    } catch (...) {
      // The connection is gone either way; the token must still go back.
    }
  }
  ConnectionCloser(const ConnectionCloser&) = delete;
  ConnectionCloser& operator=(const ConnectionCloser&) = delete;

 private:
  TTelnetClient& client_;
};

}  // namespace

TThReset::TThReset(const SessionContext& context, uint32_t budgetMs)
    : context_(context), budgetMs_(budgetMs) {
  // The session plays the script as it was when the session began, whatever
  // the settings dialog saves meanwhile.
  if (context.Challenges) challenges_ = *context.Challenges;
  if (context.Answers) answers_ = *context.Answers;
  context_.Challenges = &challenges_;
  context_.Answers = &answers_;
  TelnetClient = std::make_unique<TTelnetClient>();
  TelnetClient->RemoteHost = context_.ResetHostName;
  TelnetClient->RemotePort = std::to_string(context_.Restart.EffectivePort());
  TelnetClient->TimeoutMs = kPromptWaitMs;
  // Bounds what a single read can hand over (otherwise up to the kernel's
  // autotuned buffer, several megabytes).
  TelnetClient->ReceiveBufferBytes = kReceiveBufferBytes;
  // Sends have no time-out of their own. A device that floods option
  // requests and never reads our replies fills the send buffer, and the
  // reply sent from inside the read would then block the session for ever;
  // with this, that send fails after one prompt wait and ends the wait.
  TelnetClient->SendTimeoutMs = kPromptWaitMs;
  StepIndex = 0;
}

TThReset::~TThReset() {
  Terminate();
  if (!startFailed_) WaitFor(Event::kInfinite);
  TelnetClient.reset();
}

void TThReset::Start() {
  try {
    WorkerThread::Start();
  } catch (...) {
    // No thread came to be: there is nothing to wait for at disposal.
    startFailed_ = true;
    throw;
  }
}

void TThReset::Execute() {
  // Declared first, so it runs last: the token goes back as the session's very
  // last act, after a failed connect, a normal end and an escaping error alike.
  TokenReturn tokenReturn(context_.ResetIdleEvent);
  try {
    Run();
  } catch (...) {
    // An error escaped the steps: no outcome is reported; the connection was
    // closed on the way out.
  }
}

void TThReset::Run() {
  StartTick = CurrentTick();
  DeleteTranscript();
  Report([](IResetReporter& reporter) { reporter.ShowResetStarted(); });

  bool connected = false;
  try {
    // The connect is part of the session: a device whose SYNs go unanswered
    // would otherwise hold it for as long as the system retries (about two
    // minutes), far past the budget.
    TelnetClient->ConnectTimeoutMs =
        static_cast<int32_t>(std::min<uint32_t>(BudgetLeftMs(), static_cast<uint32_t>(INT32_MAX)));
    connected = TelnetClient->OpenConnection();
  } catch (...) {
    connected = false;
  }
  if (!connected) {
    // The socket, if one was made, stays with the client until disposal.
    Report([](IResetReporter& reporter) { reporter.ShowConnectFailed(); });
    return;
  }

  ConnectionCloser closer(*TelnetClient);
  PlayScript();

  const size_t count = context_.Challenges ? context_.Challenges->size() : 0;
  const int32_t completed = StepIndex.load();
  if (static_cast<size_t>(completed) == count) {
    Report([](IResetReporter& reporter) { reporter.ShowResetOk(); });
    if (count > 0 && !DryRun) LetTheDeviceTakeTheLastAnswer();
  } else {
    // Taken before the connection closes, which drains what is held.
    FailedStepReceived = TelnetClient->StreamSocket->PendingInput;
    Report([completed](IResetReporter& reporter) { reporter.ShowStepFailed(completed); });
  }
}

void TThReset::PlayScript() {
  const std::vector<std::string>* challenges = context_.Challenges;
  const std::vector<std::string>* answers = context_.Answers;
  const size_t count = challenges ? challenges->size() : 0;
  // Every answer typed so far: a device whose console echoes what it reads
  // sends them back, and the transcript must not show them.
  std::vector<std::string> typed;

  // The budget is tested before every wait, never during one.
  while (!Terminated() && static_cast<size_t>(StepIndex.load()) < count &&
         ElapsedTicks(StartTick, CurrentTick()) < budgetMs_) {
    const auto step = static_cast<size_t>(StepIndex.load());
    const std::string& challenge = (*challenges)[step];

    WaitResult wait;
    try {
      wait = TelnetClient->WaitForText(challenge, kPromptWait);
    } catch (...) {
      break;
    }
    if (wait.HeldBytes > MostInputHeld.load()) MostInputHeld.store(wait.HeldBytes);

    // Also found when the prompt was the very first thing held (nothing
    // before it), and when the wait that found it ran past the held-input
    // limit in the same pass. An empty prompt is never found: every wait
    // for it returns at once.
    if (!wait.Found) {
      // A wait that failed at once (the device has closed, an empty prompt)
      // is not retried in a tight loop: the next try comes after what a wait
      // would have lasted, or when the budget is spent, whichever is first.
      if (wait.ErrorCode != kErrorTimedOut && wait.ErrorCode != kErrorLineTooLong) {
        PauseAfterInstantFailure();
      }
      continue;
    }
    const std::string& received = wait.Text;

    const std::string answer = answers && step < answers->size() ? (*answers)[step] : std::string();
    WriteTranscript(TranscriptStepHeader(static_cast<int32_t>(step) + 1));
    WriteTranscript(MaskEchoedAnswers(received, typed) + challenge);
    if (DryRun && step + 1 == count) {
      // The last prompt came: a dry run ends here, the answer untyped.
      StepIndex.store(static_cast<int32_t>(count));
      break;
    }
    WriteTranscript(MaskedAnswer(answer));
    typed.push_back(answer);
    const bool sent = TelnetClient->SendData(answer + "\r\n");
    // A failed send of an earlier answer shows in the next wait, which then
    // fails. After the last answer nothing is waited for: the step fails here,
    // or the session would report success for an answer the device never got.
    if (!sent && step + 1 == count) break;
    StepIndex.store(static_cast<int32_t>(step) + 1);
  }
}

void TThReset::LetTheDeviceTakeTheLastAnswer() {
  // BusyBox telnetd, which many access points run, ends the login session as
  // soon as it reads the client's half-close, at times before the login
  // program has read the line that came just before it: the device would
  // never see the last answer of a script reported as "Reset OK". So the
  // device gets one prompt wait to take the answer and close its side
  // (devices reboot at this point); only then does the session close. What
  // the device sends meanwhile is read (its option requests answered) and
  // discarded. A stop request cuts this short.
  const uint32_t start = CurrentTick();
  while (!Terminated()) {
    const uint32_t spent = ElapsedTicks(start, CurrentTick());
    if (spent >= static_cast<uint32_t>(kPromptWaitMs)) break;
    const uint32_t slice = std::min(static_cast<uint32_t>(kPromptWaitMs) - spent, kStopCheckMs);
    const int32_t error = TelnetClient->DiscardIncoming(static_cast<int32_t>(slice));
    if (error != 0 && error != kErrorTimedOut) break;  // closed by the device
  }
}

void TThReset::PauseAfterInstantFailure() {
  wake_.Wait(std::min(BudgetLeftMs(), static_cast<uint32_t>(kPromptWaitMs)));
}

uint32_t TThReset::BudgetLeftMs() const {
  const uint32_t elapsed = ElapsedTicks(StartTick, CurrentTick());
  return elapsed >= budgetMs_ ? 0 : budgetMs_ - elapsed;
}

bool TThReset::Report(std::function<void(IResetReporter&)> statusOperation) {
  IResetReporter* reporter = context_.Reporter;
  if (!reporter || !context_.Dispatcher || !context_.StopEvent) return false;
  // Runs on the main thread; the session waits until it has, or until
  // StopEvent is set (shutdown no longer serves reports: this one is dropped).
  return context_.Dispatcher->RunOnMain(
      [reporter, operation = std::move(statusOperation)] { operation(*reporter); },
      *context_.StopEvent);
}

ResetSessionFactory MakeResetSessionFactory(uint32_t budgetMs) {
  return [budgetMs](const SessionContext& context) -> std::unique_ptr<IResetSession> {
    if (context.Restart.Method != ResetMethod::Telnet) return StartMethodSession(context, budgetMs);
    auto session = std::make_unique<TThReset>(context, budgetMs);
    session->Start();
    return session;
  };
}

}  // namespace pingard
