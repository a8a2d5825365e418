/*
 * Runs the headless program as a child process for the reliability tests. The caller puts a
 * settings file, such as the text from WatchdogIni, into a directory; the constructor then forks,
 * sends the child's output to out.txt there and executes the program. Output, Lines and
 * WaitForLine read that file afresh on each call, while Resources reads the child's /proc entries.
 * Terminate reaps the child and stores status_, where -1 tells the destructor that there is still
 * a process to kill and reap.
 */
#include "tests/reliability/headless_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pingard::reliability {

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string WatchdogIni(const HeadlessConfig& c) {
  std::string text = "[Constants]\r\nMaxTimeouts=" + std::to_string(c.MaxTimeouts) +
                     "\r\nPingInterval=" + std::to_string(c.PingInterval) +
                     "\r\n[ResetHost]\r\nHostname=" + c.ResetHost +
                     "\r\nChallengesCount=" + std::to_string(c.Challenges.size()) + "\r\n";
  // Keys are numbered from 1, so Challenges[0] becomes Challenge1 with Answers[0] as Answer1.
  // Answers needs at least as many entries as Challenges.
  for (size_t i = 0; i < c.Challenges.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text +=
        "Challenge" + n + "=" + c.Challenges[i] + "\r\nAnswer" + n + "=" + c.Answers[i] + "\r\n";
  }
  // Writes four host sections whatever the configuration holds; with fewer than four Hosts, at()
  // throws.
  for (size_t i = 0; i < 4; ++i) {
    text += "[Host" + std::to_string(i + 1) + "]\r\nDisplayName=h" + std::to_string(i + 1) +
            "\r\nHostname=" + c.Hosts.at(i) + "\r\nTimeout=" + std::to_string(c.Timeouts[i]) +
            "\r\nTimeoutDoReset=" + (c.DoReset[i] ? "1" : "0") + "\r\n";
  }
  return text;
}

HeadlessProcess::HeadlessProcess(std::string directory) : directory_(std::move(directory)) {
  const std::string out = directory_ + "/out.txt";
  // Prepared before the fork: the child only calls async-signal-safe functions.
  std::vector<std::string> env;
  // The child gets only these variables, and nothing else of the caller's environment.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    std::string setting = value != nullptr ? value : "";
    // Freed memory is not held back for long, so resident memory follows
    // what the program really holds.
    if (std::string(name) == "ASAN_OPTIONS") {
      // Options are joined by colons: "a=1" becomes "a=1:quarantine_size_mb=1", and an unset
      // variable gets the option alone.
      setting += std::string(setting.empty() ? "" : ":") + "quarantine_size_mb=1";
    }
    if (!setting.empty()) env.push_back(std::string(name) + "=" + setting);
  }
  std::vector<char*> envp;
  // envp points into the strings of env, so env must not change from here until execve.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(PINGARD_HEADLESS_PATH), nullptr};

  // The child starts with the signals blocked and the mask survives exec: a
  // signal sent before the program has blocked them itself waits instead of
  // killing it.
  sigset_t signals;
  sigset_t previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  pid_ = ::fork();
  // Comes before the failure check, so that the caller gets its mask back even when fork fails.
  // The child skips it and keeps the signals blocked.
  if (pid_ != 0) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Opened before the chdir, since a relative directory_ would no longer lead to out.txt
    // afterwards. Exit code 127 stands for a failed setup as well as a failed execve.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    if (fd < 0 || null < 0 || ::chdir(directory_.c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::closefrom(3);
    ::execve(PINGARD_HEADLESS_PATH, argv, envp.data());
    ::_exit(127);
  }
}

HeadlessProcess::~HeadlessProcess() {
  if (pid_ > 0 && status_ == -1) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string HeadlessProcess::Output() const {
  std::ifstream in(directory_ + "/out.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> HeadlessProcess::Lines(const std::string& prefix) const {
  std::vector<std::string> lines;
  std::istringstream in(Output());
  for (std::string line; std::getline(in, line);) {
    // A last line still being written counts too, because getline returns it without its line end;
    // a caller may see only part of it.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

bool HeadlessProcess::WaitForLine(const std::string& prefix, int timeoutMs) const {
  const int64_t until = MonotonicMs() + timeoutMs;
  for (;;) {
    // Looks before checking the time, so a timeout of 0 still gets one look.
    if (!Lines(prefix).empty()) return true;
    if (MonotonicMs() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ResourceUse HeadlessProcess::Resources() const {
  ResourceUse use;
  const std::string proc = "/proc/" + std::to_string(pid_);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    // The number starts after the 6 characters of "VmRSS:"; atoll skips the blanks and stops at
    // the unit.
    if (line.rfind("VmRSS:", 0) == 0) use.RssKb = std::atoll(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) use.Threads = std::atoi(line.c_str() + 8);
  }
  if (DIR* dir = ::opendir((proc + "/fd").c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++use.OpenFds;
    }
    ::closedir(dir);
  }
  return use;
}

// Returns the milliseconds from SIGTERM to the child's end, or -1 if it outlived timeoutMs and had
// to be killed. Either way the child is reaped on return.
int64_t HeadlessProcess::Terminate(int timeoutMs) {
  const int64_t asked = MonotonicMs();
  ::kill(pid_, SIGTERM);
  for (;;) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so the loop can keep an eye on the
    // deadline.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      return MonotonicMs() - asked;
    }
    if (MonotonicMs() - asked > timeoutMs) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      status_ = status;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pingard::reliability
