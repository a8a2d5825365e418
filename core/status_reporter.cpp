#include "core/status_reporter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/profile_file.h"
#include "platform/system.h"

namespace pingard {

namespace {

constexpr int kTrayNormal = 0;
constexpr int kTrayResetting = 1;
constexpr int kTrayFailed = 2;

}  // namespace

TStatusReporter::TStatusReporter(IMainView& view, const std::string& resetHostName)
    : view_(view), resetHostName_(resetHostName) {}

void TStatusReporter::ShowResetStarted() {
  view_.SetStatusText("Trying to reset...");
  // Once a reset has failed, the failure picture stays until one succeeds.
  if (view_.TrayImageIndex() == kTrayNormal) view_.SetTrayImage(kTrayResetting);
}

void TStatusReporter::ShowConnectFailed() {
  const std::string text = "Unable to reset, cannot connect to " + resetHostName_;
  view_.SetStatusText(text);
  WriteEventLog(text);
  view_.SetTrayImage(kTrayFailed);
}

void TStatusReporter::ShowResetOk() {
  view_.SetStatusText("Reset OK - " + DateTimeText());
  WriteEventLog("Reset OK");
  view_.SetTrayImage(kTrayNormal);
}

void TStatusReporter::ShowStepFailed(int32_t stepIndex) {
  const std::string text = "Unable to reset, invalid response in step #" +
                           std::to_string(static_cast<int64_t>(stepIndex) + 1);
  view_.SetStatusText(text);
  WriteEventLog(text);
  view_.SetTrayImage(kTrayFailed);
}

void TStatusReporter::WriteEventLog(const std::string& message) {
  const std::string path = WorkingDirPath() + "watchdog.log";
  // A log made read-only stays unchanged, for root too.
  if (!MayWritePath(path)) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                        S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  if (fd < 0) return;
  // Held by another process: this line is lost rather than waited for.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  const std::string line = DateTimeText() + ": " + message + "\r\n";
  // A line is written whole or not at all: on a full disk the part that fit
  // is cut off again, so the next line does not run on from a broken one.
  const off_t before = ::lseek(fd, 0, SEEK_END);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != 0 && done < line.size() && before >= 0) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, before);
  }
  ::close(fd);
}

}  // namespace pingard
