/*
 * Turns each stage of a reset session into a status line, a tray picture and calls to the
 * observers, and each outcome also into a line of watchdog.log. The failure methods only build
 * their text and pass it to ShowFailure, while success takes its own path because its status line
 * carries the time. Observers hear of an outcome last, after the view and the log.
 */
#include "core/status_reporter.h"

#include <sys/stat.h>

#include "platform/safe_files.h"
#include "platform/system.h"

namespace pingard {

namespace {

// The picture goes 0, 1, then 0 on success or 2 on failure; from 2, a new start leaves it at 2.
constexpr int kTrayNormal = 0;
constexpr int kTrayResetting = 1;
constexpr int kTrayFailed = 2;

}  // namespace

const std::vector<IMonitorObserver*> StatusReporter::kNoObservers;

StatusReporter::StatusReporter(IMainView& view, const std::string& resetHostName,
                               const std::vector<IMonitorObserver*>& observers)
    : view_(view), resetHostName_(resetHostName), observers_(observers) {}

StatusReporter::StatusReporter(IMainView& view, const std::string& resetHostName)
    : StatusReporter(view, resetHostName, kNoObservers) {}

void StatusReporter::TellEnded(ResetOutcome outcome, const std::string& text) {
  if (observers_.empty()) return;
  // Read once, so every observer gets the same time for one outcome.
  const WallMs now = WallClockMs();
  for (IMonitorObserver* observer : observers_) observer->ResetEnded(now, outcome, text);
}

void StatusReporter::ShowResetStarted() {
  view_.SetStatusText("Trying to reset...");
  // Once a reset has failed, the failure picture stays until one succeeds.
  if (view_.TrayImageIndex() == kTrayNormal) view_.SetTrayImage(kTrayResetting);
  if (observers_.empty()) return;
  const WallMs now = WallClockMs();
  for (IMonitorObserver* observer : observers_) observer->ResetStarted(now);
}

void StatusReporter::ShowConnectFailed() {
  ShowCannotConnectTo(resetHostName_);
}

void StatusReporter::ShowCannotConnectTo(const std::string& host) {
  ShowFailure(ResetOutcome::ConnectFailed, "Unable to reset, cannot connect to " + host);
}

void StatusReporter::ShowMethodFailed(const std::string& reason) {
  ShowFailure(ResetOutcome::MethodFailed, "Unable to reset, " + reason);
}

void StatusReporter::ShowCancelled() {
  ShowFailure(ResetOutcome::Cancelled, "Unable to reset, cancelled");
}

// Status line, log and observers all get the same text, so a failure reads alike everywhere.
void StatusReporter::ShowFailure(ResetOutcome outcome, const std::string& text) {
  view_.SetStatusText(text);
  WriteEventLog(text);
  view_.SetTrayImage(kTrayFailed);
  TellEnded(outcome, text);
}

void StatusReporter::ShowResetOk() {
  // Only the status line needs the time added: WriteEventLog puts its own before the message, and
  // observers get it as a separate value.
  view_.SetStatusText("Reset OK - " + DateTimeText());
  WriteEventLog("Reset OK");
  view_.SetTrayImage(kTrayNormal);
  TellEnded(ResetOutcome::Ok, "Reset OK");
}

void StatusReporter::ShowStepFailed(int32_t stepIndex) {
  // stepIndex is 0-based, so 0 reads "step #1"; widening before the addition keeps the largest
  // int32_t from overflowing.
  const std::string text = "Unable to reset, invalid response in step #" +
                           std::to_string(static_cast<int64_t>(stepIndex) + 1);
  ShowFailure(ResetOutcome::StepFailed, text);
}

void StatusReporter::WriteEventLog(const std::string& message) {
  // A new log is readable by everyone, as event logs are; the line is lost
  // when the log is held by another process, read-only or cannot be opened.
  AppendWholeRecord(WorkingDirPath() + "watchdog.log", DateTimeText() + ": " + message + "\r\n",
                    S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH, LogCreation::OpenOrCreate);
}

}  // namespace pingard
