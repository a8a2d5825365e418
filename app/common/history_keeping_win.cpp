#include "app/common/history_keeping.h"

namespace pingard {

std::unique_ptr<history::HistoryStore> KeepHistory(
    const Settings& settings, const std::function<void(const std::string&)>& say) {
  if (settings.HistoryEnabled) {
    say("Pingard: [History] Enabled: the history is not part of the Windows build; running "
        "without history");
  }
  return nullptr;
}

}  // namespace pingard
