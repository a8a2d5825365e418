// The history both programs keep beside watchdog.ini, when the settings say so.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/settings.h"

#if defined(_WIN32)
#include "core/monitor_events.h"

// The Windows build has no history store (no SQLite there): the type is only
// named, and KeepHistory never makes one.
namespace pingard::history {
class HistoryStore : public IMonitorObserver {
 public:
  bool Close() { return true; }
};
}  // namespace pingard::history
#else
#include "history/history_store.h"
#endif

namespace pingard {

// Opens the working directory's history.db when settings.HistoryEnabled.
// When it cannot be opened for good (a read-only directory, a corrupt file)
// say hears one line and nullptr comes back: the watching goes on without
// history. say also hears when the history stops and goes on later (a
// locked file, a full disk, a failing write), once each. In the Windows
// build, say hears that the history is not part of it.
std::unique_ptr<history::HistoryStore> KeepHistory(
    const Settings& settings, const std::function<void(const std::string&)>& say);

}  // namespace pingard
