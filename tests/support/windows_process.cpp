#include "tests/support/windows_process.h"

#include <chrono>

#include "platform/system.h"
#include "platform/wide_text.h"

namespace pingard::testsupport {

namespace {

void AppendQuoted(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  line += L'"';
  for (const wchar_t c : word) {
    if (c == L'"') line += L'\\';
    line += c;
  }
  line += L'"';
}

}  // namespace

WindowsProcess::WindowsProcess(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& directory) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childOutput = nullptr;
  HANDLE childInput = nullptr;
  if (!::CreatePipe(&output_, &childOutput, &inherit, 0)) return;
  if (!::CreatePipe(&childInput, &input_, &inherit, 0)) return;
  ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = childOutput;
  std::wstring line;
  AppendQuoted(line, WideFromUtf8(program));
  for (const std::string& argument : arguments) AppendQuoted(line, WideFromUtf8(argument));
  const std::wstring dir = WideFromUtf8(directory);
  PROCESS_INFORMATION info{};
  if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       dir.empty() ? nullptr : dir.c_str(), &startup, &info)) {
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    ::CloseHandle(info.hThread);
  }
  ::CloseHandle(childOutput);
  ::CloseHandle(childInput);
  reader_ = std::thread([this] { ReadOutput(); });
}

WindowsProcess::~WindowsProcess() {
  if (process_ != nullptr) {
    if (::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) ::TerminateProcess(process_, 99);
    ::WaitForSingleObject(process_, 10000);
  }
  if (input_ != nullptr) ::CloseHandle(input_);
  if (reader_.joinable()) reader_.join();
  if (output_ != nullptr) ::CloseHandle(output_);
  if (process_ != nullptr) ::CloseHandle(process_);
}

void WindowsProcess::ReadOutput() {
  std::string partial;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (output_ == nullptr || !::ReadFile(output_, buffer, sizeof buffer, &got, nullptr) ||
        got == 0) {
      break;
    }
    partial.append(buffer, got);
    size_t end;
    while ((end = partial.find('\n')) != std::string::npos) {
      std::string line = partial.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      partial.erase(0, end + 1);
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(line);
      all_.push_back(line);
      arrived_.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  arrived_.notify_all();
}

bool WindowsProcess::NextLine(std::string& line, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !pending_.empty() || ended_; }) ||
      pending_.empty()) {
    return false;
  }
  line = pending_.front();
  pending_.pop_front();
  return true;
}

bool WindowsProcess::WaitForLineStartingWith(const std::string& prefix, int timeoutMs) {
  const int64_t deadline = MonotonicClockMs() + timeoutMs;
  std::string line;
  for (int64_t left = timeoutMs; left > 0; left = deadline - MonotonicClockMs()) {
    if (!NextLine(line, static_cast<int>(left))) return false;
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool WindowsProcess::WriteInput(const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

bool WindowsProcess::WaitForExit(int timeoutMs, DWORD& exitCode) {
  if (process_ == nullptr ||
      ::WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    return false;
  }
  // Everything it printed is read before the end is reported.
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
  return ::GetExitCodeProcess(process_, &exitCode) != 0;
}

std::vector<std::string> WindowsProcess::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return all_;
}

std::string ProgramDirectory() {
  const std::string path = ExecutablePath();
  return path.substr(0, path.find_last_of("\\/") + 1);
}

bool ProcessEnded(DWORD pid, DWORD waitMs) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

}  // namespace pingard::testsupport
