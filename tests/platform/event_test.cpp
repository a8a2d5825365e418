/*
 * Exercises the event in its manual and automatic modes, with timed and unlimited waits and with
 * set listeners. The single-threaded tests poll with Wait(0), which gives the state at once; on an
 * automatic event a successful poll also clears it, so IsSet is used to look without taking. The
 * threaded tests report through atomics and join their threads before the final check.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pingard {
namespace {

TEST(Event, ManualEventStaysSetUntilReset) {
  Event event(Event::Mode::Manual, false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoEventIsTakenByOneWait) {
  Event event(Event::Mode::Auto, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, AutoEventReleasesExactlyOneOfTwoWaiters) {
  Event event(Event::Mode::Auto, false);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    // The thread that loses gives up after 300 ms, so both joins return. A Set that comes before
    // either thread waits is held for the first to arrive.
    if (event.Wait(300)) ++woken;
  };
  std::thread a(waiter);
  std::thread b(waiter);
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, TimedWaitRunsOutWithoutSet) {
  Event event(Event::Mode::Manual, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Event, AllBitsSetWaitsWithoutLimit) {
  // -1 as a signed 32-bit value is the unsigned "no limit".
  EXPECT_EQ(static_cast<uint32_t>(int32_t{-1}), Event::kInfinite);
  Event event(Event::Mode::Manual, false);
  Event waiting(Event::Mode::Manual, false);
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    // Shows that the waiter is running, so the 50 ms below are not spent on thread start.
    waiting.Set();
    returned = event.Wait(static_cast<uint32_t>(int32_t{-1}));
  });
  ASSERT_TRUE(waiting.Wait(1000));
  EXPECT_FALSE(event.Wait(50));
  EXPECT_FALSE(returned.load());
  event.Set();
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(Event, SetListenerIsCalledOnSetAndNotAfterRemoval) {
  Event event(Event::Mode::Manual, false);
  int calls = 0;
  const uint64_t id = event.AddSetListener([&] { ++calls; });
  ASSERT_NE(id, 0u);
  event.Set();
  EXPECT_EQ(calls, 1);
  event.RemoveSetListener(id);
  // Clears the event so that the next Set is a real change; the unchanged count then comes from
  // the removal.
  event.Reset();
  event.Set();
  EXPECT_EQ(calls, 1);
  // Already set: nothing is registered.
  EXPECT_EQ(event.AddSetListener([&] { ++calls; }), 0u);
}

}  // namespace
}  // namespace pingard
