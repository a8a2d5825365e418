/*
 * Checks what StatusReporter does for the outcomes of a reset: the status text and tray image it
 * sets on the view, and the dated line it appends to watchdog.log. Tests enter a ScopedTempCwd
 * first, because the reporter is given no path and the log is looked for in the current directory.
 * The usual course is then to build a FakeView and a reporter over it, call its Show methods and
 * compare what the view recorded with what the file holds. Two tables drive the parameterized
 * tests: one runs single operations, the other blocks the log and expects status and tray to
 * change all the same.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <regex>

#include "core/status_reporter.h"
#include "tests/core/test_support.h"

namespace pingard {
namespace {

using test::FakeView;
using test::ReadFile;
using test::ScopedTempCwd;

const char* const kDate = R"(\d{1,2}\.\d{1,2}\.\d{4}( \d{1,2}:\d{2}:\d{2})?)";

enum class Op { Started, ConnectFailed, ResetOk, StepFailed };

struct StatusCase {
  const char* name;
  int trayBefore;
  Op op;
  int32_t stepIndex;
  const char* statusPattern;  // regular expression of the whole status line
  int trayAfter;
  // Separates setting the tray from leaving it alone: Started with tray 1 ends at 1 without a
  // call, which trayAfter by itself could not show.
  bool trayCalled;
  const char* logMessage;  // nullptr: no log line
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class StatusOperations : public ::testing::TestWithParam<StatusCase> {};

// stepIndex reaches only StepFailed. An Op without a case here would do nothing, and the test's
// check for exactly one status text would then fail.
void RunOp(StatusReporter& reporter, Op op, int32_t stepIndex) {
  switch (op) {
    case Op::Started:
      reporter.ShowResetStarted();
      break;
    case Op::ConnectFailed:
      reporter.ShowConnectFailed();
      break;
    case Op::ResetOk:
      reporter.ShowResetOk();
      break;
    case Op::StepFailed:
      reporter.ShowStepFailed(stepIndex);
      break;
  }
}

TEST_P(StatusOperations, SetStatusLogAndTray) {
  const StatusCase& c = GetParam();
  ScopedTempCwd dir;
  FakeView view;
  // Set directly on the field, so this starting value is not recorded in trayCalls or events.
  view.tray = c.trayBefore;
  const std::string resetHost = "127.0.0.1";
  StatusReporter reporter(view, resetHost);
  RunOp(reporter, c.op, c.stepIndex);

  ASSERT_EQ(view.statuses.size(), 1u);
  std::string pattern = c.statusPattern;
  // Replaces the first DATE, 4 characters long, with the expression, so "Reset OK - DATE" accepts
  // "Reset OK - 5.3.2024". Patterns without the word stay as they are.
  const size_t date = pattern.find("DATE");
  if (date != std::string::npos) pattern.replace(date, 4, kDate);
  EXPECT_TRUE(std::regex_match(view.status, std::regex(pattern))) << view.status;
  EXPECT_EQ(view.tray, c.trayAfter);
  EXPECT_EQ(view.trayCalls.size(), c.trayCalled ? 1u : 0u);
  // The status line comes first, the tray last.
  if (c.trayCalled) {
    EXPECT_EQ(view.events.back(), "tray=" + std::to_string(c.trayAfter));
  }

  const std::string log = ReadFile(dir.File("watchdog.log"));
  if (c.logMessage == nullptr) {
    EXPECT_FALSE(test::FileExists(dir.File("watchdog.log")));
  } else {
    // regex_match must cover the whole file, so a second line or a missing CR LF fails the test.
    const std::string line = std::string(kDate) + ": " + c.logMessage + "\r\n";
    EXPECT_TRUE(std::regex_match(log, std::regex(line))) << log;
  }
}

// Case names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores. Step numbers in the texts count from one: index 1 gives step #2.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusOperations,
    ::testing::Values(StatusCase{"StartedFromNormal", 0, Op::Started, 0, R"(Trying to reset\.\.\.)",
                                 1, true, nullptr},
                      StatusCase{"StartedWhileResetting", 1, Op::Started, 0,
                                 R"(Trying to reset\.\.\.)", 1, false, nullptr},
                      StatusCase{"StartedAfterAFailureKeepsTheFailure", 2, Op::Started, 0,
                                 R"(Trying to reset\.\.\.)", 2, false, nullptr},
                      StatusCase{"ConnectFailed", 1, Op::ConnectFailed, 0,
                                 R"(Unable to reset, cannot connect to 127\.0\.0\.1)", 2, true,
                                 R"(Unable to reset, cannot connect to 127\.0\.0\.1)"},
                      StatusCase{"ResetOk", 2, Op::ResetOk, 0, R"(Reset OK - DATE)", 0, true,
                                 "Reset OK"},
                      StatusCase{"ResetOkFromResetting", 1, Op::ResetOk, 0, R"(Reset OK - DATE)", 0,
                                 true, "Reset OK"},
                      StatusCase{"SecondStepFailed", 1, Op::StepFailed, 1,
                                 R"(Unable to reset, invalid response in step #2)", 2, true,
                                 R"(Unable to reset, invalid response in step #2)"},
                      StatusCase{"FirstStepFailed", 0, Op::StepFailed, 0,
                                 R"(Unable to reset, invalid response in step #1)", 2, true,
                                 R"(Unable to reset, invalid response in step #1)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StatusReporter, ConnectFailureNamesTheHostCurrentAtTheCall) {
  ScopedTempCwd dir;
  FakeView view;
  std::string resetHost = "127.0.0.1";
  StatusReporter reporter(view, resetHost);
  // The reporter already exists here, so the expected text needs it to refer to the caller's
  // string instead of a copy; that string must therefore outlive the reporter.
  resetHost = "127.0.0.9";
  reporter.ShowConnectFailed();
  EXPECT_EQ(view.status, "Unable to reset, cannot connect to 127.0.0.9");
}

TEST(EventLog, OneCrLfLinePerOutcomeAppended) {
  ScopedTempCwd dir;
  FakeView view;
  const std::string host = "127.0.0.1";
  StatusReporter reporter(view, host);
  reporter.ShowResetStarted();
  reporter.ShowConnectFailed();
  reporter.ShowResetStarted();
  reporter.ShowStepFailed(2);
  reporter.ShowResetStarted();
  reporter.ShowResetOk();
  const std::string expected =
      std::string(kDate) + ": Unable to reset, cannot connect to 127\\.0\\.0\\.1\r\n" + kDate +
      ": Unable to reset, invalid response in step #3\r\n" + kDate + ": Reset OK\r\n";
  const std::string log = ReadFile(dir.File("watchdog.log"));
  EXPECT_TRUE(std::regex_match(log, std::regex(expected))) << log;
  // Tray 0 becomes 1 at the first start, then 2 on the connect failure. The later starts find 2
  // and make no call, the failed step sets 2 again, and success sets 0.
  EXPECT_EQ(view.trayCalls, (std::vector<int>{1, 2, 2, 0}));
}

TEST(EventLog, ExistingLogIsAppendedNotTruncated) {
  ScopedTempCwd dir;
  test::WriteFile(dir.File("watchdog.log"), "old line\r\n");
  StatusReporter::WriteEventLog("new");
  const std::string log = ReadFile(dir.File("watchdog.log"));
  EXPECT_TRUE(std::regex_match(log, std::regex(std::string("old line\r\n") + kDate + ": new\r\n")))
      << log;
}

struct LostLineCase {
  const char* name;
  std::function<void(const std::string& dir, const std::string& log)> prepare;
};

void PrintTo(const LostLineCase& c, std::ostream* os) {
  *os << c.name;
}

class EventLogLost : public ::testing::TestWithParam<LostLineCase> {};

TEST_P(EventLogLost, LineIsLostButStatusAndTrayChange) {
  ScopedTempCwd dir;
  const std::string log = dir.File("watchdog.log");
  test::WriteFile(log, "before\r\n");
  GetParam().prepare(dir.Path(), log);
  FakeView view;
  const std::string host = "127.0.0.1";
  StatusReporter reporter(view, host);
  reporter.ShowConnectFailed();
  EXPECT_EQ(view.status, "Unable to reset, cannot connect to 127.0.0.1");
  EXPECT_EQ(view.tray, 2);
  chmod(log.c_str(), 0644);
  // flock is advisory, so this read works even while heldLock still holds the lock.
  EXPECT_EQ(ReadFile(log), "before\r\n");
}

// Global so that the lock outlasts the prepare call that takes it; a repeated run closes the
// earlier descriptor first. -1 means none has been opened.
int heldLock = -1;

INSTANTIATE_TEST_SUITE_P(
    Table, EventLogLost,
    ::testing::Values(LostLineCase{"ReadOnlyFile",
                                   [](const std::string&, const std::string& log) {
                                     chmod(log.c_str(), 0444);
                                   }},
                      LostLineCase{"HeldByAnotherOpen",
                                   [](const std::string&, const std::string& log) {
                                     // flock locks belong to the open file description, so a
                                     // second open in this process conflicts like another program.
                                     if (heldLock >= 0) close(heldLock);
                                     heldLock = open(log.c_str(), O_RDONLY | O_CLOEXEC);
                                     flock(heldLock, LOCK_EX);
                                   }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EventLog, NewLogInReadOnlyDirectoryIsNotCreated) {
  ScopedTempCwd dir;
  // Mode 0555 denies an ordinary user new directory entries, so opening a log that does not exist
  // yet must fail.
  chmod(dir.Path().c_str(), 0555);
  FakeView view;
  const std::string host = "127.0.0.1";
  StatusReporter reporter(view, host);
  reporter.ShowStepFailed(0);
  chmod(dir.Path().c_str(), 0755);
  EXPECT_FALSE(test::FileExists(dir.File("watchdog.log")));
  EXPECT_EQ(view.tray, 2);
}

}  // namespace
}  // namespace pingard
