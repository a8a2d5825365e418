#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pingard {

InstanceLock::~InstanceLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

InstanceLock::Outcome InstanceLock::Acquire(const std::string& directory) {
  if (handle_ != -1) return Outcome::Acquired;
  // O_RDONLY on a directory needs only read permission; flock needs no more.
  // Close-on-exec, so that a program the watchdog starts does not inherit it.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) {
    error_ = errno;
    return Outcome::Failed;
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    error_ = errno;
    ::close(fd);
    return error_ == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
  }
  handle_ = fd;
  error_ = 0;
  return Outcome::Acquired;
}

}  // namespace pingard
