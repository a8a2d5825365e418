#include <windows.h>

#include <vector>

#include "platform/system.h"
#include "platform/wide_text.h"

namespace pingard {

std::string WorkingDirPath() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return ".\\";
  std::vector<wchar_t> buffer(needed + 1);
  const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return ".\\";
  std::string path = Utf8FromWide(std::wstring(buffer.data(), length));
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path;
}

// The interrupt time without the time spent asleep or hibernating stands for
// CLOCK_MONOTONIC; the tick count, which goes on during sleep, for
// CLOCK_BOOTTIME.
int64_t MonotonicClockMs() {
  ULONGLONG hundredNs = 0;
  ::QueryUnbiasedInterruptTime(&hundredNs);
  return static_cast<int64_t>(hundredNs / 10000);
}

int64_t BootClockMs() {
  return static_cast<int64_t>(::GetTickCount64());
}

std::string ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Utf8FromWide(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace pingard
