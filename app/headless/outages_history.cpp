// --outages with the history of this build: history.db through its reader.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "app/headless/outages_command.h"
#include "core/outage_csv.h"
#include "history/history_reader.h"
#include "history/schema.h"
#include "platform/system.h"

namespace pingard {

int PrintOutages(WallMs since) {
  using namespace std::chrono;
  const WallMs now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::vector<OutageRecord> outages;
  struct stat info {};
  if (stat(history::kFileName, &info) == 0) {
    std::string error;
    const auto reader = history::HistoryReader::Open(WorkingDirPath(), error);
    if (!reader) {
      std::fprintf(stderr, "pingard-headless: %s\n", error.c_str());
      return 1;
    }
    outages = reader->Outages(since);
  }
  const std::string csv = OutageCsv(outages, ',', now);
  std::fwrite(csv.data(), 1, csv.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace pingard
