#include "reset/transcript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/profile_file.h"
#include "platform/system.h"

namespace pingard {

std::string TranscriptPath() {
  return WorkingDirPath() + "comm.log";
}

void WriteTranscript(const std::string& text) {
  // A new file is readable by its owner only: it holds the device's side of
  // the dialogue (menus, banners), which may be more than the user wants to
  // share. An existing file keeps its mode.
  const std::string path = TranscriptPath();
  // A file or directory without write permission keeps the record out, for
  // root too, as a read-only attribute would.
  if (!MayWritePath(path)) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd == -1) return;
  // The record is written while no other process holds the file: one that
  // has it locked costs this record, as an exclusive open would.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const std::string record = text + "\r\n";
    // A record is written whole or not at all: on a full disk the part that
    // fit is cut off again, so the next record does not run on from it.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < record.size()) {
      const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != 0 && done < record.size() && before >= 0) {
      [[maybe_unused]] const int ignored = ::ftruncate(fd, before);
    }
  }
  ::close(fd);
}

void DeleteTranscript() {
  ::unlink(TranscriptPath().c_str());
}

std::string TranscriptStepHeader(int32_t stepNumber) {
  return "Step #" + std::to_string(stepNumber);
}

std::string MaskedAnswer(const std::string& answer) {
  return "-> " + std::string(answer.size(), '*');
}

}  // namespace pingard
