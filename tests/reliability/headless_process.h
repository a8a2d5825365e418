// pingard-headless as a child process for the reliability and soak tests:
// started in a directory that holds the test's watchdog.ini, its standard
// output collected in a file there, its resources read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sanitized_build.h"

namespace pingard::reliability {

using testbuild::kSanitizedBuild;

// A watchdog.ini naming the four hosts and the reset host, every one of them
// a loopback or lab address given by the test.
struct HeadlessConfig {
  std::vector<std::string> Hosts;  // four addresses
  std::vector<int32_t> Timeouts = {300, 300, 300, 300};
  std::vector<bool> DoReset = {false, false, false, false};
  int32_t MaxTimeouts = 3;
  int32_t PingInterval = 0;
  std::string ResetHost = "127.0.0.1";
  std::vector<std::string> Challenges = {"password:", "Command>", "(y/n)?"};
  std::vector<std::string> Answers = {"tulvexon", "reset system", "y"};
};
std::string WatchdogIni(const HeadlessConfig& config);

struct ResourceUse {
  int64_t RssKb = 0;
  int OpenFds = 0;
  int Threads = 0;
};

class HeadlessProcess {
 public:
  // Starts the program in directory (which must hold watchdog.ini); its
  // output goes to directory/out.txt. The environment is empty apart from the
  // sanitizers' options.
  explicit HeadlessProcess(std::string directory);
  ~HeadlessProcess();  // SIGKILL if still running
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Everything printed so far.
  std::string Output() const;
  // Lines of the output that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;
  // Waits until the output has a line starting with prefix; false after timeoutMs.
  bool WaitForLine(const std::string& prefix, int timeoutMs) const;
  ResourceUse Resources() const;
  // SIGTERM, then waits up to timeoutMs for the exit; returns the wait in ms
  // or -1 when the program did not end (it is then killed).
  int64_t Terminate(int timeoutMs);
  int ExitStatus() const { return status_; }

 private:
  std::string directory_;
  pid_t pid_ = -1;
  int status_ = -1;
};

int64_t MonotonicMs();

}  // namespace pingard::reliability
