#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/main_dispatcher.h"

namespace pingard {
namespace {

TEST(LoopDispatcher, HandOffWaitsUntilTheTaskRanOnTheLoopThread) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  const auto mainId = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread worker([&] {
    result = dispatcher.RunOnMain([&] { ranOn = std::this_thread::get_id(); }, stop);
    returned = true;
  });
  ASSERT_TRUE(dispatcher.ProcessOne(1000));
  worker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, mainId);
}

TEST(LoopDispatcher, ResultsOfEachWorkerAreHandledInOrder) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  constexpr int kWorkers = 3;
  constexpr int kResults = 50;
  std::vector<std::vector<int>> seen(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kResults; ++i) {
        EXPECT_TRUE(dispatcher.RunOnMain([&, w, i] { seen[w].push_back(i); }, stop));
      }
    });
  }
  for (int handled = 0; handled < kWorkers * kResults; ++handled) {
    ASSERT_TRUE(dispatcher.ProcessOne(2000));
  }
  for (auto& worker : workers) worker.join();
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), static_cast<size_t>(kResults));
    for (int i = 0; i < kResults; ++i) EXPECT_EQ(seen[w][i], i);
  }
}

TEST(LoopDispatcher, StopEventReleasesTheWorkerAndDropsTheTask) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  Event posted(Event::Mode::Manual, false);
  std::atomic<int> ran{0};
  std::atomic<int> outcome{-1};
  std::thread worker([&] {
    posted.Set();
    outcome = dispatcher.RunOnMain([&] { ++ran; }, stop) ? 1 : 0;
  });
  ASSERT_TRUE(posted.Wait(1000));
  stop.Set();
  worker.join();
  EXPECT_EQ(outcome.load(), 0);
  // The loop later meets the dropped task and leaves it alone.
  while (dispatcher.ProcessOne(0)) {
  }
  EXPECT_EQ(ran.load(), 0);
}

TEST(LoopDispatcher, NothingIsHandedOverOnceStopIsSet) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, true);
  bool ran = false;
  EXPECT_FALSE(dispatcher.RunOnMain([&] { ran = true; }, stop));
  EXPECT_FALSE(dispatcher.ProcessOne(0));
  EXPECT_FALSE(ran);
}

TEST(LoopDispatcher, TaskRunningWhenStopIsSetIsWaitedFor) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  Event running(Event::Mode::Manual, false);
  std::atomic<bool> finished{false};
  std::atomic<int> outcome{-1};
  std::thread worker([&] {
    outcome = dispatcher.RunOnMain(
                  [&] {
                    running.Set();
                    stop.Set();  // shutdown begins while the task runs
                    finished = true;
                  },
                  stop)
                  ? 1
                  : 0;
  });
  ASSERT_TRUE(dispatcher.ProcessOne(1000));
  worker.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(outcome.load(), 1);
}

TEST(LoopDispatcher, RunEndsOnQuitAndRunsInvokedFunctions) {
  LoopDispatcher dispatcher;
  std::vector<int> order;
  dispatcher.Invoke([&] { order.push_back(1); });
  dispatcher.Invoke([&] {
    order.push_back(2);
    dispatcher.Quit();
  });
  dispatcher.Invoke([&] { order.push_back(3); });
  dispatcher.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace pingard
