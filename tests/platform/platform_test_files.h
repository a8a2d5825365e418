// Files for the platform tests: a scratch directory and whole-file reads and writes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "platform/wide_text.h"

namespace pingard::platformtest {

// A fresh directory under the user's temporary folder, with Czech letters in
// its name (every path the program builds from it is UTF-8 made wide), removed
// with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    for (unsigned attempt = 0;; ++attempt) {
      std::wstring name = std::wstring(base, length) + L"pingard-p\u0159\u00edli\u0161-" +
                          std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount64() + attempt);
      if (::CreateDirectoryW(name.c_str(), nullptr)) {
        wide_ = name;
        path_ = Utf8FromWide(name);
        return;
      }
      // Only a name taken is tried again; any other refusal would repeat
      // for ever, and the test would hang until its time-out says nothing.
      const DWORD error = ::GetLastError();
      if (error != ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "cannot make a scratch folder in the temporary folder: error %lu\n",
                     static_cast<unsigned long>(error));
        std::abort();
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(wide_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(wide_))) {
      names.push_back(Utf8FromWide(entry.path().filename().wstring()));
    }
    return names;
  }

 private:
  std::wstring wide_;
  std::string path_;
};

// Makes a directory the working directory for as long as it lives.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    wchar_t before[MAX_PATH + 1];
    ::GetCurrentDirectoryW(MAX_PATH + 1, before);
    before_ = before;
    ok_ = ::SetCurrentDirectoryW(WideFromUtf8(dir).c_str()) != 0;
  }
  ~InDirectory() { ::SetCurrentDirectoryW(before_.c_str()); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::wstring before_;
  bool ok_ = false;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(WideFromUtf8(path)), std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(WideFromUtf8(path)), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace pingard::platformtest

#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pingard::platformtest {

// A fresh directory under /tmp, removed with everything in it at the end
// (made writable first, so that a test that took its rights away cleans up).
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/pingard-platform-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    chmod(path_.c_str(), 0700);
    const std::string command = "rm -rf '" + path_ + "'";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* dir = opendir(path_.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace pingard::platformtest

#endif
