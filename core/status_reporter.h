#pragma once

#include <cstdint>
#include <string>

#include "core/main_view.h"
#include "core/reset_seam.h"

namespace pingard {

// The status operations a reset session reports through, and the event log.
// Main thread only.
class StatusReporter : public IResetReporter {
 public:
  // resetHostName is read at each call, so the message names the host current then.
  StatusReporter(IMainView& view, const std::string& resetHostName);

  void ShowResetStarted() override;
  void ShowConnectFailed() override;
  void ShowResetOk() override;
  void ShowStepFailed(int32_t stepIndex) override;

  // Appends "<date and time>: <message>" CR LF to WorkingDirPath() + "watchdog.log".
  // A log that cannot be opened, locked or written loses the line silently.
  static void WriteEventLog(const std::string& message);

 private:
  IMainView& view_;
  const std::string& resetHostName_;
};

}  // namespace pingard
