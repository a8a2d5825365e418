#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/controller.h"
#include "platform/system.h"
#include "tests/core/controller_internals.h"
#include "tests/core/test_support.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using test::CrLf;
using test::FakeView;
using test::ScopedTempCwd;
using test::SilentNamespaceHost;
using test::WriteFile;

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using test::kLoadSlackMs;
// A host time-out far beyond a shutdown bound plus slack: a wait for one of
// them still shows.
constexpr int32_t kMinuteTimeout = 60'000;

// A loop dispatcher that counts what the workers hand over.
class CountingDispatcher : public LoopDispatcher {
 public:
  std::atomic<int> posted{0};
  Event fourPosted{Event::Mode::Manual, false};

  void Post(std::function<void()> fn) override {
    if (++posted == 4) fourPosted.Set();
    LoopDispatcher::Post(std::move(fn));
  }
};

std::string Ini(int32_t pingInterval, const std::array<std::string, 4>& hosts,
                const std::array<int32_t, 4>& timeouts) {
  std::vector<std::string> lines = {
      "[Constants]", "MaxTimeouts=1000",   "PingInterval=" + std::to_string(pingInterval),
      "[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=-1"};
  for (size_t i = 0; i < 4; ++i) {
    lines.push_back("[Host" + std::to_string(i + 1) + "]");
    lines.push_back("Hostname=" + hosts[i]);
    lines.push_back("Timeout=" + std::to_string(timeouts[i]));
  }
  return CrLf(lines);
}

const std::array<std::string, 4> kLoopback = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};

struct Started {
  ScopedTempCwd dir;
  FakeView view;
  // On the heap: a worker that shutdown left inside a probe still hands its
  // result to the dispatcher afterwards, so then it must outlive the test,
  // as it outlives shutdown in the programs.
  CountingDispatcher& dispatcher = *new CountingDispatcher;
  std::unique_ptr<MainController> controller;

