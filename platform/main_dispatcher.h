#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/event.h"

namespace pingard {

// Runs work of the worker threads on the main thread.
class IMainDispatcher {
 public:
  virtual ~IMainDispatcher() = default;

  // Queues fn for the main thread and returns at once; safe from any thread.
  // Functions posted by one thread run in the order they were posted.
  virtual void Post(std::function<void()> fn) = 0;

  // Hands fn to the main thread and waits until it has run there, or until
  // stopEvent is set, whichever comes first. A task that was not taken when
  // stopEvent is set is dropped and never touched by the main thread. Returns
  // true when fn ran on the main thread.
  bool RunOnMain(std::function<void()> fn, Event& stopEvent);

  struct Task;  // shared between the waiting worker and the main thread
};

// One sender's hand-off to the main thread that does not wait for the main
// thread to run what it hands over (the ping workers' results):
//  - what one sender hands over runs in order, and at most one of its
//    functions is queued at a time: Send waits only while the previous one
//    has not run yet (a main thread that is slow holds its senders back
//    instead of letting them fill its queue), or until stopEvent is set;
//  - from the moment stopEvent is set nothing queued runs any more, nothing
//    new is queued, and no Send touches the dispatcher again: setting the
//    event closes the hand-off on the setting thread, waiting for a Send that
//    is queuing at that moment. Shutdown, which sets it on the main thread,
//    may then release whatever the queued functions refer to.
// What Send queues owns its state jointly with the hand-off, so a function
// still in the dispatcher's queue never refers to a hand-off that has gone.
class MainHandOff {
 public:
  MainHandOff(IMainDispatcher& dispatcher, Event& stopEvent);
  ~MainHandOff();  // stopEvent must still exist
  MainHandOff(const MainHandOff&) = delete;
  MainHandOff& operator=(const MainHandOff&) = delete;

  // From the sender's thread: waits until nothing of this sender is queued
  // any more. False when the hand-off is closed.
  bool WaitUntilHandled();
  // From the sender's thread: WaitUntilHandled, then queues fn. True when fn
  // was queued; false when the hand-off was closed (fn is dropped unrun).
  bool Send(std::function<void()> fn);

 private:
  struct State;
  std::shared_ptr<State> state_;
  Event& stopEvent_;
  uint64_t stopListener_ = 0;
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

  void Post(std::function<void()> fn) override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

}  // namespace pingard
