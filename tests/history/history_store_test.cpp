#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "history/history_reader.h"
#include "history/schema.h"
#include "tests/core/test_support.h"
#include "tests/history/history_test_support.h"
#include "tests/support/wait_until.h"

namespace pingard::history {
namespace {

using test::FastOptions;
using test::Hosts;
using test::OpenStore;
using test::QueryInt;
using test::QueryText;
using TempDir = pingard::test::ScopedTempCwd;

constexpr int32_t kLost = -1;

// One thing the monitor tells the store.
struct Event {
  enum class Kind { Result, ResetStart, ResetEnd, Stop } What;
  int32_t Host = 0;
  WallMs Time = 0;
  int32_t RoundTripMs = 0;
  std::string Text;
};

Event R(int32_t host, WallMs time, int32_t roundTripMs) {
  return {Event::Kind::Result, host, time, roundTripMs, {}};
}
Event ResetAt(WallMs time) {
  return {Event::Kind::ResetStart, 0, time, 0, {}};
}
Event ResetDone(WallMs time, std::string text) {
  return {Event::Kind::ResetEnd, 0, time, 0, std::move(text)};
}
Event StopAt(WallMs time) {
  return {Event::Kind::Stop, 0, time, 0, {}};
}

void Feed(HistoryStore& store, const std::vector<Event>& events) {
  for (const Event& e : events) {
    switch (e.What) {
      case Event::Kind::Result:
        store.ProbeResult(e.Host, e.Time, e.RoundTripMs);
        break;
      case Event::Kind::ResetStart:
        store.ResetStarted(e.Time);
        break;
      case Event::Kind::ResetEnd:
        store.ResetEnded(e.Time, e.Text == "Reset OK" ? ResetOutcome::Ok : ResetOutcome::StepFailed,
                         e.Text);
        break;
      case Event::Kind::Stop:
        store.Stopping(e.Time);
        break;
    }
  }
}

// "link 150-350 h0|h1 resets=1 Reset OK"; an open end is written "...".
std::string Describe(const OutageRecord& outage) {
  std::string hosts;
  for (const std::string& name : outage.Hosts) hosts += (hosts.empty() ? "" : "|") + name;
  return std::string(outage.Link ? "link " : "host ") + std::to_string(outage.Start) + "-" +
         (outage.End ? std::to_string(*outage.End) : "...") + " " + hosts +
         " resets=" + std::to_string(outage.Resets) +
         (outage.LastReset.empty() ? "" : " " + outage.LastReset);
}

std::vector<std::string> StoredOutages(const std::string& directory, WallMs since = 0) {
  std::string error;
  const auto reader = HistoryReader::Open(directory, error);
  EXPECT_TRUE(reader) << error;
  std::vector<std::string> outages;
  if (!reader) return outages;
  for (const OutageRecord& outage : reader->Outages(since)) outages.push_back(Describe(outage));
  return outages;
}

// Batches every 20 ms; the clock stands early in 1970, so that nothing the
// tests write with small times is old enough to be folded or pruned.
// ---- outages as the store derives and keeps them ------------------------------------

struct OutageCase {
  const char* Name;
  std::array<bool, kHostCount> Reset;
  std::vector<Event> Events;
  std::vector<std::string> Outages;  // newest first
};

void PrintTo(const OutageCase& c, std::ostream* os) {
  *os << c.Name;
}

class StoredOutageRules : public ::testing::TestWithParam<OutageCase> {};

TEST_P(StoredOutageRules, ReadBackNewestFirst) {
  const OutageCase& c = GetParam();
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(c.Reset[0], c.Reset[1], c.Reset[2], c.Reset[3]));
    Feed(*store, c.Events);
    store->Flush();
    EXPECT_EQ(StoredOutages(dir.Path()), c.Outages) << "while the store is open";
  }
  EXPECT_EQ(StoredOutages(dir.Path()), c.Outages) << "after it closed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredOutageRules,
    ::testing::Values(
        OutageCase{"SingleLossesAreNoOutage",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(0, 200, 4), R(1, 300, kLost), R(1, 400, 4)},
                   {}},
        OutageCase{"LinkWithItsResets",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(1, 150, kLost), R(0, 200, kLost), R(1, 250, kLost),
                    ResetAt(260), ResetDone(270, "Unable to reset, step 2"), ResetAt(280),
                    ResetDone(290, "Reset OK"), R(1, 350, 4), R(0, 400, 4)},
                   {"link 150-350 h0|h1 resets=2 Reset OK", "host 150-350 h1 resets=2 Reset OK",
                    "host 100-400 h0 resets=2 Reset OK"}},
        OutageCase{"ResetBeforeTheLinkWentDownCountsForTheHostOnly",
                   {true, true, false, false},
                   {R(0, 100, kLost), R(0, 200, kLost), ResetAt(210), ResetDone(220, "Reset OK"),
                    R(1, 300, kLost), R(1, 400, kLost), R(0, 500, 1), R(1, 600, 1)},
                   {"link 300-500 h0|h1 resets=0", "host 300-600 h1 resets=0",
                    "host 100-500 h0 resets=1 Reset OK"}},
        OutageCase{"HostWithoutResetIsAHostOutageOnly",
                   {true, false, false, false},
                   {R(2, 100, kLost), R(2, 200, kLost), R(2, 300, 2)},
                   {"host 100-300 h2 resets=0"}},
        // Down together, noticed in another order: the link first, then the rows.
        OutageCase{"SameStartLinkFirstThenHostsByRow",
                   {true, true, true, false},
                   {R(2, 100, kLost), R(0, 100, kLost), R(1, 100, kLost), R(2, 200, kLost),
                    R(0, 200, kLost), R(1, 200, kLost), R(0, 300, 4), R(1, 300, 4), R(2, 300, 4)},
                   {"link 100-300 h0|h1|h2 resets=0", "host 100-300 h0 resets=0",
                    "host 100-300 h1 resets=0", "host 100-300 h2 resets=0"}},
        OutageCase{"StillOpenWhileRunning",
                   {true, false, false, false},
                   {R(0, 100, kLost), R(0, 200, kLost), ResetAt(300)},
                   {"link 100-... h0 resets=1", "host 100-... h0 resets=1"}},
        OutageCase{"StoppingClosesWhatIsOpen",
                   {true, false, false, false},
                   {R(0, 100, kLost), R(0, 200, kLost), StopAt(900)},
                   {"link 100-900 h0 resets=0", "host 100-900 h0 resets=0"}}),
    [](const ::testing::TestParamInfo<OutageCase>& param) { return param.param.Name; });

