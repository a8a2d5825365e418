#include "platform/system.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace pingard {

std::string WorkingDirPath() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
    if (errno != ERANGE) {
      // No name for the current directory (it was removed, or a part of its
      // path may not be read): "./" still names it for every open.
      return "./";
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data());
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

namespace {

int64_t ClockMs(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int64_t MonotonicClockMs() {
  return ClockMs(CLOCK_MONOTONIC);
}

int64_t BootClockMs() {
  return ClockMs(CLOCK_BOOTTIME);
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace pingard
