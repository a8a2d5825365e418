#include "reset/program_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pingard {

namespace {

// 0 when candidate is a file we may execute, else the errno a start would meet.
int Runnable(const std::string& candidate) {
  struct stat status {};
  if (::stat(candidate.c_str(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return EACCES;
  if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace

std::string FindProgram(const std::string& program, std::string& path) {
  path.clear();
  int error = ENOENT;
  if (program.empty()) {
    error = ENOENT;
  } else if (program.find('/') != std::string::npos) {
    error = Runnable(program);
    if (error == 0) path = program;
  } else {
    const char* variable = std::getenv("PATH");
    const std::string directories = variable != nullptr ? variable : "/bin:/usr/bin";
    bool refused = false;
    size_t start = 0;
    for (;;) {
      const size_t end = std::min(directories.find(':', start), directories.size());
      const std::string directory = directories.substr(start, end - start);
      const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
      const int found = Runnable(candidate);
      if (found == 0) {
        path = candidate;
        return {};
      }
      // A start goes on past a file it may not run, and past a directory
      // that is not there or may not be searched.
      if (found == EACCES) refused = true;
      if (end >= directories.size()) break;
      start = end + 1;
    }
    error = refused ? EACCES : ENOENT;
  }
  if (error == 0) return {};
  return "cannot run " + program + ": " + std::strerror(error);
}

}  // namespace pingard
