// Runs probes with one prober and prints one line per probe:
//   probe=N ok=0|1 rtt=MS datagram=0|1 error=CODE elapsed=MS
// Used by the tests that need another user (nobody) or another namespace.
//
//   pingard_probe_tool HOST TIMEOUT_MS [COUNT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/ping_prober.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pingard_probe_tool HOST TIMEOUT_MS [COUNT]\n");
    return 2;
  }
  const std::string host = argv[1];
  const int count = argc > 3 ? std::atoi(argv[3]) : 1;
  pingard::TPingProber prober;
  prober.TimeoutMs = std::atoi(argv[2]);
  for (int i = 1; i <= count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = prober.Probe(host);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    std::printf("probe=%d ok=%d rtt=%d datagram=%d error=%d elapsed=%lld\n", i, ok ? 1 : 0,
                prober.RoundTripMs, prober.EchoSocket->IsDatagram() ? 1 : 0,
                prober.EchoSocket->ErrorCode, static_cast<long long>(elapsed));
    std::fflush(stdout);
  }
  return 0;
}
