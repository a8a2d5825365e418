// The core tests' helpers on Windows: a scratch working directory, whole-file
// reads and writes through wide paths, and no namespace lab. The directory's
// name is plain ASCII, since the tests' chmod (the C runtime's, which sets or
// clears the read-only attribute) takes the name in the ANSI code page; the
// platform tests cover a Czech-lettered one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/wide_text.h"
#include "tests/core/test_support.h"

namespace pingard::test {

ScopedTempCwd::ScopedTempCwd() {
  wchar_t previous[MAX_PATH + 1];
  if (::GetCurrentDirectoryW(MAX_PATH + 1, previous) != 0) previous_ = Utf8FromWide(previous);
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring name = std::wstring(base, length) + L"pingard-core-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64() + attempt);
    if (::CreateDirectoryW(name.c_str(), nullptr)) {
      path_ = Utf8FromWide(name);
      break;
    }
    // Only a name taken is tried again; any other refusal would repeat for
    // ever, and the test would hang until its time-out says nothing.
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      std::fprintf(stderr, "cannot make a scratch folder in the temporary folder: error %lu\n",
                   static_cast<unsigned long>(error));
      std::abort();
    }
  }
  ::SetCurrentDirectoryW(WideFromUtf8(path_).c_str());
}

ScopedTempCwd::~ScopedTempCwd() {
  if (!previous_.empty()) ::SetCurrentDirectoryW(WideFromUtf8(previous_).c_str());
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(WideFromUtf8(path_)), ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(WideFromUtf8(path)), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(WideFromUtf8(path)), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The cases that need root need the Linux lab as well.
bool IsRoot() {
  return false;
}

SilentNamespaceHost::SilentNamespaceHost() : error_("needs the Linux namespace lab") {}

SilentNamespaceHost::~SilentNamespaceHost() = default;

bool SilentNamespaceHost::Run(const std::string&) {
  return false;
}

}  // namespace pingard::test
