// A WinHTTP handle (session, connection or request) closed when it goes out
// of scope, for the http check and the http restart method on Windows.
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace pingard {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET Get() const { return handle_; }

 private:
  HINTERNET handle_;
};

}  // namespace pingard
