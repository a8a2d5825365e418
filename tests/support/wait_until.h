// The one way a test waits for something outside it: a thread, a child
// process, a server, a file, a window manager. It waits for the thing itself,
// polled, never a fixed sleep, and gives up only at a deadline; what it saw
// then is for the caller to say.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace pingard::test {

// A deadline for what the test does not control (a peer starting, a window
// manager's tray, a namespace): generous enough for a loaded two-core
// machine, where such a thing has been seen to take over ten seconds. A wait
// that ends in success costs only as long as the thing takes.
inline constexpr int kPatientWaitMs = 60'000;

// Where a bound the program promises is itself the point of a test (a
// shutdown within N ms, a session within its budget): what a loaded two-core
// machine may add to it. Chosen so that the bound still tells the promise
// from its breach: a test gives the host time-outs or budgets it would wait
// for by mistake far beyond bound plus slack.
inline constexpr int kLoadSlackMs = 10'000;

// Calls cond until it holds or timeoutMs passed; true when it held. Between
// two calls, idle(ms) runs for at most pollMs (a test's event loop, say); by
// default the thread sleeps. cond is called once more at the deadline, so a
// thing that happened just then still counts.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs,
                      const std::function<void(int)>& idle = {}, int pollMs = 5) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (cond()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const int slice = static_cast<int>(std::min<long long>(left.count() + 1, pollMs));
    if (idle) {
      idle(slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
}

}  // namespace pingard::test
