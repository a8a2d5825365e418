#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace pingard {

namespace {

// This process's name as the system keeps it (at most 15 bytes).
std::string ProcessName(const std::string& pid) {
  std::string name;
  if (FILE* file = std::fopen(("/proc/" + pid + "/comm").c_str(), "re")) {
    char buffer[64] = {};
    if (std::fgets(buffer, sizeof buffer, file) != nullptr) name = buffer;
    std::fclose(file);
  }
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// "<pid> <name>\n", as the holder wrote it: true when that process runs and
// has that name, one of Pingard's.
bool HolderIsPingard(int fd) {
  char buffer[128] = {};
  const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return false;
  const std::string text(buffer, static_cast<size_t>(got));
  const size_t space = text.find(' ');
  const size_t end = text.find('\n');
  if (space == std::string::npos || end == std::string::npos || space == 0 || end < space) {
    return false;
  }
  const std::string pid = text.substr(0, space);
  if (pid.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string name = text.substr(space + 1, end - space - 1);
  return name.rfind("pingard", 0) == 0 && ProcessName(pid) == name;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

InstanceLock::Outcome InstanceLock::Acquire(const std::string& directory) {
  if (handle_ != -1) return Outcome::Acquired;
  heldByPingard_ = false;
  problem_.clear();
  const bool slash = !directory.empty() && directory.back() == '/';
  const std::string path = directory + (slash ? "" : "/") + kInstanceLockFile;
  auto refuse = [&](const std::string& why) {
    problem_ = path + " " + why;
    return Outcome::Refused;
  };
  // Never through a link, never blocking (a FIFO), close-on-exec (a program
  // the watchdog starts does not inherit it); 0600, so that no other user may
  // open it, and so none may lock it.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd == -1) {
    error_ = errno;
    struct stat there {};
    if (error_ == ELOOP) return refuse("is a symbolic link; it is not followed");
    // One that is there but cannot be opened is not a file of ours to lock.
    if (::lstat(path.c_str(), &there) == 0) {
      if (!S_ISREG(there.st_mode)) return refuse("is not a regular file");
      if (there.st_uid != ::geteuid()) return refuse("belongs to another user");
      return refuse(std::string("cannot be opened: ") + std::strerror(error_));
    }
    return Outcome::Failed;
  }
  struct stat info {};
  const Outcome checked = [&] {
    if (::fstat(fd, &info) != 0) {
      error_ = errno;
      return Outcome::Failed;
    }
    if (!S_ISREG(info.st_mode)) return refuse("is not a regular file");
    if (info.st_uid != ::geteuid()) return refuse("belongs to another user");
    // A second name would be a file of this user's elsewhere, which the pid
    // written below would overwrite.
    if (info.st_nlink != 1) return refuse("has more than one name (a hard link)");
    return Outcome::Acquired;
  }();
  if (checked != Outcome::Acquired) {
    ::close(fd);
    return checked;
  }
  // A file left readable to others (a chmod) is made this user's alone again.
  if ((info.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    error_ = errno;
    // A holder that has just taken it may not have written itself yet.
    for (int look = 0; error_ == EWOULDBLOCK && look < 5 && !heldByPingard_; ++look) {
      if (look > 0) ::usleep(20 * 1000);
      heldByPingard_ = HolderIsPingard(fd);
    }
    ::close(fd);
    return error_ == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
  }
  // Who holds it, for a second instance to tell a Pingard from another process.
  const std::string pid = std::to_string(::getpid());
  const std::string holder = pid + " " + ProcessName(pid) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
  }
  handle_ = fd;
  error_ = 0;
  return Outcome::Acquired;
}

}  // namespace pingard