TEST(HistoryStore, SinceKeepsWhatStartedLaterOrWasStillOpen) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    Feed(*store, {R(0, 100, kLost), R(0, 200, kLost), R(0, 300, 1),      // ended before 1000
                  R(1, 900, kLost), R(1, 950, kLost), R(1, 1100, 1),     // spans 1000
                  R(2, 2000, kLost), R(2, 2100, kLost), R(3, 0, kLost),  // open
                  R(3, 50, kLost)});
  }
  EXPECT_EQ(StoredOutages(dir.Path(), 1000),
            (std::vector<std::string>{"host 2000-... h2 resets=0", "host 900-1100 h1 resets=0",
                                      "host 0-... h3 resets=0"}));
}

// A program that ended without stopping (killed, power cut) left outages and
// a reset session open: nothing was watched after its last result.
TEST(HistoryStore, ReopenClosesWhatWasLeftOpenAtTheLastResult) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(true, false, false, false));
    Feed(*store, {R(0, 100, kLost), R(0, 200, kLost), ResetAt(250), R(1, 700, 3)});
  }  // no Stopping
  EXPECT_EQ(StoredOutages(dir.Path()),
            (std::vector<std::string>{"link 100-... h0 resets=1", "host 100-... h0 resets=1"}));
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    EXPECT_EQ(StoredOutages(dir.Path()),
              (std::vector<std::string>{"link 100-700 h0 resets=1", "host 100-700 h0 resets=1"}));
    EXPECT_EQ(QueryInt(dir.Path(), "SELECT end_ms FROM reset"), 700);
    // The new run starts its own outages.
    store->HostsChanged(Hosts(true, false, false, false));
    Feed(*store, {R(0, 800, kLost), R(0, 900, kLost), R(0, 1000, 1)});
  }
  EXPECT_EQ(StoredOutages(dir.Path()),
            (std::vector<std::string>{"link 800-1000 h0 resets=0", "host 800-1000 h0 resets=0",
                                      "link 100-700 h0 resets=1", "host 100-700 h0 resets=1"}));
}

