#include "app/gui/tray_history.h"

#include <cstdio>

#include "app/common/history_keeping.h"
#include "history/history_reader.h"
#include "ui/main_form.h"

namespace pingard {

TrayHistory::TrayHistory(TMainForm& form, const std::string& directory, bool keepHistory) {
  if (!keepHistory) return;

  const Settings settings = form.Controller().CurrentSettings();
  store_ = KeepHistory(settings,
                       [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (store_) form.Controller().AddObserver(*store_);
  if (settings.HistoryEnabled) {
    form.SetHistorySource([directory]() -> std::unique_ptr<IHistoryReader> {
      std::string error;
      return history::HistoryReader::Open(directory, error);
    });
  }
}

}  // namespace pingard
