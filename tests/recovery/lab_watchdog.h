// pingard-headless as the routed lab's tests run it (Watchdog), and what they
// read of its records: watchdog.log as lines with their time stamps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/recovery/routed_lab.h"
#include "tests/support/headless_program.h"

namespace pingard::recoverytest {

// One line of watchdog.log: its time stamp (local time, seconds, counted as
// if it were UTC: only differences are used) and its text.
struct LogLine {
  int64_t Seconds = 0;
  std::string Text;
};

// The lines of dir's watchdog.log (none while there is no file); a line that
// is not a log line is kept as "(not a log line) ..." with the time -1.
std::vector<LogLine> WatchdogLog(const testlab::TempDirectory& dir);
std::vector<std::string> Texts(const std::vector<LogLine>& lines);
size_t CountOf(const std::vector<LogLine>& lines, const std::string& text);
// The lines' texts, indented, one a line: for failure messages.
std::string Shown(const std::vector<LogLine>& lines);

// The program as the lab runs it: all four hosts in the lab (the internet's
// three reset-enabled, named one, two and three, the access point "AP"
// watched beside them), the access point the reset host with its console's
// script, fast probing (MaxTimeouts 2, PingInterval 100 ms); the
// [ResetGuard] and further sections as given.
std::string LabIni(RoutedLab& lab, const std::vector<std::string>& moreLines);

// ini with lines added at the top of a section ("Host2", "Constants"), or
// in a new section at the end when it has none.
std::string WithLines(std::string ini, const std::string& section,
                      const std::vector<std::string>& lines);

// True when the first three rows show round trips (the lab's internet hosts,
// as the lab's tests put them).
bool InternetAnswers(const std::vector<testsupport::Row>& rows);

// pingard-headless in dir with the given watchdog.ini, running until the
// test ends it (or, should the test fail, the destructor kills it).
class Watchdog {
 public:
  Watchdog(testlab::TempDirectory& dir, const std::string& ini);

  // Until the rows show round trips of the three internet hosts.
  bool WaitForInternet();
  // Until the rows satisfy ok (asking for them with SIGUSR1); the last rows read.
  std::vector<testsupport::Row> RowsWhen(
      const std::function<bool(const std::vector<testsupport::Row>&)>& ok, int timeoutMs);

  // Waits until cond holds, reading the program's output meanwhile (a full
  // pipe would hold the program up).
  bool WaitFor(const std::function<bool()>& cond, int timeoutMs);
  bool WaitForLog(const std::function<bool(const std::vector<LogLine>&)>& cond, int timeoutMs);

  // The exit command; true when the program ended with status 0. Its output
  // is complete afterwards.
  bool Stop();

  // The output lines read so far (after Stop: all of them) that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;

  std::string Errors();

 private:
  const testlab::TempDirectory& dir_;
  std::unique_ptr<testsupport::ChildProcess> program_;
};

}  // namespace pingard::recoverytest
