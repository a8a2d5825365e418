#include <windows.h>

#include <algorithm>
#include <random>

#include "platform/profile_file.h"
#include "platform/profile_file_io.h"
#include "platform/safe_files.h"
#include "platform/wide_text.h"

namespace pingard {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool MayWriteDirectory(const std::string& dir) {
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(dir).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!::WriteFile(file, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

ReadOutcome ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                          : ReadOutcome::Failed;
  }
  // Only a regular file of a sane size is read; a device or a pipe reads as
  // unreadable.
  LARGE_INTEGER size{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size) ||
      size.QuadPart > kMaxSettingsBytes) {
    ::CloseHandle(file);
    return ReadOutcome::Failed;
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      ::CloseHandle(file);
      bytes.clear();
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
    if (bytes.size() > static_cast<size_t>(kMaxSettingsBytes)) {  // grew while we read
      ::CloseHandle(file);
      bytes.clear();
      return ReadOutcome::Failed;
    }
  }
  ::CloseHandle(file);
  return ReadOutcome::Ok;
}

bool MayWritePath(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return false;
  return MayWriteDirectory(DirectoryOf(path));
}

bool WriteTarget(const std::string& path, std::string& target) {
  target = path;
  const std::wstring wide = WideFromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Only the user's own link: the file it points to is replaced.
    if (!IsTrustedLink(path)) return false;
    const HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::wstring resolved(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
    ::CloseHandle(file);
    if (length == 0 || length >= resolved.size()) return false;
    resolved.resize(length);
    target = Utf8FromWide(resolved);
  }
  // The file is replaced through its directory, so both must be writable.
  return MayWritePath(target) && MayWriteDirectory(DirectoryOf(target));
}

bool ReplaceFileText(const std::string& target, const std::string& text, bool /*existed*/) {
  // The new text goes to a temporary file in the same directory, written
  // through to the disk, which then replaces the file in one move: a crash
  // or a full disk at any moment leaves either the old file or the new one.
  // The new file takes the access list of its directory.
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    std::string name = target + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    temp = WideFromUtf8(name);
    // Not shared with anyone while it is written; not inherited.
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, text) && ::FlushFileBuffers(file) != 0;
  ok = ::CloseHandle(file) != 0 && ok;
  ok = ok && ::MoveFileExW(temp.c_str(), WideFromUtf8(target).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace pingard
