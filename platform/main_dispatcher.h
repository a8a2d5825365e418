#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/event.h"

namespace pingard {

// Hands work from a worker thread to the main thread and waits until it has run
// there, or until stopEvent is set, whichever comes first. A task that was not
// taken when stopEvent is set is dropped and never touched by the main thread.
// Tasks of one caller run in the order they were handed over.
class IMainDispatcher {
 public:
  virtual ~IMainDispatcher() = default;
  // Returns true when fn ran on the main thread.
  bool RunOnMain(std::function<void()> fn, Event& stopEvent);

  struct Task;  // shared between the waiting worker and the main thread

 protected:
  // Queue the task for the main thread; the main thread calls RunTask(task).
  virtual void Post(std::shared_ptr<Task> task) = 0;
  static void RunTask(const std::shared_ptr<Task>& task);
};

// A dispatcher with its own loop, for the headless program and for tests.
class LoopDispatcher : public IMainDispatcher {
 public:
  // Runs queued tasks until Quit(); call on the main thread.
  void Run();
  // Runs at most one queued task, waiting up to timeoutMs for one. True when one ran.
  bool ProcessOne(uint32_t timeoutMs);
  // Runs a function on the loop's thread without waiting (for signals and timers).
  void Invoke(std::function<void()> fn);
  void Quit();

 protected:
  void Post(std::shared_ptr<Task> task) override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

}  // namespace pingard
