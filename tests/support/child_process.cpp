/*
 * Runs a program as a child and lets a test read its output line by line, wait for its end and
 * time how fast it stops. Output and exit both arrive through Pump, a single poll over the pipes
 * and the pidfd; the waiting methods loop around it with deadlines of their own, and there is no
 * reader thread. Text stays in buffers after a pipe closes, so it can be read once the program is
 * gone. A status_ of -1 means not yet reaped, and it decides whether the pid may still be
 * signalled.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace pingard::testsupport {

namespace {

// Rounds up so that 0.3 ms left waits 1 ms; cut to 0, it would make the callers' loops spin until
// the deadline. Negative values become 0, because poll takes them as no limit.
int PollTimeout(double ms) {
  return ms <= 0 ? 0 : static_cast<int>(std::ceil(ms));
}

// Opens path for writing in the child (async-signal-safe); -1 on failure.
int OpenForOutput(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

double MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

ChildProcess::ChildProcess(const ChildOptions& options) {
  // Everything the child needs is built before the fork: between fork and
  // exec it only calls async-signal-safe functions.
  std::vector<std::string> words = {options.Program};
  words.insert(words.end(), options.Arguments.begin(), options.Arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not grow or change after this.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = options.Environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* directory = options.Directory.empty() ? nullptr : options.Directory.c_str();
  const char* outputFile = options.OutputFile.empty() ? nullptr : options.OutputFile.c_str();
  const ErrorOutput errors = options.Errors;
  const char* errorFile = options.ErrorFile.c_str();
  if (errors == ErrorOutput::File && options.ErrorFile.empty()) {
    throw std::invalid_argument("ChildOptions: ErrorOutput::File without an ErrorFile");
  }

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if ((outputFile == nullptr && ::pipe2(out, O_CLOEXEC) != 0) ||
      (errors == ErrorOutput::Pipe && ::pipe2(err, O_CLOEXEC) != 0)) {
    for (const int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::runtime_error("pipe2 failed: " + std::string(std::strerror(errno)));
  }

  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (const int signal : options.BlockedSignals) sigaddset(&blocked, signal);
  // The child inherits this mask and keeps it across exec, so the program starts with these
  // signals blocked. The starter's own mask is restored after the fork.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The setting survives exec. Linux ties it to the thread that forked, so the child is killed
    // when that thread ends, even if the process lives on.
    if (options.DiesWithStarter) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int stdoutFd = outputFile != nullptr ? OpenForOutput(outputFile) : out[1];
    // By default both streams share one descriptor and hence one file offset, so neither
    // overwrites the other in an output file.
    int stderrFd = stdoutFd;
    if (errors == ErrorOutput::Pipe) stderrFd = err[1];
    if (errors == ErrorOutput::File) stderrFd = OpenForOutput(errorFile);
    // Failures in the child reach the starter only as exit status 127, not as an exception.
    if (null < 0 || stdoutFd < 0 || stderrFd < 0) ::_exit(127);
    // Comes after the output files are opened: their relative paths count from the starter's
    // directory, a relative program path from the new one.
    if (directory != nullptr && ::chdir(directory) != 0) ::_exit(127);
    // dup2 clears close-on-exec on the copies.
    if (::dup2(null, 0) < 0 || ::dup2(stdoutFd, 1) < 0 || ::dup2(stderrFd, 2) < 0) ::_exit(127);
    ::closefrom(3);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Saved at once, since the calls that follow may overwrite errno.
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // While the starter held a write end, reading the pipe would never come to its end.
  for (const int fd : {out[1], err[1]}) {
    if (fd >= 0) ::close(fd);
  }
  out_ = out[0];
  err_ = err[0];
  // The destructor does not run for a constructor that throws, so the read ends are closed by
  // hand.
  if (pid_ < 0) {
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    throw std::runtime_error("fork failed: " + std::string(std::strerror(forkError)));
  }
  // A pidfd becomes readable when the process ends, which lets one poll watch the exit along with
  // the pipes.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("pidfd_open failed: " + std::string(std::strerror(errno)));
  }
}

ChildProcess::~ChildProcess() {
  if (status_ == -1) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (const int fd : {pidfd_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

void ChildProcess::Signal(int signal) const {
  // Once reaped, the pid may belong to another process, so the signal is dropped.
  if (status_ == -1) ::kill(pid_, signal);
}

void ChildProcess::Reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // This is the raw wait status, to be read with WIFEXITED and its relatives.
  status_ = status;
}

// Returns false on a timeout, on a failed or interrupted poll and when there is nothing to watch,
// so callers check their own deadline again.
bool ChildProcess::Pump(double timeoutMs, bool watchEnd) {
  pollfd entries[3];
  // Pointers to the members, so that a pipe at its end can be marked -1 and left out of later
  // polls.
  int* fds[3];
  nfds_t count = 0;
  for (int* fd : {&out_, &err_}) {
    if (*fd < 0) continue;
    entries[count] = {*fd, POLLIN, 0};
    fds[count++] = fd;
  }
  if (watchEnd && status_ == -1) {
    entries[count] = {pidfd_, POLLIN, 0};
    fds[count++] = &pidfd_;
  }
  if (count == 0) return false;
  const int ready = ::poll(entries, count, PollTimeout(timeoutMs));
  const double at = MonotonicMs();
  if (ready <= 0) return false;
  for (nfds_t i = 0; i < count; ++i) {
    if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (fds[i] == &pidfd_) {
      endedAtMs_ = at;
      Reap();
      continue;
    }
    char chunk[4096];
    const ssize_t got = ::read(*fds[i], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(*fds[i]);
      *fds[i] = -1;
      continue;
    }
    if (fds[i] == &out_) {
      // Keeps one stamp per newline in outBuffer_, which NextLine relies on when it takes the
      // front one. "a\nb\nc" adds two stamps; "c" gets its own when its newline arrives.
      for (ssize_t k = 0; k < got; ++k) {
        if (chunk[k] == '\n') lineStamps_.push_back(at);
      }
      outBuffer_.append(chunk, static_cast<size_t>(got));
    } else {
      errBuffer_.append(chunk, static_cast<size_t>(got));
    }
  }
  return true;
}

// Buffered lines are returned even with a timeout of 0, which does not read the pipe. Text without
// a final newline is never returned.
bool ChildProcess::NextLine(std::string& line, double timeoutMs) {
  const double deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const size_t newline = outBuffer_.find('\n');
    if (newline != std::string::npos) {
      line = outBuffer_.substr(0, newline);
      outBuffer_.erase(0, newline + 1);
      lastLineAtMs_ = lineStamps_.front();
      lineStamps_.pop_front();
      lines_.push_back(line);
      return true;
    }
    const double left = deadline - MonotonicMs();
    if (out_ < 0 || left <= 0) return false;
    Pump(left, false);
  }
}

bool ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                               double timeoutMs) {
  const double deadline = MonotonicMs() + timeoutMs;
  std::string line;
  // All lines share one deadline. Lines that do not match are consumed too, though lines_ keeps
  // them.
  while (NextLine(line, std::max(0.0, deadline - MonotonicMs()))) {
    if (match(line)) return true;
  }
  return false;
}

bool ChildProcess::WaitForLineStartingWith(const std::string& prefix, double timeoutMs) {
  return WaitForLine([&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; },
                     timeoutMs);
}

// The timeout starts afresh with each line, so this ends after a silence of quietMs, not after a
// total time.
std::string ChildProcess::RestOfOutput(double quietMs) {
  std::string rest;
  std::string line;
  while (NextLine(line, quietMs)) rest += line + "\n";
  return rest;
}

std::string ChildProcess::Errors() {
  // Once the program has ended its pipes hold all it wrote: read to their end.
  while (err_ >= 0 && Pump(0, false)) {
  }
  return errBuffer_;
}

std::optional<int> ChildProcess::WaitExit(double timeoutMs) {
  const double deadline = MonotonicMs() + timeoutMs;
  while (status_ == -1) {
    const double left = deadline - MonotonicMs();
    if (left <= 0) return std::nullopt;
    // Reading output while waiting keeps the program from blocking on a full pipe and never
    // reaching its exit.
    Pump(left, true);
  }
  return status_;
}

bool ChildProcess::WaitExit(double timeoutMs, int& status) {
  const auto ended = WaitExit(timeoutMs);
  if (ended) status = *ended;
  return ended.has_value();
}

// Gives the milliseconds from the signal to the moment the end was noticed: sent at 1000.0 and
// seen at 1012.5 gives 12.5. On a timeout the program is left running, and the destructor kills
// it.
std::optional<double> ChildProcess::Stop(int signal, double timeoutMs) {
  if (status_ != -1) return 0.0;  // it had ended already
  const double sent = MonotonicMs();
  Signal(signal);
  if (!WaitExit(timeoutMs)) return std::nullopt;
  return endedAtMs_ - sent;
}

}  // namespace pingard::testsupport
