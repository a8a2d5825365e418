// --outages in the Windows build, which keeps no history: the CSV of no
// outages (its header line), as for a directory without history.db, and a
// line on standard error that says why.
#include <chrono>
#include <cstdio>

#include "app/headless/outages_command.h"
#include "core/outage_csv.h"

namespace pingard {

int PrintOutages(WallMs) {
  using namespace std::chrono;
  const WallMs now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "pingard-headless: the history is not part of the Windows build\n");
  const std::string csv = OutageCsv({}, ConsoleOutageCsv(), now);
  std::fwrite(csv.data(), 1, csv.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace pingard
