// Where the command method's program is, found the way the session's start of
// it finds it, without running it (a dry run, reset_check.h).
#pragma once

#include <string>

namespace pingard {

// Empty when program may be run, with path set to the file that would run;
// else the reason as the session words a failed start ("cannot run
// cycle-modem: No such file or directory").
//
// Linux: as posix_spawnp looks it up: a name with a '/' as it is, else each
// directory of PATH in turn (an empty entry is the current directory; without
// PATH, /bin and /usr/bin); a file that is there but not executable by us
// (or a directory) is passed over, and gives "Permission denied" when no
// later one runs. Windows: as CreateProcess looks up its first word, through
// SearchPath with ".exe" added to a name without an extension (the program's
// own directory, the system directories, the current one, then PATH).
std::string FindProgram(const std::string& program, std::string& path);

}  // namespace pingard
