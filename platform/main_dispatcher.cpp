#include "platform/main_dispatcher.h"

#include <chrono>
#include <utility>

namespace pingard {

// The hand-off record. The worker and the main thread each hold a reference,
// so a task that the worker gave up on stays valid for the main thread, which
// then only sees that it was dropped.
struct IMainDispatcher::Task {
  enum class Stage { Pending, Running, Done, Dropped };

  std::mutex mutex;
  std::condition_variable cv;
  Stage stage = Stage::Pending;
  bool stopSeen = false;
  std::function<void()> fn;
};

bool IMainDispatcher::RunOnMain(std::function<void()> fn, Event& stopEvent) {
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);

  // Registering fails when the event is set already: then nothing is handed over.
  const uint64_t listener = stopEvent.AddSetListener([task] {
    std::lock_guard<std::mutex> lock(task->mutex);
    task->stopSeen = true;
    task->cv.notify_all();
  });
  if (listener == 0) return false;

  Post(task);

  bool ran = false;
  std::function<void()> dropped;
  {
    std::unique_lock<std::mutex> lock(task->mutex);
    task->cv.wait(lock, [&] { return task->stage == Task::Stage::Done || task->stopSeen; });
    if (task->stage == Task::Stage::Pending) {
      // Not taken yet: the main thread will find it dropped and leave it alone.
      task->stage = Task::Stage::Dropped;
      dropped = std::move(task->fn);
    } else {
      // Taken: it is running now on the main thread and ends soon.
      task->cv.wait(lock, [&] { return task->stage == Task::Stage::Done; });
      ran = true;
    }
  }
  stopEvent.RemoveSetListener(listener);
  return ran;
}

void IMainDispatcher::RunTask(const std::shared_ptr<Task>& task) {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(task->mutex);
    if (task->stage != Task::Stage::Pending) return;
    task->stage = Task::Stage::Running;
    fn = std::move(task->fn);
  }
  struct MarkDone {
    const std::shared_ptr<Task>& task;
    ~MarkDone() {
      std::lock_guard<std::mutex> lock(task->mutex);
      task->stage = Task::Stage::Done;
      task->cv.notify_all();
    }
  } markDone{task};
  fn();
}

void LoopDispatcher::Run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

bool LoopDispatcher::ProcessOne(uint32_t timeoutMs) {
  std::function<void()> fn;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return !queue_.empty(); };
    if (timeoutMs == Event::kInfinite) {
      cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
      return false;
    }
    fn = std::move(queue_.front());
    queue_.pop_front();
  }
  fn();
  return true;
}

void LoopDispatcher::Invoke(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void LoopDispatcher::Quit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
}

void LoopDispatcher::Post(std::shared_ptr<Task> task) {
  Invoke([task = std::move(task)] { RunTask(task); });
}

}  // namespace pingard
