#include "core/status_reporter.h"

#include <sys/stat.h>

#include "platform/safe_files.h"
#include "platform/system.h"

namespace pingard {

namespace {

constexpr int kTrayNormal = 0;
constexpr int kTrayResetting = 1;
constexpr int kTrayFailed = 2;

}  // namespace

StatusReporter::StatusReporter(IMainView& view, const std::string& resetHostName)
    : view_(view), resetHostName_(resetHostName) {}

void StatusReporter::ShowResetStarted() {
  view_.SetStatusText("Trying to reset...");
  // Once a reset has failed, the failure picture stays until one succeeds.
  if (view_.TrayImageIndex() == kTrayNormal) view_.SetTrayImage(kTrayResetting);
}

void StatusReporter::ShowConnectFailed() {
  const std::string text = "Unable to reset, cannot connect to " + resetHostName_;
  view_.SetStatusText(text);
  WriteEventLog(text);
  view_.SetTrayImage(kTrayFailed);
}

void StatusReporter::ShowResetOk() {
  view_.SetStatusText("Reset OK - " + DateTimeText());
  WriteEventLog("Reset OK");
  view_.SetTrayImage(kTrayNormal);
}

void StatusReporter::ShowStepFailed(int32_t stepIndex) {
  const std::string text = "Unable to reset, invalid response in step #" +
                           std::to_string(static_cast<int64_t>(stepIndex) + 1);
  view_.SetStatusText(text);
  WriteEventLog(text);
  view_.SetTrayImage(kTrayFailed);
}

void StatusReporter::WriteEventLog(const std::string& message) {
  // A new log is readable by everyone, as event logs are; the line is lost
  // when the log is held by another process, read-only or cannot be opened.
  AppendWholeRecord(WorkingDirPath() + "watchdog.log", DateTimeText() + ": " + message + "\r\n",
                    S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH, LogCreation::OpenOrCreate);
}

}  // namespace pingard
