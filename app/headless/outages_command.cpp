#include "app/headless/outages_command.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/outage_csv.h"
#include "history/history_reader.h"
#include "history/schema.h"
#include "platform/system.h"

namespace pingard {

std::optional<WallMs> LocalDayStart(const std::string& text) {
  int year = 0, month = 0, day = 0, used = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) {
    return std::nullopt;
  }
  for (const size_t digit : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (text[digit] < '0' || text[digit] > '9') return std::nullopt;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  const std::time_t start = std::mktime(&local);
  // mktime moves 2026-02-30 to March: such a day does not exist.
  if (start == -1 || local.tm_year != year - 1900 || local.tm_mon != month - 1 ||
      local.tm_mday != day) {
    return std::nullopt;
  }
  return static_cast<WallMs>(start) * 1000;
}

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
