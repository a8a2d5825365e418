#include "reset/reset_session.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "net/net_socket.h"
#include "net/socket_errors.h"
#include "net/ticks.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// After a wait that ended without the prompt, only the newest bytes are kept
// for the next wait: enough to complete a prompt of which only the start has
// arrived, and enough to show in the transcript what the device sent just
// before its prompt. Older bytes are dropped so that a device that never
// sends the prompt cannot make the session hold ever more of its output.
void KeepNewestInput(std::string& pending, size_t promptLength) {
  const size_t keep = std::max(TThReset::kKeptInputBytes, promptLength > 0 ? promptLength - 1 : 0);
  if (pending.size() > keep) pending.erase(0, pending.size() - keep);
}

// How often a wait that is not a prompt wait looks for a stop request.
constexpr uint32_t kStopCheckMs = 100;

// Sets the event on every way out of the session's body.
class TokenReturn {
 public:
  explicit TokenReturn(Event* token) : token_(token) {}
  ~TokenReturn() {
    if (token_) token_->Set();
  }
  TokenReturn(const TokenReturn&) = delete;
  TokenReturn& operator=(const TokenReturn&) = delete;

 private:
  Event* token_;
};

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
  TelnetClient = std::make_unique<TTelnetClient>();
  TelnetClient->RemoteHost = context_.ResetHostName;
  TelnetClient->RemotePort = "23";
  TelnetClient->TimeoutMs = kPromptWaitMs;
  StepIndex = 0;

  TTcpSocket& socket = *TelnetClient->StreamSocket;
  // One time-out for the whole wait instead of a fresh one for every packet:
  // a device that sends something at least once a second but never its
  // prompt would otherwise hold a single wait open for ever.
  socket.TimeoutPerPacket = false;
  // And a wait gives up once it holds this much without the prompt.
  socket.LineLimit = kHeldInputLimit;
  // Counts the data bytes each wait reads (after the telnet commands are
  // stripped), so that a wait ended by the limit can still tell whether it
  // found the prompt at the very start of what it held.
  TNetSocket::ChunkFilter negotiate = std::move(socket.ReadFilter);
  socket.ReadFilter = [this, negotiate = std::move(negotiate)](TNetSocket& s, std::string& chunk) {
    if (negotiate) negotiate(s, chunk);
    readDuringWait_ += chunk.size();
  };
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
  PrepareConnection();
  PlayScript();

  const size_t count = context_.Challenges ? context_.Challenges->size() : 0;
  const int32_t completed = StepIndex.load();
  if (static_cast<size_t>(completed) == count) {
    Report([](IResetReporter& reporter) { reporter.ShowResetOk(); });
    if (count > 0) LetTheDeviceTakeTheLastAnswer();
  } else {
    Report([completed](IResetReporter& reporter) { reporter.ShowStepFailed(completed); });
  }
}

void TThReset::PrepareConnection() {
  TTcpSocket& socket = *TelnetClient->StreamSocket;
  // Bounds what a single read can hand over (otherwise up to the kernel's
  // autotuned buffer, several megabytes).
  socket.SetReceiveBufferSize(kReceiveBufferBytes);
  // Sends have no time-out of their own. A device that floods option
  // requests and never reads our replies fills the send buffer, and the
  // reply sent from inside the read would then block the session for ever;
  // with this, that send fails after one prompt wait and ends the wait.
  timeval limit{};
  limit.tv_sec = kPromptWaitMs / 1000;
  limit.tv_usec = (kPromptWaitMs % 1000) * 1000;
  ::setsockopt(socket.SocketHandle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void TThReset::PlayScript() {
  const std::vector<std::string>* challenges = context_.Challenges;
  const std::vector<std::string>* answers = context_.Answers;
  const size_t count = challenges ? challenges->size() : 0;
  TTcpSocket& socket = *TelnetClient->StreamSocket;
  // Every answer typed so far: a device whose console echoes what it reads
  // sends them back, and the transcript must not show them.
  std::vector<std::string> typed;

  // The budget is tested before every wait, never during one.
  while (!Terminated() && static_cast<size_t>(StepIndex.load()) < count &&
         ElapsedTicks(StartTick, CurrentTick()) < budgetMs_) {
    const auto step = static_cast<size_t>(StepIndex.load());
    const std::string& challenge = (*challenges)[step];

    const size_t heldBefore = socket.PendingInput.size();
    readDuringWait_ = 0;
    std::string received;
    try {
      received = TelnetClient->WaitForText(challenge);
    } catch (...) {
      break;
    }
    const int32_t error = socket.ErrorCode;
    const size_t held = received.size() + socket.PendingInput.size();
    if (held > MostInputHeld.load()) MostInputHeld.store(held);

    if (!PromptFound(challenge, received, error, heldBefore, socket.PendingInput.size())) {
      KeepNewestInput(socket.PendingInput, challenge.size());
      // A wait that failed at once (the device has closed, an empty prompt)
      // is not retried in a tight loop: the next try comes after what a wait
      // would have lasted, or when the budget is spent, whichever is first.
      if (error != kErrorTimedOut && error != kErrorLineTooLong) PauseAfterInstantFailure();
      continue;
    }

    const std::string answer = answers && step < answers->size() ? (*answers)[step] : std::string();
    WriteTranscript(TranscriptStepHeader(static_cast<int32_t>(step) + 1));
    WriteTranscript(MaskEchoedAnswers(received, typed) + challenge);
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
  TTcpSocket& socket = *TelnetClient->StreamSocket;
  socket.PendingInput.clear();
  const uint32_t start = CurrentTick();
  while (!Terminated()) {
    const uint32_t spent = ElapsedTicks(start, CurrentTick());
    if (spent >= static_cast<uint32_t>(kPromptWaitMs)) break;
    const uint32_t slice = std::min(static_cast<uint32_t>(kPromptWaitMs) - spent, kStopCheckMs);
    socket.ReceivePacket(static_cast<int32_t>(slice));
    if (socket.ErrorCode != 0 && socket.ErrorCode != kErrorTimedOut) break;  // closed by the device
  }
}

bool TThReset::PromptFound(const std::string& challenge, const std::string& received, int32_t error,
                           size_t heldBefore, size_t heldAfter) const {
  if (!received.empty()) return true;
  // An empty prompt is never found: every wait for it returns at once.
  if (challenge.empty()) return false;
  // An empty text with no error: the prompt was the very first thing held.
  if (error == 0) return true;
  if (error == kErrorLineTooLong) {
    // The wait searched, then stopped on the limit. Whether it found the
    // prompt at the very start shows only in what is left: a prompt that was
    // found has been taken out of it.
    return heldAfter + challenge.size() == heldBefore + readDuringWait_;
  }
  return false;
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
    auto session = std::make_unique<TThReset>(context, budgetMs);
    session->Start();
    return session;
  };
}

}  // namespace pingard
