#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/main_view.h"
#include "core/monitor_events.h"
#include "core/reset_seam.h"

namespace pingard {

// The status operations a reset session reports through, and the event log.
// Main thread only.
class StatusReporter : public IResetReporter {
 public:
  // resetHostName is read at each call, so the message names the host current then.
  // Each operation is also told to the observers in the list (read at each call).
  StatusReporter(IMainView& view, const std::string& resetHostName,
                 const std::vector<IMonitorObserver*>& observers);
  StatusReporter(IMainView& view, const std::string& resetHostName);

  void ShowResetStarted() override;
  void ShowConnectFailed() override;
  void ShowResetOk() override;
  void ShowStepFailed(int32_t stepIndex) override;
  void ShowCannotConnectTo(const std::string& host) override;
  void ShowMethodFailed(const std::string& reason) override;
  void ShowCancelled() override;

  // Appends "<date and time>: <message>" CR LF to WorkingDirPath() + "watchdog.log".
  // A log that cannot be opened, locked or written loses the line silently.
  static void WriteEventLog(const std::string& message);

 private:
  void TellEnded(ResetOutcome outcome, const std::string& text);
  void ShowFailure(ResetOutcome outcome, const std::string& text);

  IMainView& view_;
  const std::string& resetHostName_;
  const std::vector<IMonitorObserver*>& observers_;
  static const std::vector<IMonitorObserver*> kNoObservers;
};

}  // namespace pingard
