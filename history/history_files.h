// The rules history.db and its companion files (-wal, -shm, -journal) are
// opened with, the same as for the logs: in a directory other users may write
// to, none of them is opened through a link another user owns, none is a file
// another user owns, and none is a FIFO or a device.
//
// SQLite opens the files by name, so the check comes first and the name then
// opened is one without any link in it: a link of the user's own (or root's)
// at history.db is resolved here, every directory of the path is resolved, and
// the result is opened with SQLITE_OPEN_NOFOLLOW (which refuses a link
// anywhere in the database's name). SQLite opens the companion files beside
// the database with O_NOFOLLOW of its own, so a link planted there is never
// followed; the check here turns it into a clear message.
#pragma once

#include <string>

namespace pingard::history {

enum class HistoryUse {
  Read,   // nothing is created; a missing history.db is "no such file"
  Write,  // a missing history.db is created here, with O_EXCL (0644 before the umask)
};

// Checks path (directory/history.db) and its companions, and replaces path
// by the name to open with SQLITE_OPEN_NOFOLLOW. Returns an empty text when
// the files may be opened, or the reason they may not (one line, naming the
// file at fault). Opens nothing that may block: lstat and stat only, and an
// O_NONBLOCK | O_NOFOLLOW | O_EXCL create.
std::string PrepareHistoryFiles(std::string& path, HistoryUse use);

}  // namespace pingard::history
