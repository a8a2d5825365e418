#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "history/history_store.h"
#include "tests/core/test_support.h"
#include "tests/history/history_test_support.h"
#include "tests/support/child_process.h"

namespace pingard::history {
namespace {

using test::QueryInt;
using test::QueryText;
using TempDir = pingard::test::ScopedTempCwd;
using testsupport::ChildOptions;
using testsupport::ChildProcess;

// Killed in the middle of its writes, the store leaves a file that opens,
// passes SQLite's integrity check and holds every result it said it had
// committed, with no gap.
TEST(HistoryCrash, KillNineLosesAtMostTheLastBatch) {
  for (int round = 0; round < 3; ++round) {
    TempDir dir;
    ChildOptions options;
    options.Program = PINGARD_HISTORY_WRITER_PATH;
    options.Arguments = {dir.Path()};
    ChildProcess writer(options);
    long long committed = 0;
    std::string line;
    // A different moment each round: after 20, 40 and 60 commits.
    while (committed < 1000 * (round + 1) && writer.NextLine(line, 5000)) {
      ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
      committed = std::stoll(line.substr(10));
    }
    ASSERT_GE(committed, 1000 * (round + 1)) << writer.Errors();
    writer.Signal(SIGKILL);
    int status = 0;
    ASSERT_TRUE(writer.WaitExit(5000, status));
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(QueryText(dir.Path(), "PRAGMA integrity_check"), "ok");
    const auto count = QueryInt(dir.Path(), "SELECT count(*) FROM result");
    ASSERT_TRUE(count);
    EXPECT_GE(*count, committed);
    EXPECT_EQ(QueryInt(dir.Path(), "SELECT max(t) - min(t) + 1 FROM result"), *count) << "a gap";
    std::string error;
    EXPECT_TRUE(HistoryStore::Open(dir.Path(), 731, error)) << error;
    EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM outage WHERE end_ms IS NULL"), 0);
  }
}

}  // namespace
}  // namespace pingard::history
