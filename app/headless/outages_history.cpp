// --outages with the history of this build: history.db through its reader.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>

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
  // lstat: a link planted in place of the file is refused by the reader,
  // even one that leads nowhere.
  struct stat info {};
  if (lstat(history::kFileName, &info) == 0) {
    std::string error;
    const auto reader = history::HistoryReader::Open(WorkingDirPath(), error);
    if (!reader) {
      std::fprintf(stderr, "pingard-headless: %s\n", error.c_str());
      return 1;
    }
    // The whole list or nothing: a CSV pipe gets no part of a list with
    // status 0.
    try {
      outages = reader->Outages(since);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "pingard-headless: %s\n", failure.what());
      return 1;
    }
  }
  const std::string csv = OutageCsv(outages, ConsoleOutageCsv(), now);
  std::fwrite(csv.data(), 1, csv.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace pingard
