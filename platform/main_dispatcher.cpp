#include "platform/main_dispatcher.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace pingard {

// The waiting hand-off's record. The worker and the main thread each hold a
// reference, so a task that the worker gave up on stays valid for the main
// thread, which then only sees that it was dropped.
struct IMainDispatcher::Task {
  enum class Stage { Pending, Running, Done, Dropped };

  std::mutex mutex;
  std::condition_variable cv;
  Stage stage = Stage::Pending;
  bool stopSeen = false;
  std::function<void()> fn;
};

namespace {

void RunTask(const std::shared_ptr<IMainDispatcher::Task>& task) {
  using Stage = IMainDispatcher::Task::Stage;
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(task->mutex);
    if (task->stage != Stage::Pending) return;
    task->stage = Stage::Running;
    fn = std::move(task->fn);
  }
  struct MarkDone {
    const std::shared_ptr<IMainDispatcher::Task>& task;
    ~MarkDone() {
      std::lock_guard<std::mutex> lock(task->mutex);
      task->stage = Stage::Done;
      task->cv.notify_all();
    }
  } markDone{task};
  fn();
}

}  // namespace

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

  Post([task] { RunTask(task); });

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

// Shared by the hand-off, the stop event's listener and every function the
// hand-off has queued; the dispatcher is used only while the hand-off is open.
//
// The main thread's side takes no lock unless the sender is waiting for it:
// a sender that has just posted still holds the mutex for a moment, and the
// main thread, woken by that post, would otherwise often block on it at once.
struct MainHandOff::State {
  std::mutex mutex;  // held while posting, closing and waiting
  std::condition_variable handled;
  IMainDispatcher* dispatcher = nullptr;
  std::atomic<bool> closed{false};
  std::atomic<bool> queued{false};  // a function of this sender is in the dispatcher's queue
  std::atomic<bool> senderWaiting{false};

  // Called with the mutex held: until fn of this sender has run, or closed.
  void WaitForQueue(std::unique_lock<std::mutex>& lock) {
    // senderWaiting is set before queued is read, and the main thread clears
    // queued before it reads senderWaiting: one of the two sees the other.
    senderWaiting = true;
    handled.wait(lock, [this] { return closed || !queued; });
    senderWaiting = false;
  }

  // On the main thread, for each function Send queued.
  static void Deliver(const std::shared_ptr<State>& state, const std::function<void()>& fn) {
    // Queued before the stop event was set: dropped. The sender is not
    // waiting for it any more (closing released it), and what fn refers to
    // may be gone already. (Shutdown sets the event on this thread.)
    if (state->closed) return;
    struct MarkHandled {
      State& state;
      ~MarkHandled() {
        state.queued = false;
        if (state.senderWaiting) {
          // The sender holds the mutex until it waits: taking it here means
          // the notification cannot fall between its check and its wait.
          { std::lock_guard<std::mutex> lock(state.mutex); }
          state.handled.notify_all();
        }
      }
    } markHandled{*state};
    fn();
  }
};

MainHandOff::MainHandOff(IMainDispatcher& dispatcher, Event& stopEvent)
    : state_(std::make_shared<State>()), stopEvent_(stopEvent) {
  state_->dispatcher = &dispatcher;
  stopListener_ = stopEvent.AddSetListener([state = state_] {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->closed = true;
    }
    state->handled.notify_all();
  });
  // Registering fails when the event is set already: closed from the start.
  if (stopListener_ == 0) state_->closed = true;
}

MainHandOff::~MainHandOff() {
  stopEvent_.RemoveSetListener(stopListener_);
}

bool MainHandOff::WaitUntilHandled() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->WaitForQueue(lock);
  return !state_->closed;
}

bool MainHandOff::Send(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->WaitForQueue(lock);
  if (state_->closed) return false;
  // Marked before posting: the main thread may run it before Post returns.
  state_->queued = true;
  try {
    // Posted under the lock, so that closing waits for it: once the stop
    // event is set, no sender is inside the dispatcher or will enter it.
    state_->dispatcher->Post([state = state_, fn = std::move(fn)] { State::Deliver(state, fn); });
  } catch (...) {
    state_->queued = false;
    throw;
  }
  return true;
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

void LoopDispatcher::Post(std::function<void()> fn) {
  Invoke(std::move(fn));
}

}  // namespace pingard