TEST(HistoryStore, KeepsResultsHostsAndResetSessions) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    HostIdentities hosts = Hosts(true, false, false, true);
    hosts[1].DisplayName = "Brána, \"hlavní\"";
    store->HostsChanged(hosts);
    Feed(*store, {R(0, 100, 12), R(1, 100, kLost), ResetAt(150), ResetDone(160, "Reset OK")});
  }
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT group_concat(t || ':' || host || ':' || "
                      "coalesce(rtt, 'lost'), ' ') FROM result"),
            "100:0:12 100:1:lost");
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT group_concat(row || ':' || address || ':' || name || "
                      "':' || reset, ' ') FROM host"),
            "0:127.0.0.1:h0:1 1:127.0.0.2:Brána, \"hlavní\":0 2:127.0.0.3:h2:0 3:127.0.0.4:h3:1");
  EXPECT_EQ(QueryText(dir.Path(),
                      "SELECT start_ms || '-' || end_ms || ' ' || outcome || ' ' || "
                      "text FROM reset"),
            "150-160 ok Reset OK");
  EXPECT_EQ(QueryText(dir.Path(), "PRAGMA journal_mode"), "wal");
}

// Hosts probed without a pause give thousands of results a second: they are
// committed in batches of a few thousand, not held until the interval ends.
TEST(HistoryStore, LargeQueueIsCommittedBeforeTheIntervalEnds) {
  TempDir dir;
  StoreOptions options = FastOptions();
  options.BatchIntervalMs = 600'000;
  auto store = OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->HostsChanged(Hosts(true, true, true, true));
  for (int32_t n = 0; n < 10'000; ++n) store->ProbeResult(n % kHostCount, 100 + n, 1);
  std::optional<int64_t> stored;
  // At most one batch's worth may still wait.
  pingard::test::WaitUntil(
      [&] {
        stored = QueryInt(dir.Path(), "SELECT count(*) FROM result");
        return stored.value_or(0) >= 6000;
      },
      pingard::test::kPatientWaitMs, {}, 20);
  EXPECT_GE(stored.value_or(0), 6000) << "results waiting for the end of a 10-minute interval";
  store.reset();
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 10'000);
}

// ---- folding and retention ------------------------------------------------------------

constexpr WallMs kNow = 1'797'391'588'000;
constexpr WallMs kMinute = 60'000;
constexpr WallMs kHour = 60 * kMinute;
constexpr WallMs kDay = 24 * kHour;

StoreOptions FixedClock(int32_t retentionDays) {
  StoreOptions options = FastOptions();
  options.RetentionDays = retentionDays;
  options.Clock = [] { return kNow; };
  return options;
}

// Five results a minute apart, starting at a whole minute: round trips 10,
// 20, lost, 30, 40.
std::vector<Event> FiveMinutes(int32_t host, WallMs start) {
  return {R(host, start, 10), R(host, start + kMinute + 5, 20),
          R(host, start + 2 * kMinute + 7, kLost), R(host, start + 3 * kMinute, 30),
          R(host, start + 4 * kMinute + 59'999, 40)};
}

std::string Figures(const std::vector<LatencyBucket>& buckets) {
  std::string text;
  for (const LatencyBucket& b : buckets) {
    char line[160];
    std::snprintf(line, sizeof line, "%s%lld:%lld/%lld %.1f/%.1f/%.1f", text.empty() ? "" : " ",
                  static_cast<long long>((b.Start - kNow) / kMinute),
                  static_cast<long long>(b.Probes), static_cast<long long>(b.Lost), b.MinMs,
                  b.MeanMs, b.MaxMs);
    text += line;
  }
  return text;
}

TEST(HistoryStore, OldResultsFoldIntoMinutesThenHoursThenGo) {
  TempDir dir;
  const WallMs recent = kNow / kHour * kHour - 2 * kHour;     // raw, kept as it is
  const WallMs threeDays = kNow / kHour * kHour - 3 * kDay;   // minutes
  const WallMs fortyDays = kNow / kHour * kHour - 40 * kDay;  // hours
  const WallMs tooOld = kNow / kHour * kHour - 800 * kDay;    // gone after 731 days
  {
    auto store = OpenStore(dir.Path(), FixedClock(731));
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    for (const WallMs start : {tooOld, fortyDays, threeDays, recent}) {
      Feed(*store, FiveMinutes(1, start));
    }
    Feed(*store, {R(2, tooOld, kLost), R(2, tooOld + 1, kLost), R(2, tooOld + 2, 1)});
    store->Flush();
    store->Maintain();
    store->Flush();
  }
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 5);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM minute"), 5);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM hour"), 1);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM outage"), 0) << "the old outage is gone";

  std::string error;
  const auto reader = HistoryReader::Open(dir.Path(), error);
  ASSERT_TRUE(reader) << error;
  const auto figures = [&](WallMs from, WallMs bucket) {
    return Figures(reader->Latency(1, from, from + 10 * kMinute, bucket));
  };
  // Raw rows in minute buckets, and the same five minutes as one bucket.
  const long long r = (recent - kNow) / kMinute;
  const std::string m = [&](long long first) {
    std::string t;
    const char* rows[] = {"1/0 10.0/10.0/10.0", "1/0 20.0/20.0/20.0", "1/1 0.0/0.0/0.0",
                          "1/0 30.0/30.0/30.0", "1/0 40.0/40.0/40.0"};
    for (int i = 0; i < 5; ++i) t += (i ? " " : "") + std::to_string(first + i) + ":" + rows[i];
    return t;
  }(r);
  EXPECT_EQ(figures(recent, kMinute), m);
  EXPECT_EQ(figures(recent, 10 * kMinute), std::to_string(r) + ":5/1 10.0/25.0/40.0");
  // Per-minute figures: the same numbers as the raw rows had.
  const long long d = (threeDays - kNow) / kMinute;
  EXPECT_EQ(figures(threeDays, 10 * kMinute), std::to_string(d) + ":5/1 10.0/25.0/40.0");
  EXPECT_EQ(Figures(reader->Latency(1, threeDays + 2 * kMinute, threeDays + 3 * kMinute, kMinute)),
            std::to_string(d + 2) + ":1/1 0.0/0.0/0.0");
  // Hourly figures land in the bucket their hour starts in, whatever the bucket.
  const long long h = (fortyDays - kNow) / kMinute;
  EXPECT_EQ(figures(fortyDays, kMinute), std::to_string(h) + ":5/1 10.0/25.0/40.0");
  EXPECT_EQ(figures(tooOld, kMinute), "");
  // One query across all three kinds of rows, in day buckets.
  const auto all = reader->Latency(1, kNow - 50 * kDay, kNow, kDay);
  ASSERT_EQ(all.size(), 3u);
  for (const LatencyBucket& b : all) EXPECT_EQ(b.Probes, 5);
  EXPECT_TRUE(reader->Latency(0, kNow - 50 * kDay, kNow, kDay).empty());
}

