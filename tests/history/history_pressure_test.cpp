// The history under pressure: hosts probed without a pause against its size
// bound, a writer that hangs at shutdown, the file deleted while open, and a
// wall clock far ahead at start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/history_store.h"
#include "history/schema.h"
#include "history/sqlite_db.h"
#include "tests/core/test_support.h"
#include "tests/history/history_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard::history {
namespace {

using test::Hosts;
using test::QueryInt;
using TempDir = pingard::test::ScopedTempCwd;

constexpr WallMs kNow = 1'797'391'588'000;
constexpr WallMs kDay = 24 * 3'600'000;
constexpr int64_t kMiB = 1 << 20;

int64_t FileSize(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 ? static_cast<int64_t>(file.st_size) : 0;
}

// Every probe the file accounts for, raw or folded.
int64_t ProbesKept(const std::string& directory) {
  return QueryInt(directory,
                  "SELECT (SELECT count(*) FROM result) + "
                  "(SELECT coalesce(sum(probes), 0) FROM minute) + "
                  "(SELECT coalesce(sum(probes), 0) FROM hour)")
      .value_or(-1);
}

// Hosts probed without a pause gave 40,000 results a second, and the file
// grew 80 MB in a minute. With a bound of 4 MiB, ten seconds of that pace
// (about 14 MB of raw rows) keep the file and its WAL under the bound plus
// one batch; the probes are all still counted, the older ones as minutes.
TEST(HistoryPressure, ResultsAtFullPaceStayUnderTheBound) {
  TempDir dir;
  StoreOptions options = test::FastOptions(kNow);
  options.MaxSizeMiB = 4;
  auto store = test::OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->HostsChanged(Hosts(false, false, false, false));
  const std::string path = HistoryPath(dir.Path());
  constexpr int64_t kResults = 400'000;  // 40 a ms, ten a ms for each host
  int64_t largest = 0;
  for (int64_t n = 0; n < kResults; ++n) {
    store->ProbeResult(static_cast<int32_t>(n % kHostCount), kNow - 20'000 + n / 40,
                       static_cast<int32_t>(n % 7));
    if (n % 20'000 == 19'999) {
      store->Flush();
      largest = std::max(largest, FileSize(path) + FileSize(path + "-wal"));
    }
  }
  // A batch is at most a few thousand results, well under 1 MiB.
  EXPECT_LE(largest, 5 * kMiB) << "history.db with its WAL at the most";
  store.reset();
  EXPECT_EQ(ProbesKept(dir.Path()), kResults);
  EXPECT_GT(QueryInt(dir.Path(), "SELECT count(*) FROM minute").value_or(0), 0)
      << "nothing was folded early";
  EXPECT_GT(QueryInt(dir.Path(), "SELECT count(*) FROM result").value_or(0), 10'000)
      << "the newest results stay as they came";
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT max(t) FROM result"), kNow - 20'000 + (kResults - 1) / 40);
}

// A file that grew beyond the bound before (a bound made smaller) shrinks
// back under it.
TEST(HistoryPressure, FileAboveTheBoundShrinksBackUnderIt) {
  TempDir dir;
  {
    StoreOptions options = test::FastOptions(kNow);
    options.MaxSizeMiB = 64;
    auto store = test::OpenStore(dir.Path(), options);
    ASSERT_TRUE(store);
    for (int64_t n = 0; n < 300'000; ++n) {
      store->ProbeResult(static_cast<int32_t>(n % kHostCount), kNow - 20'000 + n / 40, 1);
      if (n % 20'000 == 19'999) store->Flush();
    }
  }
  const std::string path = HistoryPath(dir.Path());
  ASSERT_GT(FileSize(path), 6 * kMiB);
  StoreOptions options = test::FastOptions(kNow);
  options.MaxSizeMiB = 4;
  auto store = test::OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->ProbeResult(0, kNow, 1);
  // Folding and the rewrite go on between batches, a slice at a time.
  EXPECT_TRUE(pingard::test::WaitUntil(
      [&] {
        store->Flush();
        return FileSize(path) + FileSize(path + "-wal") <= 5 * kMiB;
      },
      pingard::test::kPatientWaitMs))
      << FileSize(path) + FileSize(path + "-wal") << " bytes";
  store.reset();
  EXPECT_EQ(ProbesKept(dir.Path()), 300'001);
}

// A database whose insert trigger takes many seconds stands in for a disk
// that hangs: Close gives up on the writer after its bound, leaves it
// behind and says so.
TEST(HistoryPressure, CloseLeavesAHungWriterBehindAfterItsBound) {
  TempDir dir;
  ASSERT_EQ(test::PlantHungInserts(dir.Path()), "");
  StoreOptions options = test::FastOptions(kNow);
  options.CloseWaitMs = 1000;
  auto store = test::OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->ProbeResult(0, kNow, 1);
  store->Stopping(kNow + 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(store->Close()) << "the writer ended although its insert never can";
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  EXPECT_TRUE(store->WriterAbandoned());
  // The bound is 1000 ms; the slack is for a loaded machine.
  EXPECT_LT(waited, 1000 + pingard::test::kLoadSlackMs);
  store.reset();  // nothing it shares with the writer is freed under it
}

// The queue of a writer that cannot keep up is bounded in bytes: records
// beyond it are dropped (said once), not held.
TEST(HistoryPressure, QueueOfAHungWriterIsBounded) {
  TempDir dir;
  ASSERT_EQ(test::PlantHungInserts(dir.Path()), "");
  test::SaidLines said;
  StoreOptions options = test::FastOptions(kNow);
  options.CloseWaitMs = 0;
  options.Notice = said.Listener();
  auto store = test::OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->ProbeResult(0, kNow, 1);
  ASSERT_TRUE(pingard::test::WaitUntil(
      [&] {
        for (int n = 0; n < 10'000; ++n) store->ProbeResult(0, kNow, 1);
        return !said.Copy().empty();
      },
      pingard::test::kPatientWaitMs))
      << "results queued without end and without a word";
  EXPECT_EQ(said.Copy(), std::vector<std::string>{"history " + HistoryPath(dir.Path()) +
                                                  ": writing cannot keep up; new records are "
                                                  "dropped"});
  store->Close();
}

// A history.db deleted while the program runs is made anew at the next
// batch: the later results, and the hosts, land in the new file.
TEST(HistoryPressure, DeletedFileIsMadeAnew) {
  TempDir dir;
  test::SaidLines said;
  StoreOptions options = test::FastOptions(kNow);
  options.Notice = said.Listener();
  auto store = test::OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->HostsChanged(Hosts(true, false, false, false));
  store->ProbeResult(0, kNow - 1000, 1);
  store->Flush();
  const std::string path = HistoryPath(dir.Path());
  ASSERT_EQ(unlink(path.c_str()), 0);
  for (WallMs t = kNow; t < kNow + 3; ++t) {
    store->ProbeResult(1, t, 2);
    store->Flush();
  }
  EXPECT_EQ(said.Copy(), std::vector<std::string>{"history " + path +
                                                  ": the file was deleted; a new one is started"});
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result WHERE host = 1"), 3);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM host"), kHostCount);
  store.reset();
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 3);
  EXPECT_EQ(said.Copy().size(), 1u);
}

// ---- a wall clock far ahead -------------------------------------------------------

// Sixteen host outages of the last weeks and their results, as a program
// with a correct clock recorded them.
void RecordRealHistory(const std::string& directory) {
  StoreOptions options = test::FastOptions(kNow);
  auto store = test::OpenStore(directory, options);
  ASSERT_TRUE(store);
  store->HostsChanged(Hosts(false, false, false, false));
  for (int n = 0; n < 16; ++n) {
    const WallMs start = kNow - (n + 1) * kDay;
    store->ProbeResult(n % kHostCount, start, -1);
    store->ProbeResult(n % kHostCount, start + 1000, -1);
    store->ProbeResult(n % kHostCount, start + 2000, 5);
  }
  store->Stopping(kNow);
}

struct ClockCase {
  const char* Name;
  WallMs ClockAhead;    // the wall clock of the next run, from kNow
  WallMs OldOutageAge;  // an outage this old is in the file too
  int64_t OutagesKept;  // of the 17
};

void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.Name;
}

class PruningClock : public ::testing::TestWithParam<ClockCase> {};

// A start with the clock 800 days ahead, and a run that goes on with it,
// keep the real history (folded into coarser figures); a correct clock
// still prunes what is older than the retention.
TEST_P(PruningClock, DeletesOnlyWhatIsOlderThanTheRetention) {
  const ClockCase& c = GetParam();
  TempDir dir;
  RecordRealHistory(dir.Path());
  {
    StoreOptions options = test::FastOptions(kNow);
    options.Clock = [] { return kNow - 1000 * kDay; };
    auto store = test::OpenStore(dir.Path(), options);
    ASSERT_TRUE(store);
    const WallMs old = kNow - c.OldOutageAge;
    store->ProbeResult(0, old, -1);
    store->ProbeResult(0, old + 1000, -1);
    store->ProbeResult(0, old + 2000, 5);
  }
  ASSERT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM outage"), 17);
  const int64_t probes = ProbesKept(dir.Path());
  std::atomic<WallMs> now{kNow + c.ClockAhead};
  StoreOptions options = test::FastOptions(kNow);
  options.Clock = [&now] { return now.load(); };
  auto store = test::OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->Flush();  // the pass after opening
  // An hour of the run with that clock, and its hourly pass.
  store->HostsChanged(Hosts(false, false, false, false));
  for (WallMs t = 0; t < 3'600'000; t += 60'000) store->ProbeResult(1, now.load() + t, 3);
  now += 3'600'000;
  store->Flush();
  store->Maintain();
  store->Flush();
  store.reset();
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM outage"), c.OutagesKept);
  EXPECT_EQ(ProbesKept(dir.Path()), probes + 60 - (c.OutagesKept == 17 ? 0 : 3));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PruningClock,
    ::testing::Values(ClockCase{"EightHundredDaysAhead", 800 * kDay, 700 * kDay, 17},
                      ClockCase{"CorrectClockPrunesTheOld", 0, 800 * kDay, 16},
                      ClockCase{"CorrectClockKeepsTheRetention", 0, 700 * kDay, 17}),
    [](const ::testing::TestParamInfo<ClockCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace pingard::history
