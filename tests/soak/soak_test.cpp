// Soak: pingard-headless with PingInterval 0 probing loopback (IPv4, IPv6)
// and a lab host that flaps down and up, with resets through the lab's access
// point (BusyBox telnetd) whenever the flapping host has failed MaxTimeouts
// times. Resident memory, open descriptors and threads are sampled all along
// and must stay flat after a warm-up; every reset started gives the token
// back (each "Trying to reset..." is followed by one outcome before the next);
// at the end the program still ends by itself on SIGTERM.
//
// PINGARD_SOAK_SECONDS sets the length (default 40, the short mode that the
// default suite runs); tests/soak/run-soak runs the long mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/sanitized_build.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using testsupport::MonotonicMs;
using testsupport::ResourceUse;

// The flapping host is down this long, then up kUpMs. Down is long enough
// for the rule to fire, the path to be traced in full (every hop silent: its
// whole 4 s) and the session to start before the host is back; a host back
// during the trace rightly gets no restart.
constexpr int kDownMs = 8000;
constexpr int kUpMs = 1500;
// Growth allowed after the warm-up: allocator noise, not a leak. A leak of one
// descriptor or one thread per reset exceeds these within a few resets. The
// sanitizers' own bookkeeping (a thread's shadow memory and history, the
// allocators' quarantine) comes and goes by megabytes; there LeakSanitizer
// and the release build's bound catch a leak.
constexpr int64_t kRssGrowthKb = testbuild::kSanitizedBuild ? 8192 : 3072;
constexpr int kFdGrowth = 2;      // a session's connection and its transcript
constexpr int kThreadGrowth = 1;  // a session under way
// A reset session's budget (the telnet session's default): the longest wait
// the program holds.
constexpr int kSessionBudgetMs = 60'000;

