// pingard-headless as the tests, the soak run and the benchmarks start it
// (through ChildProcess): its settings file, its start options, its host
// table, and a variant whose output goes to a file for long runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/sanitized_build.h"
#include "tests/support/child_process.h"

namespace pingard::testsupport {

using testbuild::kSanitizedBuild;

// A watchdog.ini naming the four hosts and the reset host, every one of them
// a loopback or lab address given by the caller.
struct HeadlessConfig {
  std::vector<std::string> Hosts;  // four addresses
  std::vector<std::string> Names = {"h1", "h2", "h3", "h4"};
  std::vector<int32_t> Timeouts = {300, 300, 300, 300};
  std::vector<bool> DoReset = {false, false, false, false};
  int32_t MaxTimeouts = 3;
  int32_t PingInterval = 0;
  std::string ResetHost = "127.0.0.1";
  std::vector<std::string> Challenges = {"password:", "Command>", "(y/n)?"};
  std::vector<std::string> Answers = {"tulvexon", "reset system", "y"};
  // Further [ResetHost] lines ("Method=ssh", "User=root").
  std::vector<std::string> ResetHostLines;
};
std::string WatchdogIni(const HeadlessConfig& config);

// pingard-headless with the given arguments, in directory (empty: the
// caller's), with an empty environment; standard output and error through
// pipes.
ChildOptions HeadlessOptions(const std::string& directory = "",
                             const std::vector<std::string>& arguments = {});

// One line of the host table ("row", number, name, last, average, loss) or
// any other line of the output, split at its tabs.
using Row = std::vector<std::string>;
Row Fields(const std::string& line);
// The four row lines printed after a SIGUSR1 (or at exit); fewer when a line
// does not come within timeoutMs.
std::vector<Row> NextRows(ChildProcess& program, double timeoutMs);
// Asks for the table (SIGUSR1) until its rows satisfy ok; the last rows read.
std::vector<Row> RowsWhen(ChildProcess& program,
                          const std::function<bool(const std::vector<Row>&)>& ok, double timeoutMs);
// True when the row shows a round trip ("12ms") as the last reading.
bool ShowsRoundTrip(const Row& row);

struct ResourceUse {
  int64_t RssKb = 0;
  int OpenFds = 0;
  int Threads = 0;
};
ResourceUse ResourcesOf(pid_t pid);

// pingard-headless for long runs: its output (standard output and error) goes
// to directory/out.txt, so nothing has to read it while it runs; the
// environment holds only the sanitizers' options.
class HeadlessProcess {
 public:
  // Starts the program in directory, which must hold watchdog.ini.
  explicit HeadlessProcess(std::string directory);

  pid_t Pid() const { return child_.Pid(); }
  // Everything printed so far.
  std::string Output() const;
  // Lines of the output that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;
  // Waits until the output has a line starting with prefix; false after timeoutMs.
  bool WaitForLine(const std::string& prefix, int timeoutMs) const;
  ResourceUse Resources() const { return ResourcesOf(child_.Pid()); }
  // SIGTERM, then waits up to timeoutMs for the exit; returns the wait in ms
  // or -1 when the program did not end (it is then killed).
  int64_t Terminate(int timeoutMs);
  int ExitStatus() const { return child_.ExitStatus(); }

 private:
  std::string directory_;
  ChildProcess child_;
};

}  // namespace pingard::testsupport
