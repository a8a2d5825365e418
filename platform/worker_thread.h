#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace pingard {

// A thread object that is created without running and started later, with a
// stop request the body consults and a bounded wait for its end.
class WorkerThread {
 public:
  WorkerThread();
  virtual ~WorkerThread();  // joins a finished thread; never called on a running one
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the body on its own thread; a second call does nothing.
  void Start();
  bool Started() const;
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const;
  // Waits until the body has returned, at most timeoutMs (Event::kInfinite: no
  // limit), and joins the thread when it has. True at once for a thread that was
  // never started.
  bool WaitFor(uint32_t timeoutMs);
  // Leaves a still-running thread behind (detached): the object must then never
  // be destroyed, since the body still uses it. Call from the owning thread.
  void Abandon();

 protected:
  virtual void Execute() = 0;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
};

}  // namespace pingard
