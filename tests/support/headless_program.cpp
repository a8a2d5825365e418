#include "tests/support/headless_program.h"

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/wait_until.h"

namespace pingard::testsupport {

std::string WatchdogIni(const HeadlessConfig& c) {
  std::string text = "[Constants]\r\nMaxTimeouts=" + std::to_string(c.MaxTimeouts) +
                     "\r\nPingInterval=" + std::to_string(c.PingInterval) +
                     "\r\n[ResetHost]\r\nHostname=" + c.ResetHost +
                     "\r\nChallengesCount=" + std::to_string(c.Challenges.size()) + "\r\n";
  for (size_t i = 0; i < c.Challenges.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text +=
        "Challenge" + n + "=" + c.Challenges[i] + "\r\nAnswer" + n + "=" + c.Answers[i] + "\r\n";
  }
  for (const std::string& line : c.ResetHostLines) text += line + "\r\n";
  for (size_t i = 0; i < 4; ++i) {
    text += "[Host" + std::to_string(i + 1) + "]\r\nDisplayName=" + c.Names.at(i) +
            "\r\nHostname=" + c.Hosts.at(i) + "\r\nTimeout=" + std::to_string(c.Timeouts.at(i)) +
            "\r\nTimeoutDoReset=" + (c.DoReset.at(i) ? "1" : "0") + "\r\n";
  }
  return text;
}

ChildOptions HeadlessOptions(const std::string& directory,
                             const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.Program = PINGARD_HEADLESS_PATH;
  options.Arguments = arguments;
  options.Directory = directory;
  return options;
}

Row Fields(const std::string& line) {
  Row fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::vector<Row> NextRows(ChildProcess& program, double timeoutMs) {
  std::vector<Row> rows;
  std::string line;
  while (rows.size() < 4 && program.NextLine(line, timeoutMs)) {
    Row fields = Fields(line);
    if (!fields.empty() && fields[0] == "row") rows.push_back(std::move(fields));
  }
  return rows;
}

std::vector<Row> RowsWhen(ChildProcess& program,
                          const std::function<bool(const std::vector<Row>&)>& ok,
                          double timeoutMs) {
  std::vector<Row> rows;
  pingard::test::WaitUntil(
      [&] {
        program.Signal(SIGUSR1);
        rows = NextRows(program, 1000);
        return rows.size() == 4 && ok(rows);
      },
      static_cast<int>(timeoutMs), {}, 50);
  return rows;
}

bool ShowsRoundTrip(const Row& row) {
  static const std::regex kMs(R"(\d+ms)");
  return row.size() == 6 && std::regex_match(row[3], kMs);
}

ResourceUse ResourcesOf(pid_t pid) {
  ResourceUse use;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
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

namespace {

ChildOptions LongRunOptions(const std::string& directory) {
  ChildOptions options = HeadlessOptions(directory);
  options.OutputFile = directory + "/out.txt";
  options.Errors = ErrorOutput::WithOutput;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    std::string setting = value != nullptr ? value : "";
    // Freed memory is not held back for long, so resident memory follows
    // what the program really holds.
    if (std::string(name) == "ASAN_OPTIONS") {
      setting += std::string(setting.empty() ? "" : ":") + "quarantine_size_mb=1";
    }
    if (!setting.empty()) options.Environment.push_back(std::string(name) + "=" + setting);
  }
  return options;
}

}  // namespace

HeadlessProcess::HeadlessProcess(std::string directory)
    : directory_(std::move(directory)), child_(LongRunOptions(directory_)) {}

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
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

bool HeadlessProcess::WaitForLine(const std::string& prefix, int timeoutMs) const {
  return pingard::test::WaitUntil([&] { return !Lines(prefix).empty(); }, timeoutMs, {}, 20);
}

int64_t HeadlessProcess::Terminate(int timeoutMs) {
  const auto took = child_.Stop(SIGTERM, timeoutMs);
  if (took) return static_cast<int64_t>(*took);
  child_.Stop(SIGKILL, 60000);
  return -1;
}

}  // namespace pingard::testsupport
