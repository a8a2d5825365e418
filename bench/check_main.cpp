// pingard_bench_check COUNT GAP_MS KIND TARGET...
//
//   KIND icmp ADDRESS       an echo request (TPingProber, as a worker sends it)
//   KIND tcp ADDRESS PORT   the tcp check (a connect, closed at once)
//   KIND dns SERVER QUERY   the dns check (QUERY "." for the root zone)
//   KIND http URL           the http check (a GET)
//
// Probes COUNT times as a worker does, one prober for all of them, GAP_MS
// between the end of one probe and the start of the next. What a probe costs
// is read from the process's CPU clock just before and just after it (every
// thread of the process, the system's work on its behalf included), so the
// pauses between probes are not counted. Before the count a warm-up: probes
// until one is answered (the first loads what the check needs, libcurl say),
// at most kWarmUpMs, then kWarmUpProbes more.
//
// Prints one line per counted probe: "cpu_ns<TAB>wall_ns<TAB>answered(0|1)".
// Exit 0 when the warm-up saw an answer, 1 when none came, 2 on wrong use.
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/host_check.h"
#include "net/ping_prober.h"
#include "reset/host_probes.h"

namespace {

using namespace pingard;

constexpr int32_t kTimeoutMs = 1000;
constexpr int64_t kWarmUpMs = 2000;
constexpr int kWarmUpProbes = 3;

int64_t ClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepMs(long ms) {
  if (ms <= 0) return;
  timespec delay{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&delay, &delay) == -1 && errno == EINTR) {
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: pingard_bench_check COUNT GAP_MS icmp ADDRESS | tcp ADDRESS PORT | "
               "dns SERVER QUERY | http URL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const long count = std::strtol(argv[1], nullptr, 10);
  const long gapMs = std::strtol(argv[2], nullptr, 10);
  const std::string kind = argv[3];

  // One probe; true when it was answered.
  std::function<bool()> probe;
  std::unique_ptr<TPingProber> echo;
  std::unique_ptr<IHostProbe> check;
  CheckTarget target;
  if (kind == "icmp") {
    echo = std::make_unique<TPingProber>();
    echo->TimeoutMs.store(kTimeoutMs);
    const std::string address = argv[4];
    probe = [&echo, address] { return echo->Probe(address); };
  } else {
    if (!ParseHostCheck(kind, target.Check) || target.Check == HostCheck::Icmp) return Usage();
    switch (target.Check) {
      case HostCheck::Tcp:
        if (argc < 6) return Usage();
        target.Address = argv[4];
        target.Port = static_cast<int32_t>(std::strtol(argv[5], nullptr, 10));
        break;
      case HostCheck::Dns:
        if (argc < 6) return Usage();
        target.Address = argv[4];
        target.Query = argv[5];
        break;
      default:
        target.Url = argv[4];
        break;
    }
    check = MakeHostProbe(target.Check);
    if (!check) return Usage();
    probe = [&check, &target] {
      int32_t roundTripMs = 0;
      return check->Probe(target, kTimeoutMs, roundTripMs);
    };
  }

  const int64_t warmUpEnd = ClockNs(CLOCK_MONOTONIC) + kWarmUpMs * 1000000;
  bool answered = false;
  while (!(answered = probe()) && ClockNs(CLOCK_MONOTONIC) < warmUpEnd) SleepMs(50);
  if (!answered) {
    std::fprintf(stderr, "pingard_bench_check: no %s probe was answered\n", kind.c_str());
    return 1;
  }
  for (int i = 0; i < kWarmUpProbes; ++i) {
    SleepMs(gapMs);
    probe();
  }

  for (long i = 0; i < count; ++i) {
    SleepMs(gapMs);
    const int64_t wallStart = ClockNs(CLOCK_MONOTONIC);
    const int64_t cpuStart = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
    const bool ok = probe();
    const int64_t cpuEnd = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t wallEnd = ClockNs(CLOCK_MONOTONIC);
    std::printf("%lld\t%lld\t%d\n", static_cast<long long>(cpuEnd - cpuStart),
                static_cast<long long>(wallEnd - wallStart), ok ? 1 : 0);
  }
  return 0;
}
