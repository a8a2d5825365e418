#include "ui/win32/win32_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace pingard::win32 {
namespace {

// Runs this thread's messages, as its message loop would, until done() or
// for at most timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = test::kPatientWaitMs) {
  return test::WaitUntil(
      done, timeoutMs,
      [](int ms) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      },
      10);
}

TEST(Win32Dispatcher, TasksOfEachThreadRunOnTheLoopThreadInTheirOrder) {
  Win32Dispatcher dispatcher;
  constexpr int kThreads = 3;
  constexpr int kTasks = 300;
  const DWORD loopThread = GetCurrentThreadId();
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> ran{0};
  std::atomic<int> elsewhere{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        dispatcher.Post([&, t, i] {
          if (GetCurrentThreadId() != loopThread) ++elsewhere;
          seen[static_cast<size_t>(t)].push_back(i);
          ++ran;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(PumpUntil([&] { return ran == kThreads * kTasks; }));
  EXPECT_EQ(elsewhere.load(), 0);
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(one[static_cast<size_t>(i)], i);
  }
}

// A task that opens a modal loop (a dialog, a message box) does not hold up
// the tasks behind it: the modal loop runs them.
TEST(Win32Dispatcher, AModalLoopInATaskRunsTheTasksBehindIt) {
  Win32Dispatcher dispatcher;
  bool secondRan = false;
  bool secondRanInsideFirst = false;
  bool firstDone = false;
  dispatcher.Post([&] {
    secondRanInsideFirst = PumpUntil([&] { return secondRan; }, 2000);
    firstDone = true;
  });
  dispatcher.Post([&] { secondRan = true; });
  ASSERT_TRUE(PumpUntil([&] { return firstDone; }));
  EXPECT_TRUE(secondRanInsideFirst);
}

TEST(Win32Dispatcher, TasksQueuedWhenItGoesAreDroppedUnrun) {
  int ran = 0;
  {
    Win32Dispatcher dispatcher;
    for (int i = 0; i < 3; ++i) dispatcher.Post([&] { ++ran; });
  }
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(ran, 0);
}

// The workers' hand-off through this dispatcher: RunOnMain returns once the
// task ran here, or unrun once the stop event is set.
TEST(Win32Dispatcher, RunOnMainWaitsForTheLoopOrTheStopEvent) {
  Win32Dispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  const DWORD loopThread = GetCurrentThreadId();
  DWORD ranOn = 0;
  std::atomic<int> result{-1};
  std::thread worker(
      [&] { result = dispatcher.RunOnMain([&] { ranOn = GetCurrentThreadId(); }, stop) ? 1 : 0; });
  ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
  worker.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(ranOn, loopThread);

  bool ranLate = false;
  result = -1;
  std::thread stopped(
      [&] { result = dispatcher.RunOnMain([&] { ranLate = true; }, stop) ? 1 : 0; });
  Sleep(50);  // the task is queued by now, or soon: either way it must not run
  stop.Set();
  stopped.join();
  EXPECT_EQ(result.load(), 0);
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(ranLate);
}

}  // namespace
}  // namespace pingard::win32
