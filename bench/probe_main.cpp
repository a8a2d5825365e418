// pingard_bench_probe HOST COUNT GAP_MS [TIMEOUT_MS]
//
// Probes HOST COUNT times with one TPingProber, as a worker does, GAP_MS
// between the end of one probe and the start of the next. Prints one line
// per probe: the round trip in ms as the prober reports it, or "-" when no
// answer came.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/ping_prober.h"

namespace {

void SleepMs(long ms) {
  timespec delay{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&delay, &delay) == -1 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pingard_bench_probe HOST COUNT GAP_MS [TIMEOUT_MS]\n");
    return 2;
  }
  const std::string host = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const long gapMs = std::strtol(argv[3], nullptr, 10);
  const long timeoutMs = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 1000;

  pingard::TPingProber prober;
  prober.TimeoutMs.store(static_cast<int32_t>(timeoutMs));
  for (long i = 0; i < count; ++i) {
    if (i > 0) SleepMs(gapMs);
    if (prober.Probe(host)) {
      std::printf("%d\n", prober.RoundTripMs);
    } else {
      std::printf("-\n");
    }
  }
  return 0;
}
