// A program under test as a child process: started with exactly the
// arguments, environment and directory given, its output read line by line
// (each line stamped when it arrived), ended by a signal and timed to its
// end. Tests, the benchmarks and the soak run all start Pingard's programs
// through this one class.
//
// The exit-command signals are blocked from the fork through the exec (a
// blocked mask survives exec): a signal sent before the program has set up
// its own handling waits for it instead of killing it half started. Standard
// input is /dev/null; no other descriptor of the caller is inherited.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pingard::testsupport {

// CLOCK_MONOTONIC in ms, with the fraction.
double MonotonicMs();

// Where standard error goes.
enum class ErrorOutput {
  Pipe,        // a pipe of its own, read with Errors()
  WithOutput,  // wherever standard output goes
  File,        // ChildOptions::ErrorFile
};

struct ChildOptions {
  std::string Program;                   // absolute path
  std::vector<std::string> Arguments;    // after argv[0]
  std::vector<std::string> Environment;  // the whole environment, "NAME=value"
  std::string Directory;                 // working directory; empty: the caller's
  std::string OutputFile;                // standard output into this file; empty: a pipe
  ErrorOutput Errors = ErrorOutput::Pipe;
  std::string ErrorFile;
  std::vector<int> BlockedSignals = {SIGINT, SIGTERM, SIGUSR1};
  // SIGKILL when the thread that started the child ends (a benchmark killed
  // from outside must not leave programs running in its namespaces).
  bool DiesWithStarter = false;
};

class ChildProcess {
 public:
  // Throws std::runtime_error when the process cannot be made; a program
  // that cannot be executed ends at once with status 127.
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();  // SIGKILL and reap, if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;

  // The next complete line of standard output (without its '\n'); false on
  // time-out or when the output has ended. Needs the output pipe.
  bool NextLine(std::string& line, double timeoutMs);
  // When the line NextLine returned last arrived (MonotonicMs).
  double LastLineAtMs() const { return lastLineAtMs_; }
  // Every line NextLine has returned so far.
  const std::vector<std::string>& Lines() const { return lines_; }
  // Reads lines until one satisfies match; false after timeoutMs.
  bool WaitForLine(const std::function<bool(const std::string&)>& match, double timeoutMs);
  bool WaitForLineStartingWith(const std::string& prefix, double timeoutMs);
  // The rest of standard output, as lines, until nothing more comes for quietMs.
  std::string RestOfOutput(double quietMs = 200);
  // Everything written to the error pipe so far (all of it once the program
  // has ended).
  std::string Errors();

  // Waits for the end, reading the pipes meanwhile so that the program never
  // blocks on a full one; the wait status, or nothing after timeoutMs.
  std::optional<int> WaitExit(double timeoutMs);
  bool WaitExit(double timeoutMs, int& status);
  // Sends signal and waits up to timeoutMs for the end: the ms from the
  // signal to the end (seen on a pidfd), or nothing.
  std::optional<double> Stop(int signal, double timeoutMs);
  // Wait status once the end has been seen; -1 before.
  int ExitStatus() const { return status_; }

 private:
  // Reads what the pipes hold (and, with watchEnd, notes the end of the
  // process), waiting up to timeoutMs for something; false when nothing came.
  bool Pump(double timeoutMs, bool watchEnd);
  void Reap();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string outBuffer_;
  std::deque<double> lineStamps_;  // arrival of each '\n' in outBuffer_
  std::string errBuffer_;
  std::vector<std::string> lines_;
  double lastLineAtMs_ = 0;
  double endedAtMs_ = 0;
};

}  // namespace pingard::testsupport