  explicit Started(const std::string& ini) {
    WriteFile(dir.File("watchdog.ini"), ini);
    controller = std::make_unique<MainController>(view, dispatcher, Edition104Defaults(),
                                                  ResetSessionFactory());
  }
  ~Started() {
    controller->FormDestroy();
    const bool abandoned = controller->HasAbandonedThreads();
    controller.reset();
    if (abandoned) {
      KeepForever(&dispatcher);
    } else {
      delete &dispatcher;
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Handles results until done() holds or the time runs out.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    return test::WaitUntil(
        done, timeoutMs, [this](int ms) { dispatcher.ProcessOne(static_cast<uint32_t>(ms)); }, 20);
  }
};

TEST(PingWorkers, LoopbackHostsAnswerAndTheRowsShowIt) {
  Started run(Ini(10, kLoopback, {500, 500, 500, 500}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  auto& monitors = Internals(*run.controller).Monitors;
  ASSERT_TRUE(run.PumpUntil(
      [&] {
        for (const auto& m : monitors) {
          if (m->ReplyCount < 3) return false;
        }
        return true;
      },
      5000));
  const std::regex ms(R"(\d+ms)");
  for (int32_t i = 0; i < kHostCount; ++i) {
    const std::string ping = run.view.HostText(i, HostColumn::LastPing);
    EXPECT_TRUE(std::regex_match(ping, ms)) << ping;
    EXPECT_TRUE(std::regex_match(run.view.HostText(i, HostColumn::Average), ms));
    EXPECT_EQ(run.view.HostText(i, HostColumn::Loss), "0%");
    EXPECT_EQ(monitors[static_cast<size_t>(i)]->TimeoutCount, 0u);
  }
  run.controller->FormDestroy();
  EXPECT_FALSE(run.controller->HasAbandonedThreads());
}

TEST(PingWorkers, EachWorkerWaitsUntilItsResultIsHandled) {
  // With no pause at all, a worker that did not wait would flood the queue.
  Started run(Ini(0, kLoopback, {500, 500, 500, 500}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  ASSERT_TRUE(run.dispatcher.fourPosted.Wait(5000));
  Event idle(Event::Mode::Manual, false);
  idle.Wait(150);
  EXPECT_EQ(run.dispatcher.posted.load(), 4);
  // Handling one result lets exactly that worker go on.
  ASSERT_TRUE(run.dispatcher.ProcessOne(100));
  ASSERT_TRUE(run.PumpUntil([&] { return run.dispatcher.posted.load() >= 5; }, 5000));
}

TEST(PingWorkers, PingIntervalZeroProbesAgainAsSoonAsHandled) {
  Started run(Ini(0, kLoopback, {500, 500, 500, 500}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  ASSERT_TRUE(run.PumpUntil(
      [&] { return Internals(*run.controller).Monitors[0]->ReplyCount >= 50; }, 10000));
}

TEST(PingWorkers, NegativePingIntervalNeverProbes) {
  // -1 is the unsigned wait's "no limit".
  Started run(Ini(-1, kLoopback, {kMinuteTimeout, kMinuteTimeout, kMinuteTimeout, kMinuteTimeout}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  EXPECT_FALSE(run.dispatcher.ProcessOne(150));
  const auto start = Clock::now();
  run.controller->FormDestroy();
  EXPECT_FALSE(run.controller->HasAbandonedThreads());
  // A wait for any host's Timeout would have taken the whole minute.
  EXPECT_LT(MsSince(start), kMinuteTimeout) << "shutdown waited out a host's Timeout";
}

TEST(PingWorkers, ShutdownWhilePausingEndsAtOnce) {
  Started run(
      Ini(60000, kLoopback, {kMinuteTimeout, kMinuteTimeout, kMinuteTimeout, kMinuteTimeout}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  const auto start = Clock::now();
  run.controller->FormDestroy();
  // Waiting out the pause, or any host's Timeout, would have taken the whole minute.
  EXPECT_LT(MsSince(start), kMinuteTimeout) << "shutdown waited out the pause";
  EXPECT_FALSE(run.controller->HasAbandonedThreads());
  for (const auto& worker : Internals(*run.controller).PingThreads) EXPECT_EQ(worker, nullptr);
}

TEST(PingWorkers, ResultHandedOverDuringShutdownIsDropped) {
  Started run(Ini(0, kLoopback, {500, 500, 500, 500}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  ASSERT_TRUE(run.dispatcher.fourPosted.Wait(5000));
  run.controller->FormDestroy();
  EXPECT_FALSE(run.controller->HasAbandonedThreads());
  // The four results were never taken; the loop finds them dropped.
  while (run.dispatcher.ProcessOne(0)) {
  }
  for (const auto& monitor : Internals(*run.controller).Monitors) {
    EXPECT_EQ(monitor->ReplyCount + monitor->TimeoutCount, 0u);
  }
  EXPECT_EQ(run.view.HostText(0, HostColumn::LastPing), "-");
}

// A window that takes its time over every change, so that the main thread
// falls behind workers that probe without a pause.
class SlowView : public FakeView {
 public:
  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) override {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    FakeView::SetHostText(hostIndex, column, text);
  }
};

TEST(PingWorkers, ShutdownWithResultsInFlightIsBoundedAndHandlesNothingMore) {
  ScopedTempCwd dir;
  WriteFile(dir.File("watchdog.ini"), Ini(0, kLoopback, {500, 500, 500, 500}));
  SlowView view;
  // On the heap, as in Started: it must outlive a worker left behind.
  CountingDispatcher& dispatcher = *new CountingDispatcher;
  auto controller = std::make_unique<MainController>(view, dispatcher, Edition104Defaults(),
                                                     ResetSessionFactory());
  ASSERT_EQ(controller->FormCreate(), "");

  int handled = 0;
  while (handled < 40) {
    ASSERT_TRUE(dispatcher.ProcessOne(5000)) << "after " << handled << " results";
    ++handled;
  }
  // The main thread stops serving: each worker gets one more result queued
  // and then waits for it, probing no further.
  test::WaitUntil([&] { return dispatcher.posted.load() >= handled + 4; }, test::kPatientWaitMs);
  ASSERT_EQ(dispatcher.posted.load(), handled + 4);
  const size_t changesAtStop = view.events.size();

  const auto stopping = Clock::now();
  controller->FormDestroy();
  // The shutdown bound: the sum of the four Timeouts plus the session's 1000
  // ms, with room for a loaded machine. What decides is that no worker
  // outlived its own wait.
  EXPECT_LE(MsSince(stopping), 4 * 500 + 1000 + kLoadSlackMs);
  const bool abandoned = controller->HasAbandonedThreads();
  EXPECT_FALSE(abandoned);
  // What the queued results would act on is gone; the loop meets them and
  // drops them (AddressSanitizer would report a handler run on the freed controller).
  controller.reset();
  int dropped = 0;
  while (dispatcher.ProcessOne(0)) ++dropped;
  EXPECT_EQ(dropped, 4);
  EXPECT_EQ(view.events.size(), changesAtStop);
  if (abandoned) {
    KeepForever(&dispatcher);
  } else {
    delete &dispatcher;
  }
}

TEST(PingWorkers, ReplacedTargetIsProbedFromTheNextProbeOn) {
  Started run(Ini(0, kLoopback, {500, 500, 500, 500}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  TPingTh& worker = *Internals(*run.controller).PingThreads[1];
  EXPECT_EQ(worker.TargetAddress(), "127.0.0.2");
  EXPECT_EQ(worker.ProbeTimeout(), 500);
  worker.SetTargetAddress("127.0.0.22");
  worker.SetProbeTimeout(700);
  EXPECT_EQ(worker.TargetAddress(), "127.0.0.22");
  EXPECT_EQ(worker.ProbeTimeout(), 700);
  EXPECT_EQ(worker.HostIndex, 1);
  ASSERT_TRUE(
      run.PumpUntil([&] { return Internals(*run.controller).Monitors[1]->ReplyCount >= 3; }, 5000));
}

// ---- a host that does not answer, in a namespace of the test's own ------------

TEST(PingWorkersSilentHost, DeadHostShowsFailuresAndLiveOnesDoNot) {
  if (!test::IsRoot()) GTEST_SKIP() << "needs root for a network namespace";
  SilentNamespaceHost silent;
  ASSERT_TRUE(silent.Ready()) << silent.Error();
  Started run(
      Ini(0, {"127.0.0.1", silent.Address(), "127.0.0.3", "127.0.0.4"}, {200, 200, 200, 200}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  auto& monitors = Internals(*run.controller).Monitors;
  ASSERT_TRUE(run.PumpUntil(
      [&] { return monitors[1]->TimeoutCount >= 2 && monitors[0]->ReplyCount >= 2; }, 5000));
  EXPECT_EQ(run.view.HostText(1, HostColumn::LastPing), "-");
  EXPECT_EQ(run.view.HostText(1, HostColumn::Average), "-");
  EXPECT_EQ(run.view.HostText(1, HostColumn::Loss), "100%");
  EXPECT_EQ(monitors[1]->ReplyCount, 0u);
  EXPECT_EQ(run.view.HostText(0, HostColumn::Loss), "0%");
  EXPECT_GE(monitors[1]->ConsecutiveTimeouts, 2);
  run.controller->FormDestroy();
}

// Shutdown waits for each worker at most that worker's own Timeout: the
// worker of the silent host holds it no longer than its 400 ms, although the
// answering hosts have a minute each. What decides is which of the two it
// waited for, so the bound is the silent host's Timeout plus slack that a
// loaded two-core machine cannot use up, yet far below any other host's.
TEST(PingWorkersSilentHost, ShutdownWhileProbingWaitsAtMostThatHostsTimeout) {
  if (!test::IsRoot()) GTEST_SKIP() << "needs root for a network namespace";
  SilentNamespaceHost silent;
  ASSERT_TRUE(silent.Ready()) << silent.Error();
  constexpr int32_t kTimeout = 400;
  constexpr int32_t kAnsweringTimeout = kMinuteTimeout;
  static_assert(kTimeout + kLoadSlackMs < kAnsweringTimeout);
  Started run(Ini(0, {"127.0.0.1", silent.Address(), "127.0.0.3", "127.0.0.4"},
                  {kAnsweringTimeout, kTimeout, kAnsweringTimeout, kAnsweringTimeout}));
  ASSERT_EQ(run.controller->FormCreate(), "");
  auto& monitors = Internals(*run.controller).Monitors;
  // After its first failure the worker of host 2 is straight back in a probe.
  ASSERT_TRUE(run.PumpUntil([&] { return monitors[1]->TimeoutCount >= 1; }, 5000));
  const uint32_t failures = monitors[1]->TimeoutCount;
  const uint32_t replies = monitors[0]->ReplyCount;
  const auto start = Clock::now();
  run.controller->FormDestroy();
  const int64_t took = MsSince(start);
  EXPECT_LT(took, kTimeout + kLoadSlackMs)
      << "shutdown waited for something other than the silent host's " << kTimeout << " ms";
  // The probe under way ran out or was left behind; nothing it or any other
  // worker finished after shutdown changes a figure, however long we look
  // (here: until the silent host's probe has surely run out).
  EXPECT_FALSE(test::WaitUntil(
      [&] {
        while (run.dispatcher.ProcessOne(0)) {
        }
        return monitors[1]->TimeoutCount != failures || monitors[0]->ReplyCount != replies;
      },
      kTimeout + 200))
      << "a result arrived after shutdown";
  EXPECT_EQ(monitors[1]->TimeoutCount, failures);
  EXPECT_EQ(monitors[0]->ReplyCount, replies);
}

// ---- checks other than ICMP ----------------------------------------------------

// What the fake prober was aimed at, from the workers' threads.
struct ProbesSeen {
  std::mutex mutex;
  std::vector<std::pair<CheckTarget, int32_t>> probes;  // {target, time-out}
  std::vector<std::pair<CheckTarget, int32_t>> Copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return probes;
  }
};

// Answers every probe in 7 ms.
class FakeProbe : public IHostProbe {
 public:
  explicit FakeProbe(std::shared_ptr<ProbesSeen> seen) : seen_(std::move(seen)) {}
  bool Probe(const CheckTarget& target, int32_t timeoutMs, int32_t& roundTripMs) override {
    {
      std::lock_guard<std::mutex> lock(seen_->mutex);
      seen_->probes.emplace_back(target, timeoutMs);
    }
    roundTripMs = 7;
    return true;
  }

 private:
  std::shared_ptr<ProbesSeen> seen_;
};

std::string CheckIni() {
  return CrLf({"[Constants]",
               "MaxTimeouts=1000",
               "PingInterval=10",
               "[ResetHost]",
               "Hostname=127.0.0.1",
               "ChallengesCount=-1",
               "[Host1]",
               "Hostname=127.0.0.1",
               "Timeout=500",
               "Check=tcp",
               "Port=8443",
               "[Host2]",
               "Hostname=127.0.0.2",
               "Timeout=500",
               "Check=dns",
               "Query=lab.example",
               "[Host3]",
               "Hostname=127.0.0.3",
               "Timeout=500",
               "Check=http",
               "Url=http://127.0.0.3/",
               "[Host4]",
               "Hostname=127.0.0.4",
               "Timeout=500"});
}

// A host with a check probes through the factory's prober, aimed at its
// address and port with its time-out, and the result counts as an echo
// reply's would; a check the factory cannot make (none, or a throw) fails
// every probe of its host. The dialog's save puts a changed check in force.
TEST(HostChecks, ProbeThroughTheFactorysProberAndCountAsPingsDo) {
  Started run(CheckIni());
  auto seen = std::make_shared<ProbesSeen>();
  std::vector<HostCheck> asked;  // main thread
  run.controller->SetHostProbeFactory([&, seen](HostCheck check) -> std::unique_ptr<IHostProbe> {
    asked.push_back(check);
    if (check == HostCheck::Dns) return nullptr;
    if (check == HostCheck::Http) throw std::runtime_error("no libcurl");
    return std::make_unique<FakeProbe>(seen);
  });
  ASSERT_EQ(run.controller->FormCreate(), "");
  auto& monitors = Internals(*run.controller).Monitors;
  ASSERT_TRUE(run.PumpUntil(
      [&] {
        return monitors[0]->ReplyCount >= 3 && monitors[1]->TimeoutCount >= 3 &&
               monitors[2]->TimeoutCount >= 3 && monitors[3]->ReplyCount >= 1;
      },
      test::kPatientWaitMs));
  EXPECT_EQ(asked, (std::vector<HostCheck>{HostCheck::Tcp, HostCheck::Dns, HostCheck::Http}));
  EXPECT_EQ(run.view.HostText(0, HostColumn::LastPing), "7ms");
  EXPECT_EQ(run.view.HostText(0, HostColumn::Average), "7ms");
  EXPECT_EQ(run.view.HostText(0, HostColumn::Loss), "0%");
  EXPECT_EQ(monitors[0]->TimeoutCount, 0u);
  EXPECT_EQ(monitors[1]->ReplyCount + monitors[2]->ReplyCount, 0u);
  EXPECT_EQ(run.view.HostText(1, HostColumn::Loss), "100%");
  for (const auto& [target, timeout] : seen->Copy()) {
    EXPECT_EQ(target.Check, HostCheck::Tcp);
    EXPECT_EQ(target.Address, "127.0.0.1");
    EXPECT_EQ(target.Port, 8443);
    EXPECT_EQ(timeout, 500);
  }

  // Host 1 back to ping, host 4 to tcp on the usual port.
  Settings settings = run.controller->CurrentSettings();
  settings.Hosts[0].Check = HostCheck::Icmp;
  settings.Hosts[3].Check = HostCheck::Tcp;
  settings.Hosts[3].Timeout = 250;
  run.controller->ApplySettings(settings);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), HostCheck::Tcp), 2);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), HostCheck::Icmp), 0);
  const auto aimedAtHost4 = [&] {
    for (const auto& [target, timeout] : seen->Copy()) {
      if (target.Address == "127.0.0.4" && target.Port == kDefaultCheckPort && timeout == 250) {
        return true;
      }
    }
    return false;
  };
  const uint32_t before = monitors[0]->ReplyCount;
  ASSERT_TRUE(run.PumpUntil([&] { return aimedAtHost4() && monitors[0]->ReplyCount >= before + 3; },
                            test::kPatientWaitMs));
  EXPECT_EQ(run.controller->Worker(0)->Check().Check, HostCheck::Icmp);
}

// Without a factory (a program that gave none) such a host fails every probe.
TEST(HostChecks, WithoutAFactoryEveryProbeOfTheHostFails) {
  Started run(CheckIni());
  ASSERT_EQ(run.controller->FormCreate(), "");
  auto& monitors = Internals(*run.controller).Monitors;
  ASSERT_TRUE(
      run.PumpUntil([&] { return monitors[0]->TimeoutCount >= 3 && monitors[3]->ReplyCount >= 3; },
                    test::kPatientWaitMs));
  EXPECT_EQ(monitors[0]->ReplyCount, 0u);
  EXPECT_EQ(run.controller->Worker(0)->Check().Check, HostCheck::Tcp);
}

}  // namespace
}  // namespace pingard
