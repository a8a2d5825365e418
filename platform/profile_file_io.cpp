#include "platform/profile_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/profile_file.h"
#include "platform/safe_files.h"

namespace pingard {

ReadOutcome ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular
  // file of a sane size is read; anything else reads as unreadable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSettingsBytes) {
    ::close(fd);
    return ReadOutcome::Failed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > static_cast<size_t>(kMaxSettingsBytes)) {  // grew while we read
      ::close(fd);
      bytes.clear();
      return ReadOutcome::Failed;
    }
  }
  ::close(fd);
  return ReadOutcome::Ok;
}

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

namespace {

// Links an O_TMPFILE file into its directory under a fresh name made from
// pattern ("....XXXXXX"), which receives the name taken. The link goes
// through /proc, which needs no privilege (unlike AT_EMPTY_PATH).
bool NameUnnamedFile(int fd, std::string& pattern) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  std::random_device random;
  const std::string base = pattern.substr(0, pattern.size() - 6);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      pattern = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool MayWriteDirectory(const std::string& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return false;
  return (info.st_mode & kAnyWriteBit) != 0 && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

bool MayWritePath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // A file without any write permission bit counts as read-only even for a
    // user whom the system would let write it (root), as a read-only file
    // attribute does.
    return (info.st_mode & kAnyWriteBit) != 0 && ::access(path.c_str(), W_OK) == 0;
  }
  if (errno != ENOENT) return false;
  return MayWriteDirectory(DirectoryOf(path));
}

bool WriteTarget(const std::string& path, std::string& target) {
  // A symbolic link stays in place: the file it points to is replaced.
  target = path;
  struct stat linkInfo {};
  if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    // Only the user's own link: one that another user planted would make
    // this write replace a file of their choosing.
    if (!IsTrustedLink(path)) return false;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    target = resolved;
    std::free(resolved);
  }

  // The file is replaced through its directory, so both must be writable.
  return MayWritePath(target) && MayWriteDirectory(DirectoryOf(target));
}

bool ReplaceFileText(const std::string& target, const std::string& text, bool existedBefore) {
  // The new text goes to a temporary file in the same directory, which then
  // replaces the file in one rename: a crash or a full disk at any moment
  // leaves either the old file or the new one, never a mixture.
  mode_t mode = S_IRUSR | S_IWUSR;  // a new file holds a password: the user's alone
  struct stat info {};
  const bool existed = existedBefore && ::stat(target.c_str(), &info) == 0;
  if (existed) mode = info.st_mode & 07777;

  // Where the system allows, the new text is written to an unnamed file that
  // gets its temporary name only once it is complete, just before the rename:
  // a process killed while writing then leaves nothing behind in the
  // directory (with a named file from the start, every kill during a write
  // left a copy of the settings, password included).
  std::string temp = target + ".XXXXXX";
  const int unnamed = ::open(DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const int fd = unnamed >= 0 ? unnamed : ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  if (ok && existed && (info.st_uid != ::geteuid() || info.st_gid != ::getegid())) {
    // Keep the owner where we may (root writing a user's file); not fatal.
    [[maybe_unused]] const int ignored = ::fchown(fd, info.st_uid, info.st_gid);
  }
  ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (unnamed < 0) ok = (::close(fd) == 0) && ok;
  // The named unnamed file is renamed at once, so that the moment in which a
  // kill leaves it behind stays as short as two system calls.
  if (ok && unnamed >= 0) ok = NameUnnamedFile(unnamed, temp);
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (unnamed >= 0) ok = (::close(fd) == 0) && ok;
  if (!ok) {
    if (temp.find("XXXXXX") == std::string::npos) ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dirFd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace pingard