// A short retention keeps the minutes no longer than itself.
TEST(HistoryStore, ShortRetentionDropsMinutesAndOutagesBeyondIt) {
  TempDir dir;
  const WallMs fifteenDays = kNow / kHour * kHour - 15 * kDay;
  {
    auto store = OpenStore(dir.Path(), FixedClock(10));
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    Feed(*store, FiveMinutes(0, fifteenDays));
    Feed(*store, {R(3, fifteenDays, kLost), R(3, fifteenDays + 1, kLost), R(3, kNow - kDay, 1),
                  ResetAt(fifteenDays), ResetDone(fifteenDays + 1, "Reset OK"),
                  ResetAt(kNow - kDay), ResetDone(kNow - kDay + 1, "Reset OK")});
    store->Flush();
    store->Maintain();
    store->Flush();
  }
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM minute"), 0);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM hour"), 0);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 1);
  // The outage ended a day ago: it is kept, the reset of fifteen days ago is not.
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM outage"), 1);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM reset"), 1);
}

// ---- files it cannot use ------------------------------------------------------------------

TEST(HistoryStore, FileThatIsNoDatabaseIsRefused) {
  TempDir dir;
  std::string garbage;
  for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 7919) % 251);
  pingard::test::WriteFile(dir.File(kFileName), garbage);
  std::string error;
  EXPECT_FALSE(HistoryStore::Open(dir.Path(), FastOptions(), error));
  EXPECT_EQ(error, "history " + dir.File(kFileName) + ": file is not a database");
  EXPECT_FALSE(HistoryReader::Open(dir.Path(), error));
  EXPECT_EQ(error, "history " + dir.File(kFileName) + ": file is not a database");
}

