#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/profile_file.h"
#include "platform/safe_files.h"
#include "platform/wide_text.h"

namespace pingard {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsLink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The owner of the link itself is this process's user, an administrator
// (the counterpart of root) or the system.
bool OwnedByUsOrAdministrators(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool trusted = ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                 ::IsWellKnownSid(owner, WinLocalSystemSid);
  HANDLE token = nullptr;
  if (!trusted && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size == 0 ? 1 : size]);
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
      trusted = ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid) != 0;
    }
    ::CloseHandle(token);
  }
  ::LocalFree(descriptor);
  return trusted;
}

// Opens path for appending without following a link planted there by
// someone else; INVALID_HANDLE_VALUE on failure. The handle is not inherited
// by the programs the watchdog starts.
HANDLE OpenLogHandle(const std::string& path, LogCreation creation) {
  const std::wstring wide = WideFromUtf8(path);
  constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_WRITE_DATA | SYNCHRONIZE;
  if (IsLink(wide)) {
    if (!IsTrustedLink(path)) return INVALID_HANDLE_VALUE;
    // The user's own link (a log kept on another disk, say) is followed.
    return ::CreateFileW(wide.c_str(), kAccess, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE handle = ::CreateFileW(wide.c_str(), kAccess, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return INVALID_HANDLE_VALUE;
    // CREATE_NEW never opens what is already there, link or not.
    handle = ::CreateFileW(wide.c_str(), kAccess, kShareAll, nullptr,
                           creation == LogCreation::CreateExclusive ? CREATE_NEW : OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (::GetLastError() == ERROR_FILE_EXISTS) continue;  // made meanwhile
    return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool IsRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) {
  return ::DeleteFileW(WideFromUtf8(path).c_str()) != 0;
}

bool IsTrustedLink(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  if (!IsLink(wide)) return false;
  const HANDLE link =
      ::CreateFileW(wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link == INVALID_HANDLE_VALUE) return false;
  const bool trusted = OwnedByUsOrAdministrators(link);
  ::CloseHandle(link);
  return trusted;
}

int OpenLogForAppend(const std::string& path, mode_t /*newMode*/, LogCreation creation) {
  const HANDLE handle = OpenLogHandle(path, creation);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

bool AppendWholeRecord(const std::string& path, const std::string& record, mode_t /*newMode*/,
                       LogCreation creation) {
  if (!MayWritePath(path)) return false;
  const HANDLE handle = OpenLogHandle(path, creation);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Regular files only; the whole file is locked (as one byte range from 0
  // to the largest offset) while the record is written.
  OVERLAPPED whole{};
  bool written = IsRegularFile(handle) &&
                 ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                              MAXDWORD, MAXDWORD, &whole);
  if (written) {
    LARGE_INTEGER before{};
    const LARGE_INTEGER zero{};
    const bool atEnd = ::SetFilePointerEx(handle, zero, &before, FILE_END) != 0;
    size_t done = 0;
    while (atEnd && done < record.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(record.size() - done, 1u << 30));
      if (!::WriteFile(handle, record.data() + done, chunk, &n, nullptr) || n == 0) break;
      done += n;
    }
    written = atEnd && done == record.size();
    if (done != 0 && !written) {
      // Cut back to where the record began (a full disk).
      ::SetFilePointerEx(handle, before, nullptr, FILE_BEGIN);
      ::SetEndOfFile(handle);
    }
    ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
  }
  ::CloseHandle(handle);
  return written;
}

std::string SettingsFileProblem(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info)) return {};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (!IsTrustedLink(path)) {
      return path + " is a symbolic link that belongs to another user; it is not followed";
    }
    // What the user's own link points to.
    const HANDLE target = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return {};  // dangling
    const bool regular = IsRegularFile(target);
    LARGE_INTEGER size{};
    const bool sized = ::GetFileSizeEx(target, &size) != 0;
    ::CloseHandle(target);
    if (!regular) return path + " is not a regular file";
    if (sized && size.QuadPart > kMaxSettingsBytes) return path + " is larger than 4 MiB";
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return path + " is not a regular file";
  }
  const int64_t size =
      (static_cast<int64_t>(info.nFileSizeHigh) << 32) | static_cast<int64_t>(info.nFileSizeLow);
  if (size > kMaxSettingsBytes) return path + " is larger than 4 MiB";
  return {};
}

// Who else may write a directory or read a file is a matter of its access
// list on Windows, where a user's own folders are private by default; the
// two warnings that rest on the permission bits elsewhere are not given.
bool DirectoryWritableByOthers(const std::string& /*directory*/) {
  return false;
}

bool FileReadableByOthers(const std::string& /*path*/) {
  return false;
}

}  // namespace pingard
