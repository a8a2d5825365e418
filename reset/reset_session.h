#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/reset_seam.h"
#include "net/telnet_client.h"
#include "platform/event.h"
#include "platform/worker_thread.h"

namespace pingard {

// One attempt to restart the access point over telnet: connect, play the
// challenge/answer script within its budget, report the outcome, give the
// reset token back (ResetIdleEvent, as the very last act on every path).
//
// Where it does more than the plain script:
// - Every wait for a prompt lasts at most kPromptWaitMs in all, however the
//   device drips data, and the bytes held between waits stay bounded, so a
//   device that streams without ever sending the prompt cannot keep the
//   session past its budget (plus one wait) or make it grow without bound.
//   The transcript's received text is then the newest part of what the
//   device sent before its prompt (at least kKeptInputBytes of it).
// - A prompt that is the very first thing held counts as found.
// - A wait that fails at once (the device has closed, an empty prompt) is
//   retried after what a wait would have lasted, not in a tight loop.
// - Sends give up after kPromptWaitMs, so a device that never reads cannot
//   block the session.
// - After the last answer the device gets one wait to take it and close its
//   side before the session closes.
//
// Dispose of a session only once it has ended, or after StopEvent is set: a
// session waiting for a report to run would otherwise wait for the very
// thread that disposes of it.
class TThReset : public WorkerThread, public IResetSession {
 public:
  // Builds the client; the caller starts the worker (Start()).
  explicit TThReset(const SessionContext& context, uint32_t budgetMs = kDefaultBudgetMs);
  // Asks the worker to stop, waits until it has ended, then disposes of the
  // client (which closes a connection that is still open).
  ~TThReset() override;

  // Starts the worker (see WorkerThread::Start); remembers when the platform
  // refused the thread, so that disposal does not wait for one.
  void Start();
  void Terminate() override {
    WorkerThread::Terminate();
    wake_.Set();
  }
  bool WaitFor(uint32_t timeoutMs) override { return WorkerThread::WaitFor(timeoutMs); }
  bool Finished() const override { return WorkerThread::Finished(); }
  void Abandon() override { WorkerThread::Abandon(); }

  inline static constexpr uint32_t kDefaultBudgetMs = 60000;
  // The time-out of one wait for a prompt.
  inline static constexpr int32_t kPromptWaitMs = 1000;
  // A wait ends early once it holds more than this many received bytes
  // without the prompt among them.
  inline static constexpr int32_t kHeldInputLimit = 64 * 1024;
  // What a wait that ended without the prompt leaves for the next one: the
  // newest bytes, enough to complete a prompt split across packets (never
  // less than the prompt's length minus one).
  inline static constexpr size_t kKeptInputBytes = 16 * 1024;
  // The connection's receive buffer: bounds what one read can return.
  inline static constexpr int32_t kReceiveBufferBytes = 64 * 1024;

  std::unique_ptr<TTelnetClient> TelnetClient;
  uint32_t StartTick = 0;
  std::atomic<int32_t> StepIndex{0};
  // The most received bytes the session held at once (pending input plus the
  // text of a finished wait); for observing the bound.
  std::atomic<size_t> MostInputHeld{0};
  // Set before Start: a dry run (reset_check.h). The script is played up to
  // the last prompt, whose answer is never typed; the connection is then
  // closed at once.
  bool DryRun = false;
  // What the device sent in the step that failed since the last prompt found
  // (what the waits held of it, answers not masked); read once the session ended.
  std::string FailedStepReceived;

 protected:
  void Execute() override;

 private:
  void Run();
  void PlayScript();
  void LetTheDeviceTakeTheLastAnswer();
  void PauseAfterInstantFailure();
  uint32_t BudgetLeftMs() const;
  bool Report(std::function<void(IResetReporter&)> statusOperation);

  SessionContext context_;
  std::vector<std::string> challenges_;
  std::vector<std::string> answers_;
  uint32_t budgetMs_;
  // Set by the stop request: ends a pause between two waits at once.
  Event wake_{Event::Mode::Manual, false};
  bool startFailed_ = false;
};

// The factory the reset rule uses: creates the session of the configured
// method (a TThReset for telnet) and starts it.
ResetSessionFactory MakeResetSessionFactory(uint32_t budgetMs = TThReset::kDefaultBudgetMs);

}  // namespace pingard