int SoakSeconds() {
  const char* text = std::getenv("PINGARD_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 40;
}

TEST(Soak, HeadlessStaysFlatAndEveryResetGivesTheTokenBack) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the namespace lab";
  if (testlab::RunCommand({"busybox", "--list"}).Output.find("telnetd\n") == std::string::npos) {
    GTEST_SKIP() << "busybox has no telnetd applet (install busybox-static)";
  }
  const int seconds = SoakSeconds();
  resettest::AccessPointLab accessPoint;
  testlab::NetworkNamespace flapping("fp");
  testlab::VethLink link(flapping);

  testlab::TempDirectory dir;
  testsupport::HeadlessConfig config;
  config.Hosts = {"127.0.0.1", "::1", link.InnerIPv4(), link.InnerIPv6()};
  config.Timeouts = {300, 300, 200, 200};
  config.DoReset = {false, false, true, false};
  config.MaxTimeouts = 2;
  config.PingInterval = 0;
  config.ResetHost = accessPoint.Address();
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(config));

  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  int flaps = 0;
  std::thread flapper([&] {
    std::unique_lock<std::mutex> lock(mutex);
    bool up = true;
    while (!wake.wait_for(lock, std::chrono::milliseconds(up ? kUpMs : kDownMs),
                          [&] { return done; })) {
      up = !up;
      link.SetInnerUp(up);
      if (!up) ++flaps;
    }
    link.SetInnerUp(true);
  });

  testsupport::HeadlessProcess program(dir.Path());
  const int64_t started = MonotonicMs();
  const int64_t warmUpMs = std::min<int64_t>(10000, seconds * 1000 / 4);
  std::vector<std::pair<int64_t, ResourceUse>> samples;
  while (MonotonicMs() - started < seconds * 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    samples.emplace_back(MonotonicMs() - started, program.Resources());
    // A line a minute, so that the long mode shows it is alive.
    if (samples.size() % 60 == 0) {
      const ResourceUse& use = samples.back().second;
      std::printf("soak %lld/%d s: resident %lld kB, fds %d, threads %d, resets started %zu\n",
                  static_cast<long long>(samples.back().first / 1000), seconds,
                  static_cast<long long>(use.RssKb), use.OpenFds, use.Threads,
                  program.Lines("status\tTrying to reset...").size());
      std::fflush(stdout);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  wake.notify_all();
  flapper.join();

  // The last session may still be under way: give it its budget to end.
  const auto started_resets = [&] { return program.Lines("status\tTrying to reset...").size(); };
  const auto outcomes = [&] {
    return program.Lines("status\tReset OK").size() +
           program.Lines("status\tUnable to reset").size();
  };
  EXPECT_TRUE(test::WaitUntil([&] { return outcomes() >= started_resets(); },
                              kSessionBudgetMs + test::kLoadSlackMs, {}, 100))
      << "a reset session did not end within its budget";

  // Shutdown. How long it may take (each host's time-out, a session's stop,
  // the history's last commit) is the point of the shutdown tests, where what
  // must not be waited for lasts a minute, far beyond anything load adds. Here the
  // time-outs are a few hundred milliseconds and the program keeps four
  // probing threads busy: a loaded machine's delay (over 12 s once in CI)
  // cannot be told from a wait the program should not have made, and a bound
  // on the time taken would only measure the machine. What this run can show
  // is that after a soak of resets the program still ends by itself on
  // SIGTERM, cleanly, before anything it holds could be waited out: the
  // longest wait it has is a reset session's budget.
  const int64_t took = program.Terminate(kSessionBudgetMs);
  ASSERT_GE(took, 0) << "the program did not end within a reset session's budget of SIGTERM";
  std::printf("shutdown took %lld ms\n", static_cast<long long>(took));
  EXPECT_TRUE(WIFEXITED(program.ExitStatus()) && WEXITSTATUS(program.ExitStatus()) == 0);

  // Flat after the warm-up.
  ResourceUse base{};
  ResourceUse most{};
  int64_t baseAt = 0;
  bool haveBase = false;
  for (const auto& [at, use] : samples) {
    if (at < warmUpMs) continue;
    if (!haveBase) {
      base = most = use;
      baseAt = at;
      haveBase = true;
    }
    most.RssKb = std::max(most.RssKb, use.RssKb);
    most.OpenFds = std::max(most.OpenFds, use.OpenFds);
    most.Threads = std::max(most.Threads, use.Threads);
  }
  ASSERT_TRUE(haveBase);
  EXPECT_LE(most.RssKb - base.RssKb, kRssGrowthKb);
  EXPECT_LE(most.OpenFds - base.OpenFds, kFdGrowth);
  EXPECT_LE(most.Threads - base.Threads, kThreadGrowth);

  // Each reset gives the token back: outcomes and starts alternate.
  int open = 0;
  int resets = 0;
  int ended = 0;
  int ok = 0;
  for (const std::string& line : program.Lines("status\t")) {
    if (line == "status\tTrying to reset...") {
      EXPECT_EQ(open, 0) << "a reset started while another held the token";
      ++open;
      ++resets;
    } else if (line.rfind("status\tReset OK", 0) == 0 ||
               line.rfind("status\tUnable to reset", 0) == 0) {
      EXPECT_EQ(open, 1) << "an outcome without a reset: " << line;
      open = 0;
      ++ended;
      if (line.rfind("status\tReset OK", 0) == 0) ++ok;
    }
  }
  EXPECT_EQ(open, 0) << "the last reset never ended";
  EXPECT_GT(resets, 0) << "the flapping host never made the reset rule fire";

  const auto& [endAt, end] = samples.back();
  const auto report = [](const std::string& when, const ResourceUse& use) {
    std::printf("  %-22s resident %lld kB, fds %d, threads %d\n", when.c_str(),
                static_cast<long long>(use.RssKb), use.OpenFds, use.Threads);
  };
  std::printf("soak %d s, %d flaps\n", seconds, flaps);
  report("after warm-up (" + std::to_string(baseAt / 1000) + " s):", base);
  report("at the end (" + std::to_string(endAt / 1000) + " s):", end);
  report("most after warm-up:", most);
  std::printf("  resets started %d, ended %d (%d Reset OK, %d Unable to reset)\n", resets, ended,
              ok, ended - ok);
  std::printf("  shutdown %lld ms\n", static_cast<long long>(took));
}

}  // namespace
}  // namespace pingard
