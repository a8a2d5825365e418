// What the tray program keeps beside its window: the history with the
// window's reader of it (the link's outages are the tray presenter's).
#pragma once

#include <memory>
#include <string>

#include "history/history_store.h"

namespace pingard {

class TMainForm;

// Observes form's controller from construction until after its FormDestroy.
class TrayHistory {
 public:
  // keepHistory (a start-up that succeeded): the history in directory is kept as the settings say,
  // and the window reads it while it is open; one that cannot be opened or written is said on
  // standard error, once, and the watching goes on.
  TrayHistory(TMainForm& form, const std::string& directory, bool keepHistory);

  // Commits the history's last batch and closes it (before the process may
  // _exit), waiting at most the history's bound: false when its writer was
  // left behind inside a write (the process must then end without destructors).
  bool Close() {
    const bool ended = !store_ || store_->Close();
    store_.reset();
    return ended;
  }

 private:
  std::unique_ptr<history::HistoryStore> store_;
};

}  // namespace pingard
