#pragma once

#include <cstdint>
#include <memory>

#include "core/reset_seam.h"
#include "net/telnet_client.h"
#include "platform/worker_thread.h"

namespace pingard {

// One attempt to restart the access point over telnet: connect, play the
// challenge/answer script within its budget, report the outcome, give the
// reset token back.
class TThReset : public WorkerThread, public IResetSession {
 public:
  // Builds the client; the caller starts the worker (Start()).
  explicit TThReset(const TResetContext& context, uint32_t budgetMs = kDefaultBudgetMs);
  ~TThReset() override;

  void Terminate() override { WorkerThread::Terminate(); }
  bool WaitFor(uint32_t timeoutMs) override { return WorkerThread::WaitFor(timeoutMs); }
  bool Finished() const override { return WorkerThread::Finished(); }
  void Abandon() override { WorkerThread::Abandon(); }

  inline static constexpr uint32_t kDefaultBudgetMs = 60000;

  std::unique_ptr<TTelnetClient> TelnetClient;
  uint32_t StartTick = 0;
  std::atomic<int32_t> StepIndex{0};

 protected:
  void Execute() override;

 private:
  TResetContext context_;
  uint32_t budgetMs_;
};

// The factory the reset rule uses: creates a TThReset and starts it.
TResetSessionFactory MakeResetSessionFactory(uint32_t budgetMs = TThReset::kDefaultBudgetMs);

}  // namespace pingard
