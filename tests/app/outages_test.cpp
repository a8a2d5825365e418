// pingard-headless --outages: the real program over a history.db written
// through the store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "tests/core/test_support.h"
#include "tests/support/headless_program.h"

namespace pingard {
namespace {

using test::ScopedTempCwd;
using testsupport::ChildProcess;
using testsupport::HeadlessOptions;

constexpr WallMs kStart = 1'797'391'588'000;  // 2026-12-16T04:26:28+01:00
constexpr const char* kHeader = "start,end,duration_s,scope,hosts,resets,last_reset,last_verdict\n";

struct ProgramRun {
  int Status = -1;
  std::string Output;
  std::string Errors;
};

ProgramRun Outages(const std::string& directory, const std::vector<std::string>& arguments) {
  auto options = HeadlessOptions(directory, arguments);
  options.Environment.push_back("TZ=Europe/Prague");
  ChildProcess program(options);
  ProgramRun run;
  int status = 0;
  EXPECT_TRUE(program.WaitExit(5000, status));
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Output = program.RestOfOutput();
  run.Errors = program.Errors();
  return run;
}

// Two reset hosts down together (one link outage), one reset during it that
// helped, and a host without reset still down.
void WriteHistory(const std::string& directory) {
  history::StoreOptions options;
  options.Clock = [] { return kStart; };
  std::string error;
  auto store = history::HistoryStore::Open(directory, options, error);
  ASSERT_TRUE(store) << error;
  HostIdentities hosts;
  hosts[0] = {"127.0.0.1", "gw", true};
  hosts[1] = {"127.0.0.2", "isp, a.s.", true};
  hosts[2] = {"127.0.0.3", "nas \"sklep\"", false};
  hosts[3] = {"127.0.0.4", "h3", false};
  store->HostsChanged(hosts);
  store->ProbeResult(0, kStart, -1);
  store->ProbeResult(1, kStart + 1'000, -1);
  store->ProbeResult(0, kStart + 2'000, -1);
  store->ProbeResult(1, kStart + 3'000, -1);
  store->ResetPlanned(kStart + 4'000, ResetPlan{1, false});
  store->ResetStarted(kStart + 4'000);
  store->ResetEnded(kStart + 9'000, ResetOutcome::Ok, "Reset OK");
  store->ResetJudged(kStart + 65'000, ResetJudgement{RecoveryVerdict::Helped, 1, 56'000});
  store->ProbeResult(1, kStart + 65'000, 3);
  store->ProbeResult(0, kStart + 70'500, 3);
  store->ProbeResult(2, kStart + 100'000, -1);
  store->ProbeResult(2, kStart + 102'000, -1);
}

TEST(HeadlessOutages, PrintsTheHistoryAsCsvWithoutWatching) {
  ScopedTempCwd dir;
  WriteHistory(dir.Path());
  const std::string closed =
      "2026-12-16T04:26:29+01:00,2026-12-16T04:27:33+01:00,64,link,\"gw|isp, a.s.\",1,Reset OK,"
      "helped\n"
      "2026-12-16T04:26:29+01:00,2026-12-16T04:27:33+01:00,64,host,\"isp, a.s.\",1,Reset OK,"
      "helped\n"
      "2026-12-16T04:26:28+01:00,2026-12-16T04:27:38+01:00,70,host,gw,1,Reset OK,helped\n";
  const std::regex kOpenLine(R"(2026-12-16T04:28:08\+01:00,,\d+,host,"nas ""sklep""",0,,\n)");
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"--outages"},
                                             {"--outages", "--since", "2026-12-16"},
                                             {"--since", "2026-12-16", "--outages"}}) {
    const ProgramRun run = Outages(dir.Path(), arguments);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    // The open outage lasts up to now: its duration is whatever the clock says.
    ASSERT_EQ(run.Output.rfind(kHeader, 0), 0u) << run.Output;
    const size_t first = std::string(kHeader).size();
    const size_t second = run.Output.find('\n', first) + 1;
    EXPECT_TRUE(std::regex_match(run.Output.substr(first, second - first), kOpenLine))
        << run.Output;
    EXPECT_EQ(run.Output.substr(second), closed);
  }
  // From the next day on only the outage still open counts.
  const ProgramRun later = Outages(dir.Path(), {"--outages", "--since", "2026-12-17"});
  EXPECT_EQ(later.Status, 0);
  ASSERT_EQ(later.Output.rfind(kHeader, 0), 0u) << later.Output;
  EXPECT_TRUE(std::regex_match(later.Output.substr(std::string(kHeader).size()), kOpenLine))
      << later.Output;
  // Nothing but the history is there: no settings file, no log.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("history.db", 0), 0u) << entry.path();
  }
}

// A degraded stretch of 5 min 3 s with a reset during it that helped, and
// one still under way: scope degraded, the hosts degraded at its start.
TEST(HeadlessOutages, DegradedStretchesWithTheirTimes) {
  ScopedTempCwd dir;
  {
    history::StoreOptions options;
    options.Clock = [] { return kStart; };
    std::string error;
    auto store = history::HistoryStore::Open(dir.Path(), options, error);
    ASSERT_TRUE(store) << error;
    HostIdentities hosts;
    hosts[0] = {"127.0.0.1", "gw", true};
    hosts[1] = {"127.0.0.2", "isp, a.s.", true};
    store->HostsChanged(hosts);
    DegradedState state;
    state.Degraded = true;
    state.Since = kStart;
    state.LossPercent = 35;
    state.MedianMs = 120;
    state.Hosts = {0, 1};
    store->DegradedChanged(kStart + 20'000, state);
    store->ResetPlanned(kStart + 300'000, ResetPlan{2, false});
    store->ResetStarted(kStart + 300'000);
    store->ResetEnded(kStart + 301'000, ResetOutcome::Ok, "Reset OK");
    store->ResetJudged(kStart + 302'000, ResetJudgement{RecoveryVerdict::Helped, 2, 1'000});
    state.Degraded = false;
    store->DegradedChanged(kStart + 303'000, state);
    state.Degraded = true;
    state.Since = kStart + 400'000;
    state.Hosts = {1};
    store->DegradedChanged(kStart + 410'000, state);
    store->ProbeResult(1, kStart + 420'000, 900);
  }  // closed without Stopping: the open stretch stays open until the next start
  const ProgramRun run = Outages(dir.Path(), {"--outages"});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  ASSERT_EQ(run.Output.rfind(kHeader, 0), 0u) << run.Output;
  const std::string lines = run.Output.substr(std::string(kHeader).size());
  const std::regex kExpected(
      R"(2026-12-16T04:33:08\+01:00,,\d+,degraded,"isp, a.s.",0,,\n)"
      R"(2026-12-16T04:26:28\+01:00,2026-12-16T04:31:31\+01:00,303,degraded,"gw\|isp, a.s.",1,)"
      R"(Reset OK,helped\n)");
  EXPECT_TRUE(std::regex_match(lines, kExpected)) << lines;
}

TEST(HeadlessOutages, NoHistoryIsTheHeaderAlone) {
  ScopedTempCwd dir;
  const ProgramRun run = Outages(dir.Path(), {"--outages"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Output, kHeader);
  EXPECT_EQ(run.Errors, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(HeadlessOutages, UnreadableHistoryIsAnError) {
  ScopedTempCwd dir;
  test::WriteFile(dir.File("history.db"), std::string(4096, 'x'));
  const ProgramRun run = Outages(dir.Path(), {"--outages"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Errors,
            "pingard-headless: history " + dir.File("history.db") + ": file is not a database\n");
}

// A history.db that is a FIFO, or a link another user planted (even one that
// leads nowhere), ends --outages at once with status 1: nothing is waited on
// and nothing is followed.
TEST(HeadlessOutages, PlantedHistoryIsRefusedAtOnce) {
  struct Case {
    const char* Name;
    bool NeedsRoot;
    std::function<void(const ScopedTempCwd&)> Make;
    const char* Problem;
  };
  const std::vector<Case> cases = {
      {"Fifo", false,
       [](const ScopedTempCwd& d) { ASSERT_EQ(::mkfifo(d.File("history.db").c_str(), 0666), 0); },
       "history.db is not a regular file"},
      {"OthersLinkToNothing", true,
       [](const ScopedTempCwd& d) {
         ASSERT_EQ(::symlink(d.File("nowhere.db").c_str(), d.File("history.db").c_str()), 0);
         ASSERT_EQ(::lchown(d.File("history.db").c_str(), 65534, 65534), 0);
       },
       "history.db is a symbolic link that belongs to another user; it is not followed"},
  };
  for (const Case& c : cases) {
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    ScopedTempCwd dir;
    c.Make(dir);
    const ProgramRun run = Outages(dir.Path(), {"--outages"});
    EXPECT_EQ(run.Status, 1) << c.Name;
    EXPECT_EQ(run.Output, "") << c.Name;
    EXPECT_EQ(run.Errors.rfind("pingard-headless: history " + dir.File("history.db") + ": ", 0), 0u)
        << c.Name << ": " << run.Errors;
    EXPECT_NE(run.Errors.find(c.Problem), std::string::npos) << c.Name << ": " << run.Errors;
    EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.db"))) << c.Name;
  }
}

TEST(HeadlessOutages, BadArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Error;  // the first line of standard error
  };
  const std::vector<Case> cases = {
      {{"--outages", "--since", "2026-13-01"},
       "pingard-headless: --since wants a day as YYYY-MM-DD, not '2026-13-01'"},
      {{"--outages", "--since", "2026-02-30"},
       "pingard-headless: --since wants a day as YYYY-MM-DD, not '2026-02-30'"},
      {{"--outages", "--since", "16.12.2026"},
       "pingard-headless: --since wants a day as YYYY-MM-DD, not '16.12.2026'"},
      {{"--outages", "--since", "2026-1-01"},
       "pingard-headless: --since wants a day as YYYY-MM-DD, not '2026-1-01'"},
      {{"--outages", "--since"}, "pingard-headless: --since wants a day as YYYY-MM-DD"},
      {{"--since", "2026-12-16"}, "pingard-headless: --since goes with --outages"},
      {{"--outages", "--outages"}, "pingard-headless: unknown option '--outages'"},
      {{"--outages", "--verbose"}, "pingard-headless: unknown option '--verbose'"},
  };
  for (const Case& c : cases) {
    ScopedTempCwd dir;
    const ProgramRun run = Outages(dir.Path(), c.Arguments);
    EXPECT_EQ(run.Status, 2) << c.Error;
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Errors.substr(0, run.Errors.find('\n')), c.Error);
    EXPECT_EQ(run.Errors.substr(run.Errors.find('\n')), "\nTry 'pingard-headless --help'.\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << c.Error;
  }
  const ProgramRun help = Outages("", {"--help"});
  EXPECT_NE(help.Output.find("--outages"), std::string::npos);
}

}  // namespace
}  // namespace pingard
