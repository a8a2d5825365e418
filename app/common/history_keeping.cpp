#include "app/common/history_keeping.h"

#include "platform/system.h"

namespace pingard {

std::unique_ptr<history::HistoryStore> KeepHistory(
    const Settings& settings, const std::function<void(const std::string&)>& say) {
  if (!settings.HistoryEnabled) return nullptr;
  history::StoreOptions options;
  options.RetentionDays = settings.HistoryRetentionDays;
  options.MaxSizeMiB = settings.HistoryMaxSizeMiB;
  options.Notice = [say](const std::string& line) { say("Pingard: " + line); };
  std::string error;
  auto store = history::HistoryStore::Open(WorkingDirPath(), options, error);
  if (!store) say("Pingard: " + error + "; running without history");
  return store;
}

}  // namespace pingard
