// Opening the program's own files in a directory other users may write to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pingard {

// How an append-only log comes to exist.
enum class LogCreation {
  OpenOrCreate,     // an existing log is appended to; a missing one is created
  CreateExclusive,  // a missing log is created with O_EXCL (nothing planted in
                    // its place is opened); an existing one is appended to
};

// Opens path for appending, write-only and close-on-exec; -1 on failure. A
// symbolic link at path is followed only when it belongs to the effective
// user (or to root): in a directory other users may write to, a link one of
// them planted must not make us append to a file of their choosing. A new
// file gets newMode (before the umask).
int OpenLogForAppend(const std::string& path, mode_t newMode, LogCreation creation);

// Appends record to path as one whole record: opened with OpenLogForAppend,
// written while this process holds an exclusive flock on it, and cut back to
// where it began when only part of it could be written (a full disk), so that
// the next record never runs on from a broken one. A log that cannot be
// opened, is locked by another process, or is read-only (for root too, as a
// read-only file attribute would be) loses the record; false then.
bool AppendWholeRecord(const std::string& path, const std::string& record, mode_t newMode,
                       LogCreation creation);

// True when something (a file, a directory, a link that leads somewhere) is
// at path.
bool FileExists(const std::string& path);

// Removes the file (or link) at path; false when it could not be removed.
bool RemoveFile(const std::string& path);

// True when the link at path (not what it points to) belongs to the effective
// user or to root; false for anything that is not a symbolic link.
bool IsTrustedLink(const std::string& path);

// What is wrong with the settings file at path for reading it at start-up,
// or an empty text when nothing is (a missing file is fine: it is created).
// It must be a regular file of at most kMaxSettingsBytes, or a link the user
// owns (see IsTrustedLink) to one: a FIFO would block the start for ever, a
// device such as /dev/zero would fill the memory, and a link another user
// planted would make every settings write replace a file of their choosing.
inline constexpr int64_t kMaxSettingsBytes = 4 * 1024 * 1024;
std::string SettingsFileProblem(const std::string& path);

#ifndef _WIN32
// What stands at path, for a file of the program's own that is about to be
// opened by name (POSIX only: the history, which uses it, is not part of the
// Windows build). Looked at with lstat and stat, never opened, so a FIFO
// cannot block and a device cannot be read.
enum class OwnFile {
  Missing,     // nothing there (a link that leads nowhere is a link)
  Fine,        // a regular file of the effective user or of root
  Link,        // a symbolic link (linkRule Refuse), or a trusted one that leads nowhere
  OthersLink,  // a symbolic link that belongs to another user
  NotRegular,  // a FIFO, a device, a socket or a directory
  OthersFile,  // a regular file that belongs to another user
};
enum class LinkRule {
  FollowTrusted,  // a link of the effective user or of root is followed (IsTrustedLink)
  Refuse,         // any link is refused
};
OwnFile CheckOwnFile(const std::string& path, LinkRule linkRule);
#endif

// True when users other than the owner may create or replace files in the
// directory (the write bit for others is set).
bool DirectoryWritableByOthers(const std::string& directory);

// True when users other than the owner may read the file (its group or
// others have the read bit).
bool FileReadableByOthers(const std::string& path);

}  // namespace pingard
