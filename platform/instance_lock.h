// One watchdog per working directory: a lock on the directory itself.
#pragma once

#include <cstdint>
#include <string>

namespace pingard {

// Holds an exclusive flock(2) on an open descriptor of a directory for as long
// as the object lives. The kernel drops the lock with the last descriptor, so
// it vanishes with the process however that ends (kill -9 included); nothing
// is written to the directory, so there is no stale file to clean up. Both
// tray editions and pingard-headless take the same lock. On Windows, where a
// directory takes no byte-range lock, the lock is a named mutex made from the
// directory's full path; it too goes with the process's last handle.
class InstanceLock {
 public:
  enum class Outcome {
    Acquired,
    HeldElsewhere,  // another process holds it: Pingard already runs there
    Failed,         // the directory could not be opened or locked (errno kept)
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Outcome Acquire(const std::string& directory);
  int Error() const { return error_; }

 private:
  intptr_t handle_ = -1;  // the descriptor, or the mutex's HANDLE on Windows
  int error_ = 0;
};

// The line pingard-headless prints, and the text of the tray program's box
// (Czech), when another instance holds the lock of directory.
std::string AlreadyRunningLine(const std::string& directory);
std::string AlreadyRunningText(const std::string& directory);

}  // namespace pingard
