#include "reset/transcript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    // One write; a short write is not detected.
    const ssize_t written = ::write(fd, record.data(), record.size());
    static_cast<void>(written);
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
