#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// Starts `senders` threads that each hand 50 numbered functions to the loop
// through handOver(sender, fn), serves them all on this thread, and checks
// that each sender's functions ran in the order handed over.
void ExpectEachSendersOrder(LoopDispatcher& dispatcher, int senders,
                            const std::function<bool(int, std::function<void()>)>& handOver) {
  constexpr int kResults = 50;
  std::vector<std::vector<int>> seen(static_cast<size_t>(senders));
  std::vector<std::thread> threads;
  for (int w = 0; w < senders; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kResults; ++i) {
        EXPECT_TRUE(handOver(w, [&, w, i] { seen[static_cast<size_t>(w)].push_back(i); }));
      }
    });
  }
  for (int handled = 0; handled < senders * kResults; ++handled) {
    ASSERT_TRUE(dispatcher.ProcessOne(2000));
  }
  for (auto& thread : threads) thread.join();
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<size_t>(kResults));
    for (int i = 0; i < kResults; ++i) EXPECT_EQ(one[static_cast<size_t>(i)], i);
  }
}

TEST(LoopDispatcher, ResultsOfEachWorkerAreHandledInOrder) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  ExpectEachSendersOrder(dispatcher, 3, [&](int, std::function<void()> fn) {
    return dispatcher.RunOnMain(std::move(fn), stop);
  });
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

// ---- the hand-off that does not wait for the main thread --------------------

// A loop dispatcher that counts what is posted and the most ever queued at once.
class CountingLoop : public LoopDispatcher {
 public:
  void Post(std::function<void()> fn) override {
    ++posted;
    const int now = ++queued;
    int seen = mostQueued.load();
    while (now > seen && !mostQueued.compare_exchange_weak(seen, now)) {
    }
    LoopDispatcher::Post([this, fn = std::move(fn)] {
      --queued;
      fn();
    });
  }
  std::atomic<int> posted{0};
  std::atomic<int> queued{0};
  std::atomic<int> mostQueued{0};
};

TEST(MainHandOff, SendReturnsBeforeTheMainThreadRanTheFunction) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  MainHandOff handOff(dispatcher, stop);
  bool ran = false;
  std::thread sender([&] { EXPECT_TRUE(handOff.Send([&] { ran = true; })); });
  sender.join();  // nothing ran on this (the main) thread meanwhile
  EXPECT_FALSE(ran);
  ASSERT_TRUE(dispatcher.ProcessOne(0));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(handOff.WaitUntilHandled());
}

TEST(MainHandOff, EachSendersFunctionsRunInOrderAndOneAtATimeIsQueued) {
  CountingLoop dispatcher;
  Event stop(Event::Mode::Manual, false);
  constexpr int kSenders = 3;
  std::vector<std::unique_ptr<MainHandOff>> handOffs;
  for (int w = 0; w < kSenders; ++w) {
    handOffs.push_back(std::make_unique<MainHandOff>(dispatcher, stop));
  }
  ExpectEachSendersOrder(dispatcher, kSenders, [&](int w, std::function<void()> fn) {
    return handOffs[static_cast<size_t>(w)]->Send(std::move(fn));
  });
  // Senders that did not wait for their previous function would have queued
  // up to all of theirs.
  EXPECT_LE(dispatcher.mostQueued.load(), kSenders);
}

TEST(MainHandOff, StopDropsWhatIsQueuedReleasesTheSenderAndKeepsOffTheDispatcher) {
  CountingLoop dispatcher;
  Event stop(Event::Mode::Manual, false);
  MainHandOff handOff(dispatcher, stop);
  int ran = 0;
  ASSERT_TRUE(handOff.Send([&] { ++ran; }));
  // The first is still queued: this Send waits for it until stop releases it.
  std::atomic<int> second{-1};
  std::thread sender([&] { second = handOff.Send([&] { ++ran; }) ? 1 : 0; });
  stop.Set();
  sender.join();
  EXPECT_EQ(second.load(), 0);
  EXPECT_FALSE(handOff.WaitUntilHandled());
  EXPECT_FALSE(handOff.Send([&] { ++ran; }));
  EXPECT_EQ(dispatcher.posted.load(), 1) << "nothing reaches the dispatcher once stop is set";
  // The loop meets the queued one and leaves it unrun.
  EXPECT_TRUE(dispatcher.ProcessOne(0));
  EXPECT_FALSE(dispatcher.ProcessOne(0));
  EXPECT_EQ(ran, 0);

  Event alreadySet(Event::Mode::Manual, true);
  MainHandOff closed(dispatcher, alreadySet);
  EXPECT_FALSE(closed.Send([&] { ++ran; }));
  EXPECT_EQ(dispatcher.posted.load(), 1);
}

TEST(MainHandOff, ManySendersInFlightAtStopNeverReachWhatShutdownReleased) {
  LoopDispatcher dispatcher;
  Event stop(Event::Mode::Manual, false);
  constexpr int kSenders = 32;
  struct Target {
    int handled = 0;
  };
  auto target = std::make_unique<Target>();
  std::atomic<int> ranAfterStop{0};
  std::vector<std::unique_ptr<MainHandOff>> handOffs;
  for (int w = 0; w < kSenders; ++w)
    handOffs.push_back(std::make_unique<MainHandOff>(dispatcher, stop));
  std::vector<std::thread> senders;
  for (int w = 0; w < kSenders; ++w) {
    senders.emplace_back([&, w, raw = target.get()] {
      // As fast as they can; the main thread below is slow.
      while (handOffs[w]->Send([&, raw] {
        if (stop.IsSet()) ++ranAfterStop;
        ++raw->handled;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      })) {
      }
    });
  }
  while (target->handled < 300) ASSERT_TRUE(dispatcher.ProcessOne(2000));
  stop.Set();
  for (auto& sender : senders) sender.join();
  // Shutdown releases what the handlers act on; the loop still holds up to one
  // function per sender (AddressSanitizer would report one that ran now).
  target.reset();
  int left = 0;
  while (dispatcher.ProcessOne(0)) ++left;
  EXPECT_LE(left, kSenders);
  EXPECT_EQ(ranAfterStop.load(), 0);
}

}  // namespace
}  // namespace pingard
