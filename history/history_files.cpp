#include "history/history_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/safe_files.h"

namespace pingard::history {
namespace {

// Links followed at history.db before giving up (a loop of the user's own).
constexpr int kMostLinks = 8;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// path with its directory resolved to one without links; as it was when the
// directory cannot be resolved (SQLite then says what is wrong with it).
std::string WithRealDirectory(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> real(
      ::realpath(DirectoryOf(path).c_str(), nullptr), &::free);
  if (!real) return path;
  const std::string directory = real.get();
  return (directory == "/" ? directory : directory + "/") + NameOf(path);
}

std::string Problem(OwnFile what, const std::string& path) {
  switch (what) {
    case OwnFile::Missing:
    case OwnFile::Fine:
      return {};
    case OwnFile::Link:
      return path + " is a symbolic link; it is not followed";
    case OwnFile::OthersLink:
      return path + " is a symbolic link that belongs to another user; it is not followed";
    case OwnFile::NotRegular:
      return path + " is not a regular file";
    case OwnFile::OthersFile:
      return path + " belongs to another user";
  }
  return {};
}

// Resolves the user's own links at path, one at a time, each checked like
// the first; false with the reason when one may not be followed.
bool ResolveOwnLinks(std::string& path, std::string& problem) {
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    path = WithRealDirectory(path);
    const OwnFile what = CheckOwnFile(path, LinkRule::Refuse);
    if (what != OwnFile::Link) return true;
    if (hop == kMostLinks || !IsTrustedLink(path)) break;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) break;
    const std::string next(target, static_cast<size_t>(length));
    path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  problem = Problem(CheckOwnFile(path, LinkRule::FollowTrusted), path);
  if (problem.empty()) problem = path + " is a symbolic link that cannot be followed";
  return false;
}

}  // namespace

std::string PrepareHistoryFiles(std::string& path, HistoryUse use) {
  std::string problem;
  if (!ResolveOwnLinks(path, problem)) return problem;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const OwnFile what = CheckOwnFile(path, LinkRule::Refuse);
    if (what != OwnFile::Missing) {
      problem = Problem(what, path);
      break;
    }
    if (use == HistoryUse::Read) return "no such file";
    // Created here rather than by SQLite, which would open whatever another
    // user put in its place a moment before.
    const int fd =
        ::open(path.c_str(),
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) return std::string("cannot create ") + path + ": " + std::strerror(errno);
    // Made meanwhile: looked at once more.
  }
  if (!problem.empty()) return problem;
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    problem = Problem(CheckOwnFile(path + companion, LinkRule::Refuse), path + companion);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace pingard::history