TEST(HistoryStore, MissingDirectoryIsRefused) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(HistoryStore::Open(dir.File("gone"), FastOptions(), error));
  EXPECT_EQ(error, "history " + dir.File("gone/history.db") + ": cannot write in " +
                       dir.File("gone") + ": No such file or directory");
}

// Runs check in a child process and returns what it wrote to the pipe (at
// most 4 KiB) once it has ended.
std::string InChild(const std::function<std::string()>& check) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    const std::string said = check();
    (void)!write(pipeEnds[1], said.data(), said.size());
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string said;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    said.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return said;
}

// As root the permission bits stop nothing; a read-only bind mount in a
// mount namespace of a child process does.
TEST(HistoryStore, ReadOnlyDirectoryIsRefused) {
  for (const bool withFile : {false, true}) {
    TempDir dir;
    if (withFile) OpenStore(dir.Path()).reset();  // an existing history, closed cleanly
    const std::string said = InChild([&]() -> std::string {
      if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir.Path().c_str(), dir.Path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, dir.Path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr) != 0) {
          return "skip: no mount namespace here";
        }
      } else if (chmod(dir.Path().c_str(), 0555) != 0) {
        return "skip: chmod failed";
      }
      std::string error;
      auto store = HistoryStore::Open(dir.Path(), FastOptions(), error);
      return store ? "opened" : error;
    });
    chmod(dir.Path().c_str(), 0755);
    if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
    EXPECT_EQ(said.rfind("history " + dir.File(kFileName) + ": ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
  }
}

