/*
 * Runs a watchdog process for recovery tests and turns what it leaves behind into values a test
 * can check. LabIni and WithLines build the ini text, the Watchdog constructor writes it into a
 * temporary directory and starts the process on that directory, and the wait methods poll until a
 * condition holds. Evidence comes from two places: the process's own output, and watchdog.log in
 * the same directory, which WatchdogLog parses afresh on each call.
 */
#include "tests/recovery/lab_watchdog.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <regex>

#include "tests/support/wait_until.h"

namespace pingard::recoverytest {

using testsupport::ChildProcess;
using testsupport::Row;

std::vector<LogLine> WatchdogLog(const testlab::TempDirectory& dir) {
  // The stream is binary and getline removes only the \n, so the pattern itself demands the \r; a
  // line ending in a bare \n is reported as not a log line.
  static const std::regex kLine(R"((\d+)\.(\d+)\.(\d{4}) (\d+):(\d\d):(\d\d): (.*)\r)");
  std::vector<LogLine> lines;
  std::ifstream in(dir.File("watchdog.log"), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) {
      // Unparsable lines stay in the result with time -1, so they still show up in comparisons and
      // in Shown.
      lines.push_back({-1, "(not a log line) " + line});
      continue;
    }
    // tm counts months from 0 and years from 1900: 5.3.2024 gives tm_mday 5, tm_mon 2, tm_year
    // 124. timegm reads the fields as UTC, so the machine's time zone does not alter the result.
    std::tm fields{};
    fields.tm_mday = std::stoi(m[1]);
    fields.tm_mon = std::stoi(m[2]) - 1;
    fields.tm_year = std::stoi(m[3]) - 1900;
    fields.tm_hour = std::stoi(m[4]);
    fields.tm_min = std::stoi(m[5]);
    fields.tm_sec = std::stoi(m[6]);
    lines.push_back({static_cast<int64_t>(timegm(&fields)), m[7]});
  }
  return lines;
}

std::vector<std::string> Texts(const std::vector<LogLine>& lines) {
  std::vector<std::string> texts;
  for (const LogLine& line : lines) texts.push_back(line.Text);
  return texts;
}

size_t CountOf(const std::vector<LogLine>& lines, const std::string& text) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.Text == text; }));
}

std::string Shown(const std::vector<LogLine>& lines) {
  std::string text;
  for (const LogLine& line : lines) text += "  " + line.Text + "\n";
  return text;
}

std::string LabIni(RoutedLab& lab, const std::vector<std::string>& moreLines) {
  testsupport::HeadlessConfig config;
  const auto& internet = lab.InternetHosts();
  config.Hosts = {internet[0], internet[1], internet[2], lab.AccessPoint()};
  config.Names = {"one", "two", "three", "AP"};
  config.Timeouts = {200, 200, 200, 200};
  config.DoReset = {true, true, true, false};
  config.MaxTimeouts = 2;
  config.PingInterval = 100;
  config.ResetHost = lab.AccessPoint();
  std::string text = testsupport::WatchdogIni(config);
  // These land after everything WatchdogIni wrote; use WithLines to reach a particular section.
  for (const std::string& line : moreLines) text += line + "\r\n";
  return text;
}

std::string WithLines(std::string ini, const std::string& section,
                      const std::vector<std::string>& lines) {
  const std::string header = "[" + section + "]\r\n";
  std::string added;
  for (const std::string& line : lines) added += line + "\r\n";
  const size_t at = ini.find(header);
  // A missing section is appended at the end; otherwise the lines go straight below the first
  // matching header, ahead of its existing keys.
  if (at == std::string::npos) return ini + header + added;
  ini.insert(at + header.size(), added);
  return ini;
}

// Indexes without a size check, so callers must pass at least three rows.
bool InternetAnswers(const std::vector<Row>& rows) {
  return testsupport::ShowsRoundTrip(rows[0]) && testsupport::ShowsRoundTrip(rows[1]) &&
         testsupport::ShowsRoundTrip(rows[2]);
}

Watchdog::Watchdog(testlab::TempDirectory& dir, const std::string& ini) : dir_(dir) {
  dir.WriteFile("watchdog.ini", ini, 0600);
  program_ = std::make_unique<ChildProcess>(testsupport::HeadlessOptions(dir.Path()));
}

bool Watchdog::WaitForInternet() {
  return RowsWhen(InternetAnswers, test::kPatientWaitMs).size() == 4;
}

std::vector<Row> Watchdog::RowsWhen(const std::function<bool(const std::vector<Row>&)>& ok,
                                    int timeoutMs) {
  std::vector<Row> rows = testsupport::RowsWhen(*program_, ok, timeoutMs);
  // Four rows that fail ok are emptied, which lets WaitForInternet judge success by size alone.
  if (rows.size() == 4 && !ok(rows)) rows.clear();
  return rows;
}

bool Watchdog::WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  return test::WaitUntil(
      cond, timeoutMs,
      [this](int ms) {
        std::string line;
        program_->NextLine(line, ms);
      },
      50);
}

bool Watchdog::WaitForLog(const std::function<bool(const std::vector<LogLine>&)>& cond,
                          int timeoutMs) {
  return WaitFor([&] { return cond(WatchdogLog(dir_)); }, timeoutMs);
}

bool Watchdog::Stop() {
  if (!program_->Stop(SIGTERM, test::kPatientWaitMs)) return false;
  program_->RestOfOutput();
  const int status = program_->ExitStatus();
  // Death by a signal, SIGTERM included, counts as failure; WEXITSTATUS is meaningful only once
  // WIFEXITED holds.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Watchdog::Lines(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : program_->Lines()) {
    // rfind limited to position 0 is a starts-with test, so an empty prefix selects every line.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::string Watchdog::Errors() {
  return program_->Errors();
}

}  // namespace pingard::recoverytest
