#include "platform/safe_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/profile_file.h"

namespace pingard {

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

namespace {

// A file or link the program may trust is the effective user's or root's.
bool OwnedByUsOrRoot(const struct stat& info) {
  return info.st_uid == ::geteuid() || info.st_uid == 0;
}

}  // namespace

bool IsTrustedLink(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
  return OwnedByUsOrRoot(info);
}

int OpenLogForAppend(const std::string& path, mode_t newMode, LogCreation creation) {
  // O_NOFOLLOW: a link at path fails with ELOOP instead of being followed.
  // O_NOCTTY: a device planted there can never become our terminal.
  constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  const int create = creation == LogCreation::CreateExclusive ? O_CREAT | O_EXCL : O_CREAT;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), kAppend | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno == ENOENT) {
      // O_CREAT with O_EXCL never follows a link, even a dangling one.
      fd = ::open(path.c_str(), kAppend | O_NOFOLLOW | create, newMode);
      if (fd >= 0) return fd;
      if (errno == EEXIST) continue;  // made meanwhile, by a writer like us or not
      return -1;
    }
    if (errno == ELOOP && IsTrustedLink(path)) {
      // The user's own link (a log kept on another disk, say) is followed.
      return ::open(path.c_str(), kAppend | O_CREAT, newMode);
    }
    return -1;
  }
  return -1;
}

bool AppendWholeRecord(const std::string& path, const std::string& record, mode_t newMode,
                       LogCreation creation) {
  if (!MayWritePath(path)) return false;
  const int fd = OpenLogForAppend(path, newMode, creation);
  if (fd < 0) return false;
  // Regular files only: a FIFO would block the writer, a device swallow it.
  struct stat info {};
  bool written =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (written) {
    const off_t before = ::lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < record.size()) {
      const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    written = done == record.size();
    if (done != 0 && !written && before >= 0) {
      [[maybe_unused]] const int ignored = ::ftruncate(fd, before);
    }
  }
  ::close(fd);
  return written;
}

OwnFile CheckOwnFile(const std::string& path, LinkRule linkRule) {
  struct stat linkInfo {};
  if (::lstat(path.c_str(), &linkInfo) != 0) return OwnFile::Missing;
  if (S_ISLNK(linkInfo.st_mode)) {
    if (!OwnedByUsOrRoot(linkInfo)) return OwnFile::OthersLink;
    if (linkRule == LinkRule::Refuse) return OwnFile::Link;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return OwnFile::Link;  // a trusted link to nothing
  if (!S_ISREG(info.st_mode)) return OwnFile::NotRegular;
  if (!OwnedByUsOrRoot(info)) return OwnFile::OthersFile;
  return OwnFile::Fine;
}

std::string SettingsFileProblem(const std::string& path) {
  // Another user's settings file is read as it is: only links and kinds count.
  switch (CheckOwnFile(path, LinkRule::FollowTrusted)) {
    case OwnFile::Missing:  // it is created
    case OwnFile::Link:     // the user's own dangling link
      return {};
    case OwnFile::OthersLink:
      return path + " is a symbolic link that belongs to another user; it is not followed";
    case OwnFile::NotRegular:
      return path + " is not a regular file";
    case OwnFile::Fine:
    case OwnFile::OthersFile:
      break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size > kMaxSettingsBytes) {
    return path + " is larger than 4 MiB";
  }
  return {};
}

bool DirectoryWritableByOthers(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return false;
  return (info.st_mode & S_IWOTH) != 0;
}

bool FileReadableByOthers(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace pingard
