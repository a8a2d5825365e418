// The settings dialogs' kCheck: a dry run of the ladder step the
// restart page shows, with the dialog's fields as they are (not yet saved),
// on a thread of its own so that the dialog stays usable. Written once for
// the Qt dialog and the Windows one; no Qt and no <windows.h> here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/settings.h"
#include "platform/event.h"
#include "reset/reset_check.h"

namespace pingard {

// How a step is tried: CheckResetStep in the programs, a fake in tests. It
// blocks, and returns early once stop is set.
using ResetCheckFunction =
    std::function<ResetCheckResult(const ResetStepSettings& step, const Event& stop)>;

// The box's text for a result: kCheckOk, or "Zkouška selhala:
// <Reason>" and, when the device said something, a line "Zařízení poslalo: ...".
std::string ResetCheckText(const ResetCheckResult& result);

// One dry run at a time. The owner (a dialog) starts it on its own thread and
// hands the text on to that thread itself (a queued call, a posted message).
class ResetCheckRun {
 public:
  // check empty: the build cannot try a step (Available() is false).
  explicit ResetCheckRun(ResetCheckFunction check);
  // Stops a run still going and waits for it (the check returns early once
  // told to stop); done is not called after that.
  ~ResetCheckRun();
  ResetCheckRun(const ResetCheckRun&) = delete;
  ResetCheckRun& operator=(const ResetCheckRun&) = delete;

  bool Available() const { return static_cast<bool>(check_); }
  // Starts trying step; false, and nothing started, while a run goes on or
  // without a check. done runs on the run's thread once the check has
  // ended, with the result and its box's text; Running() is false by then,
  // but done may not call this run (it only hands the text on).
  bool Start(const ResetStepSettings& step,
             std::function<void(const ResetCheckResult& result, const std::string& text)> done);
  bool Running() const;
  // Tells a run that goes on to stop soon (the dialog closes); its done still runs.
  void Stop();

 private:
  struct Shared {
    std::mutex Lock;
    bool Running = false;
    bool Ending = false;  // the owner is being destroyed: no more done calls
  };
  ResetCheckFunction check_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::unique_ptr<Event> stop_;
  std::thread thread_;
};

}  // namespace pingard
