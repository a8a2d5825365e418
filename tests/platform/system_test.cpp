/*
 * Checks the exact text returned by WorkingDirPath and DateTimeText. The directory tests move the
 * whole process and go back before comparing, so a mismatch does not strand later tests elsewhere.
 * The date cases run through a fixture that sets TZ to UTC, so that the UTC instant built by
 * timegm and the local time being formatted agree on any machine.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

namespace pingard {
namespace {

TEST(WorkingDirPath, IsTheCurrentDirectoryWithATrailingSlash) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(WorkingDirPath(), std::string(cwd) + "/");
}

TEST(WorkingDirPath, RootKeepsItsSingleSlash) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir("/"), 0);
  const std::string path = WorkingDirPath();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(path, "/");
}

TEST(WorkingDirPath, RemovedDirectoryGivesTheRelativePrefix) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char dir[] = "/tmp/pingard-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  // The process still stands in the directory it removes, so getcwd has no path to give and the
  // fallback shows.
  ASSERT_EQ(rmdir(dir), 0);
  const std::string path = WorkingDirPath();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(path, "./");
}

struct DateCase {
  const char* name;
  int year, month, day, hour, minute, second;
  const char* expected;
};

void PrintTo(const DateCase& c, std::ostream* os) {
  *os << c.name;
}

class DateTimeTextTest : public ::testing::TestWithParam<DateCase> {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied because the setenv below may invalidate the pointer from getenv.
    if (hadTz_) oldTz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_P(DateTimeTextTest, FormatsLocalTime) {
  const DateCase& c = GetParam();
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: June 2003 is stored as 103 and 5.
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  EXPECT_EQ(DateTimeText(timegm(&tm)), c.expected);
}

// Exactly midnight drops the time, while one second later it is back as 0:00:01.
INSTANTIATE_TEST_SUITE_P(
    Table, DateTimeTextTest,
    ::testing::Values(DateCase{"Morning", 2003, 6, 3, 8, 5, 9, "3.6.2003 8:05:09"},
                      DateCase{"Evening", 2024, 12, 31, 23, 59, 59, "31.12.2024 23:59:59"},
                      DateCase{"Midnight", 2024, 1, 1, 0, 0, 0, "1.1.2024"},
                      DateCase{"OneSecondAfterMidnight", 2024, 1, 1, 0, 0, 1, "1.1.2024 0:00:01"},
                      DateCase{"NoonOnTheHour", 2010, 10, 10, 12, 0, 0, "10.10.2010 12:00:00"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pingard
