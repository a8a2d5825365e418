// The history both programs keep beside watchdog.ini, when the settings say so.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/settings.h"
#include "history/history_store.h"

namespace pingard {

// Opens the working directory's history.db when settings.HistoryEnabled.
// When it cannot be opened (a read-only directory, a corrupt or locked file)
// say hears one line and nullptr comes back: the watching goes on without
// history. say also hears a write that fails later, once.
std::unique_ptr<history::HistoryStore> KeepHistory(
    const Settings& settings, const std::function<void(const std::string&)>& say);

}  // namespace pingard
