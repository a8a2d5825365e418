// One watchdog per working directory: a lock file in it that only its owner
// can open.
#pragma once

#include <cstdint>
#include <string>

namespace pingard {

// The lock file's name in the working directory.
inline constexpr const char* kInstanceLockFile = ".pingard.lock";

// Holds an exclusive flock(2) on the working directory's .pingard.lock for as
// long as the object lives. The file is created with mode 0600, so that no
// other user can open it, and so none can lock it; it is opened never
// through a link, and only when it is a regular file of this user's with one
// name. The kernel drops the lock with the last descriptor, so it vanishes
// with the process however that ends (kill -9 included); the file stays,
// holding the pid and name of the last holder, and is used again. Both tray
// editions and pingard-headless take the same lock. On Windows, where a
// file's lock does not tell these cases apart, the lock is a named mutex made
// from the directory's full path; it too goes with the process's last handle.
class InstanceLock {
 public:
  enum class Outcome {
    Acquired,
    HeldElsewhere,  // another process holds it (HeldByPingard says whether a Pingard)
    Refused,        // the lock file is one not to be trusted (Problem says why)
    Failed,         // no lock file could be made (an unwritable directory; errno kept)
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Outcome Acquire(const std::string& directory);
  int Error() const { return error_; }
  // After HeldElsewhere: true when the holder named in the file is a Pingard
  // that runs, false when the holder is some other process (its pid unknown).
  bool HeldByPingard() const { return heldByPingard_; }
  // After Refused: what is wrong with the lock file ("<path> is a symbolic link").
  const std::string& Problem() const { return problem_; }

 private:
  intptr_t handle_ = -1;  // the descriptor, or the mutex's HANDLE on Windows
  int error_ = 0;
  bool heldByPingard_ = false;
  std::string problem_;
};

// The line pingard-headless prints, and the text of the tray program's box
// (Czech), when another Pingard holds the lock of directory.
std::string AlreadyRunningLine(const std::string& directory);
std::string AlreadyRunningText(const std::string& directory);

// The same when the holder is not a Pingard.
std::string LockHeldLine(const std::string& directory);
std::string LockHeldText(const std::string& directory);

// The line, and the box's text, when the lock file is refused.
std::string LockRefusedLine(const std::string& problem);
std::string LockRefusedText(const std::string& problem);

}  // namespace pingard
