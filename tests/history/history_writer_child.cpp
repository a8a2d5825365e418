// A store writing results as fast as it can, for the test that kills it with
// SIGKILL: after each commit it prints "committed N" (the first N results are
// in the file, one a ms from now on). Argument: the directory.
#include <chrono>
#include <cstdio>
#include <string>

#include "history/history_store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pingard::history::StoreOptions options;
  options.BatchIntervalMs = 5;
  std::string error;
  auto store = pingard::history::HistoryStore::Open(argv[1], options, error);
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  using namespace std::chrono;
  const pingard::WallMs start =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  for (pingard::WallMs n = 1;; ++n) {
    // Each host loses two rounds of every five: host outages open and close.
    store->ProbeResult(static_cast<int32_t>(n % 4), start + n, (n / 4) % 5 < 2 ? -1 : 3);
    if (n % 50 == 0) {
      store->Flush();
      std::printf("committed %lld\n", static_cast<long long>(n));
      std::fflush(stdout);
    }
  }
}