// --outages may run as a user who can read the history but not write in its
// directory (the -shm file cannot be made there).
TEST(HistoryStore, ReaderNeedsNoWriteAccess) {
  TempDir dir;
  {
    auto store = OpenStore(dir.Path());
    ASSERT_TRUE(store);
    store->HostsChanged(Hosts(false, false, false, false));
    Feed(*store, {R(0, 100, kLost), R(0, 200, kLost), R(0, 300, 1)});
  }
  ASSERT_EQ(chmod(dir.File(kFileName).c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  const std::string said = InChild([&]() -> std::string {
    // As root the permission bits stop nothing: read as nobody.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip: setuid";
    std::string error;
    const auto reader = HistoryReader::Open(dir.Path(), error);
    if (!reader) return error;
    std::string outages;
    for (const OutageRecord& outage : reader->Outages(0)) outages += Describe(outage);
    return outages;
  });
  chmod(dir.Path().c_str(), 0755);
  if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
  EXPECT_EQ(said, "host 100-300 h0 resets=0");
}

// A file another process holds at start-up does not cost the run its
// history: the store waits for it (queuing), opens it once it is free, and
// says both once.
TEST(HistoryStore, FileLockedByAnotherProcessIsOpenedOnceFree) {
  TempDir dir;
  OpenStore(dir.Path()).reset();
  int release[2], locked[2];
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(locked), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(release[1]);
    close(locked[0]);
    sqlite3* db = nullptr;
    sqlite3_open(HistoryPath(dir.Path()).c_str(), &db);
    const bool ok = sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO result VALUES(1, 0, 1);",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    (void)!write(locked[1], ok ? "y" : "n", 1);
    char c;
    (void)!read(release[0], &c, 1);  // until the parent closes its end
    _exit(0);
  }
  close(release[0]);
  close(locked[1]);
  char answer = 0;
  ASSERT_EQ(read(locked[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  test::SaidLines said;
  StoreOptions options = FastOptions();
  options.Notice = said.Listener();
  auto store = OpenStore(dir.Path(), options);
  ASSERT_TRUE(store) << "the history is off for the whole run";
  const std::string path = dir.File(kFileName);
  EXPECT_EQ(said.Copy(),
            std::vector<std::string>{"history " + path +
                                     ": in use by another process; trying again later"});
  store->HostsChanged(Hosts(false, false, false, false));
  for (WallMs t = 100; t < 110; ++t) store->ProbeResult(0, t, 1);
  store->Flush();  // tried, and still held
  close(release[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(locked[0]);
  // Once the other process has gone, the file opens with what was queued;
  // the other's transaction never happened.
  EXPECT_TRUE(pingard::test::WaitUntil(
      [&] { return QueryInt(dir.Path(), "SELECT count(*) FROM result") == 10; },
      pingard::test::kPatientWaitMs))
      << QueryInt(dir.Path(), "SELECT count(*) FROM result").value_or(-1) << " results";
  store->ProbeResult(0, 200, 1);
  store->Flush();
  store.reset();
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 11);
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM host"), kHostCount);
  EXPECT_EQ(said.Copy(), (std::vector<std::string>{
                             "history " + path + ": in use by another process; trying again later",
                             "history " + path + ": writing again"}));
}

// A write that fails later is said once; the store goes on taking records.
TEST(HistoryStore, FailingWritesAreSaidOnceAndDropped) {
  TempDir dir;
  test::SaidLines said;
  StoreOptions options = FastOptions();
  options.Notice = said.Listener();
  auto store = OpenStore(dir.Path(), options);
  ASSERT_TRUE(store);
  store->ProbeResult(0, 100, 1);
  store->Flush();
  {
    Database other;
    ASSERT_TRUE(other.Open(HistoryPath(dir.Path()), SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(other.Exec("DROP TABLE result"));
  }
  for (WallMs t = 200; t < 260; t += 10) {
    store->ProbeResult(0, t, 1);
    store->Flush();
  }
  // Once writing works again, that is said once too.
  {
    Database other;
    ASSERT_TRUE(other.Open(HistoryPath(dir.Path()), SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(
        other.Exec("CREATE TABLE result(t INTEGER NOT NULL, host INTEGER NOT NULL, rtt INTEGER)"));
  }
  for (WallMs t = 300; t < 360; t += 10) {
    store->ProbeResult(0, t, 1);
    store->Flush();
  }
  store.reset();
  EXPECT_EQ(said.Copy(),
            (std::vector<std::string>{
                "history " + dir.File(kFileName) +
                    ": no such table: result; the history misses what cannot be written",
                "history " + dir.File(kFileName) + ": writing again"}));
  EXPECT_EQ(QueryInt(dir.Path(), "SELECT count(*) FROM result"), 6);
}

}  // namespace
}  // namespace pingard::history
