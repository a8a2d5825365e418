#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/instance_lock.h"
#include "platform/wide_text.h"

namespace pingard {

namespace {

// The directory's full name as the system resolves it (links followed), in
// lower case, so that every spelling of one directory gives one name.
bool CanonicalDirectory(const std::string& directory, std::wstring& name, DWORD& error) {
  const HANDLE handle = ::CreateFileW(WideFromUtf8(directory).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return false;
  }
  std::wstring buffer(1024, L'\0');
  DWORD length =
      ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  }
  error = ::GetLastError();
  ::CloseHandle(handle);
  if (length == 0 || length >= buffer.size()) return false;
  buffer.resize(length);
  ::CharLowerBuffW(buffer.data(), length);
  name = buffer;
  return true;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

InstanceLock::Outcome InstanceLock::Acquire(const std::string& directory) {
  if (handle_ != -1) return Outcome::Acquired;
  std::wstring canonical;
  DWORD error = 0;
  if (!CanonicalDirectory(directory, canonical, error)) {
    error_ = static_cast<int>(error);
    return Outcome::Failed;
  }
  // A mutex name may not hold a backslash and has a length limit: the name
  // carries a 64-bit FNV-1a digest of the directory's name instead.
  uint64_t digest = 14695981039346656037ull;
  for (const wchar_t c : canonical) {
    digest ^= static_cast<uint16_t>(c);
    digest *= 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Global\\pingard-instance-%016llx",
                static_cast<unsigned long long>(digest));
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  error = ::GetLastError();
  if (mutex == nullptr) {
    error_ = static_cast<int>(error);
    // Made by a process of another user, whose mutex we may not open.
    heldByPingard_ = error == ERROR_ACCESS_DENIED;
    return error == ERROR_ACCESS_DENIED ? Outcome::HeldElsewhere : Outcome::Failed;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    error_ = static_cast<int>(error);
    heldByPingard_ = true;  // only Pingard makes a mutex of that name
    return Outcome::HeldElsewhere;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
  error_ = 0;
  return Outcome::Acquired;
}

}  // namespace pingard
