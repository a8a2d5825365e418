#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/reset_seam.h"
#include "platform/event.h"
#include "platform/worker_thread.h"

namespace pingard {

// What one attempt of a restart method ended in.
struct MethodOutcome {
  enum class Kind {
    Ok,             // "Reset OK"
    CannotConnect,  // "Unable to reset, cannot connect to " + Detail (the host)
    Failed,         // "Unable to reset, " + method + ": " + Detail
  };
  Kind What = Kind::Failed;
  std::string Detail;

  static MethodOutcome Success() { return {Kind::Ok, {}}; }
  static MethodOutcome CannotConnect(std::string host) {
    return {Kind::CannotConnect, std::move(host)};
  }
  static MethodOutcome Failure(std::string reason) { return {Kind::Failed, std::move(reason)}; }
};

// A reset session of a method other than telnet (ssh, http, a command). It
// does what every session does around the method's own work: starts the
// transcript afresh, reports the start and the outcome through the status
// operations, and gives the reset token back as its very last act on every
// path. The method's work (Perform) must end within the budget, and soon
// after a stop request.
//
// Dispose of a session only once it has ended, or after StopEvent is set (see
// TThReset).
class MethodSession : public WorkerThread, public IResetSession {
 public:
  MethodSession(const SessionContext& context, uint32_t budgetMs);
  // Asks the worker to stop and waits until it has ended.
  ~MethodSession() override;

  void Start();
  void Terminate() override;
  bool WaitFor(uint32_t timeoutMs) override { return WorkerThread::WaitFor(timeoutMs); }
  bool Finished() const override { return WorkerThread::Finished(); }
  void Abandon() override { WorkerThread::Abandon(); }

  // Set before Start: a dry run (reset_check.h). Perform checks what the
  // restart needs up to the restart itself and restarts nothing; a device
  // key learnt on first use is not stored.
  bool DryRun = false;
  // What the device said where a dry run failed (an http status line, the
  // key an ssh device showed), without secrets; read once the session ended.
  std::string DeviceSaid;

 protected:
  // The method's work, on the session's worker.
  virtual MethodOutcome Perform() = 0;

  const SessionContext& Context() const { return context_; }
  const RestartSettings& Restart() const { return context_.Restart; }
  uint32_t BudgetMs() const { return budgetMs_; }
  // What is left of the budget, counted from the session's start.
  uint32_t BudgetLeftMs() const;
  // The budget in whole seconds as a reason shows it ("60 s").
  std::string BudgetText() const;
  // Waits for timeoutMs, or until a stop request.
  void Pause(uint32_t timeoutMs);
  // Hands a device key learnt on first use to the main thread to be stored
  // (SessionContext::StoreHostKey); false when it could not be handed over.
  bool StoreHostKey(const std::string& hostKey);
  // Must be called by a derived class's destructor before its members go:
  // stops the worker and waits for it.
  void StopAndWait();

 private:
  void Execute() final;
  bool RunOnMain(std::function<void()> operation);
  bool Report(std::function<void(IResetReporter&)> statusOperation);

  SessionContext context_;
  uint32_t budgetMs_;
  uint32_t startTick_ = 0;
  Event wake_{Event::Mode::Manual, false};
  bool startFailed_ = false;
  bool stopped_ = false;
};

// Creates the session of the context's method and starts it (see
// MakeResetSessionFactory).
std::unique_ptr<IResetSession> StartMethodSession(const SessionContext& context, uint32_t budgetMs);

}  // namespace pingard
