#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/system.h"

namespace pingard {
namespace {

// Runs until released or asked to stop; says when it started and ended.
class GateWorker : public WorkerThread {
 public:
  explicit GateWorker(std::shared_ptr<Event> gate) : gate_(std::move(gate)) {}
  ~GateWorker() override { WaitFor(Event::kInfinite); }

  Event Entered{Event::Mode::Manual, false};
  Event Leaving{Event::Mode::Manual, false};
  std::atomic<bool> SawStopRequest{false};

 protected:
  void Execute() override {
    Entered.Set();
    while (!gate_->Wait(5)) {
      if (Terminated()) {
        SawStopRequest = true;
        break;
      }
    }
    Leaving.Set();
  }

 private:
  std::shared_ptr<Event> gate_;
};

// A child process without a thread to spare: fork and the thread limit of
// an ordinary user (Linux).
#if !defined(_WIN32)
TEST(WorkerThread, RefusedThreadLeavesTheObjectNeverStarted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody with no thread to spare";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The thread limit binds only ordinary users: a child becomes nobody with
  // a limit of one task, itself, so the system refuses every new thread.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit one{1, 1};
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 ||
        setrlimit(RLIMIT_NPROC, &one) != 0) {
      _exit(2);
    }
    auto gate = std::make_shared<Event>(Event::Mode::Manual, true);
    GateWorker worker(gate);
    bool threw = false;
    try {
      worker.Start();
    } catch (const std::system_error&) {
      threw = true;
    }
    if (!threw) _exit(3);
    if (worker.Started()) _exit(4);
    if (!worker.WaitFor(0)) _exit(5);  // nothing to wait for
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(WorkerThread, IsCreatedWithoutRunning) {
  auto gate = std::make_shared<Event>(Event::Mode::Manual, false);
  GateWorker worker(gate);
  EXPECT_FALSE(worker.Entered.Wait(30));
  EXPECT_FALSE(worker.Started());
  EXPECT_TRUE(worker.WaitFor(0));  // nothing to wait for
  worker.Start();
  EXPECT_TRUE(worker.Entered.Wait(1000));
  gate->Set();
  EXPECT_TRUE(worker.WaitFor(1000));
  EXPECT_TRUE(worker.Finished());
}

TEST(WorkerThread, WaitIsBoundedWhileTheBodyRuns) {
  auto gate = std::make_shared<Event>(Event::Mode::Manual, false);
  GateWorker worker(gate);
  worker.Start();
  ASSERT_TRUE(worker.Entered.Wait(1000));
  EXPECT_FALSE(worker.WaitFor(30));
  EXPECT_FALSE(worker.Finished());
  gate->Set();
  EXPECT_TRUE(worker.WaitFor(Event::kInfinite));
}

TEST(WorkerThread, StopRequestReachesTheBody) {
  auto gate = std::make_shared<Event>(Event::Mode::Manual, false);
  GateWorker worker(gate);
  worker.Start();
  ASSERT_TRUE(worker.Entered.Wait(1000));
  worker.Terminate();
  EXPECT_TRUE(worker.WaitFor(1000));
  EXPECT_TRUE(worker.SawStopRequest.load());
}

TEST(WorkerThread, AbandonedThreadRunsOnWithItsObjectIntact) {
  auto gate = std::make_shared<Event>(Event::Mode::Manual, false);
  // Left behind, the object is never destroyed.
  auto* worker = new GateWorker(gate);
  KeepForever(worker);
  worker->Start();
  ASSERT_TRUE(worker->Entered.Wait(1000));
  EXPECT_FALSE(worker->WaitFor(10));
  worker->Abandon();
  // The body goes on and ends by itself once released; its end is still seen.
  gate->Set();
  ASSERT_TRUE(worker->Leaving.Wait(1000));
  for (int i = 0; i < 1000 && !worker->Finished(); ++i) std::this_thread::yield();
  Event pause(Event::Mode::Manual, false);
  for (int i = 0; i < 100 && !worker->Finished(); ++i) pause.Wait(2);
  EXPECT_TRUE(worker->Finished());
}

}  // namespace
}  // namespace pingard
