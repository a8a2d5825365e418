// A program started by a Windows test: its standard output read line by line
// through a pipe, its standard input a pipe the test may write to. Windows
// only.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pingard::testsupport {

class WindowsProcess {
 public:
  // Starts program (a full path) with arguments in directory, in this
  // process's console (and its Ctrl-C).
  WindowsProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory);
  ~WindowsProcess();  // ends a program still running
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  DWORD Pid() const { return pid_; }
  // The next line of standard output (without its line end); false when none
  // came within timeoutMs or the output has ended.
  bool NextLine(std::string& line, int timeoutMs);
  // Reads lines until one starts with prefix; false after timeoutMs.
  bool WaitForLineStartingWith(const std::string& prefix, int timeoutMs);
  // Writes text to the program's standard input.
  bool WriteInput(const std::string& text);
  // Waits for the end and for the rest of its output; false when it did not
  // end within timeoutMs.
  bool WaitForExit(int timeoutMs, DWORD& exitCode);
  // Every line read so far.
  std::vector<std::string> Lines() const;

 private:
  void ReadOutput();

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HANDLE output_ = nullptr;
  HANDLE input_ = nullptr;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> pending_;
  std::vector<std::string> all_;
  bool ended_ = false;
};

// The directory of this test program, with a trailing backslash.
std::string ProgramDirectory();

// True when the process pid has ended within waitMs (or is gone already).
bool ProcessEnded(DWORD pid, DWORD waitMs);

}  // namespace pingard::testsupport
