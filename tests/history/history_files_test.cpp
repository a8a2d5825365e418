// history.db and its companion files planted by another user in a directory
// others may write to: the writer and the reader refuse them at once, and
// nothing a planted link leads to is created or changed.
#include "history/history_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "history/history_reader.h"
#include "history/history_store.h"
#include "tests/core/test_support.h"

namespace pingard::history {
namespace {

using pingard::test::ReadFile;
using pingard::test::ScopedTempCwd;
using pingard::test::WriteFile;

constexpr uid_t kOtherUser = 65534;  // nobody

bool IsRoot() {
  return ::geteuid() == 0;
}

void Sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Another user's SQLite file: a table of theirs, rollback journal, version 7.
void MakeVictim(const std::string& path) {
  Sql(path, "CREATE TABLE mine(x); INSERT INTO mine VALUES(42); PRAGMA user_version=7;");
}

// An own history with one outage in it.
void MakeHistory(const std::string& directory) {
  StoreOptions options;
  options.BatchIntervalMs = 20;
  options.Clock = [] { return WallMs{1'000'000}; };
  std::string error;
  auto store = HistoryStore::Open(directory, options, error);
  ASSERT_TRUE(store) << error;
  HostIdentities hosts;
  for (int32_t n = 0; n < kHostCount; ++n) {
    hosts[static_cast<size_t>(n)] = {"127.0.0." + std::to_string(n + 1), "h" + std::to_string(n),
                                     true};
  }
  store->HostsChanged(hosts);
  store->ProbeResult(0, 1000, -1);
  store->ProbeResult(0, 2000, -1);
  store->ProbeResult(0, 3000, 5);
}

void Plant(const std::string& target, const std::string& link, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

struct PlantedCase {
  const char* Name;
  std::function<void(const ScopedTempCwd&)> Make;
  const char* Problem;  // part of the message of both sides; "" when the history opens
  bool NeedsRoot;
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
  *os << c.Name;
}

class PlantedHistory : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedHistory, RefusedAtOnceAndWhatItLeadsToIsLeftAlone) {
  const PlantedCase& c = GetParam();
  if (c.NeedsRoot && !IsRoot()) GTEST_SKIP() << "needs root to give a file to another user";
  ScopedTempCwd dir;
  std::filesystem::create_directory(dir.File("theirs"));
  c.Make(dir);
  const std::string victim = dir.File("theirs/victim.db");
  const bool hadVictim = std::filesystem::exists(victim);
  const std::string victimBytes = hadVictim ? ReadFile(victim) : std::string();

  std::string writerError;
  auto store = HistoryStore::Open(dir.Path(), 731, writerError);
  std::string readerError;
  const auto reader = HistoryReader::Open(dir.Path(), readerError);
  if (std::string(c.Problem).empty()) {
    EXPECT_TRUE(store) << writerError;
    EXPECT_TRUE(reader) << readerError;
    return;
  }
  EXPECT_FALSE(store);
  EXPECT_FALSE(reader);
  for (const std::string& error : {writerError, readerError}) {
    EXPECT_EQ(error.rfind("history " + dir.File("history.db") + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.Problem), std::string::npos) << error;
  }
  // The file a planted link leads to is neither created nor changed.
  EXPECT_EQ(std::filesystem::exists(victim), hadVictim);
  if (hadVictim) {
    EXPECT_EQ(ReadFile(victim), victimBytes);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("theirs/missing.db")));
  EXPECT_FALSE(std::filesystem::exists(victim + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedHistory,
    ::testing::Values(
        PlantedCase{"OthersLinkToAFileNotThereYet",
                    [](const ScopedTempCwd& d) {
                      Plant(d.File("theirs/missing.db"), d.File("history.db"), kOtherUser);
                    },
                    "history.db is a symbolic link that belongs to another user; it is not "
                    "followed",
                    true},
        PlantedCase{"OthersLinkToAnotherSqliteFile",
                    [](const ScopedTempCwd& d) {
                      MakeVictim(d.File("theirs/victim.db"));
                      Plant(d.File("theirs/victim.db"), d.File("history.db"), kOtherUser);
                    },
                    "history.db is a symbolic link that belongs to another user", true},
        PlantedCase{"OthersFile",
                    [](const ScopedTempCwd& d) {
                      MakeHistory(d.Path());
                      ASSERT_EQ(::chown(d.File("history.db").c_str(), kOtherUser, kOtherUser), 0);
                    },
                    "history.db belongs to another user", true},
        PlantedCase{"Fifo",
                    [](const ScopedTempCwd& d) {
                      ASSERT_EQ(::mkfifo(d.File("history.db").c_str(), 0666), 0);
                    },
                    "history.db is not a regular file", false},
        PlantedCase{"OthersWalLink",
                    [](const ScopedTempCwd& d) {
                      MakeHistory(d.Path());
                      MakeVictim(d.File("theirs/victim.db"));
                      Plant(d.File("theirs/victim.db"), d.File("history.db-wal"), kOtherUser);
                    },
                    "history.db-wal is a symbolic link that belongs to another user", true},
        PlantedCase{"OwnWalLink",
                    [](const ScopedTempCwd& d) {
                      MakeHistory(d.Path());
                      MakeVictim(d.File("theirs/victim.db"));
                      Plant(d.File("theirs/victim.db"), d.File("history.db-wal"), ::geteuid());
                    },
                    "history.db-wal is a symbolic link; it is not followed", false},
        PlantedCase{"OthersShm",
                    [](const ScopedTempCwd& d) {
                      MakeHistory(d.Path());
                      WriteFile(d.File("history.db-shm"), std::string(32768, '\0'));
                      ASSERT_EQ(::chown(d.File("history.db-shm").c_str(), kOtherUser, kOtherUser),
                                0);
                    },
                    "history.db-shm belongs to another user", true},
        PlantedCase{"JournalFifo",
                    [](const ScopedTempCwd& d) {
                      MakeHistory(d.Path());
                      ASSERT_EQ(::mkfifo(d.File("history.db-journal").c_str(), 0666), 0);
                    },
                    "history.db-journal is not a regular file", false},
        PlantedCase{"OwnFile", [](const ScopedTempCwd& d) { MakeHistory(d.Path()); }, "", false}),
    [](const ::testing::TestParamInfo<PlantedCase>& param) { return param.param.Name; });

// The user's own link (a history kept on another disk, say) is followed: the
// file is made and written there, and read back through the link.
TEST(OwnHistoryLink, IsFollowedToItsTarget) {
  ScopedTempCwd dir;
  std::filesystem::create_directory(dir.File("disk"));
  ASSERT_EQ(::symlink(dir.File("disk/kept.db").c_str(), dir.File("history.db").c_str()), 0);
  MakeHistory(dir.Path());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("disk/kept.db")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("history.db")));
  std::string error;
  const auto reader = HistoryReader::Open(dir.Path(), error);
  ASSERT_TRUE(reader) << error;
  const auto outages = reader->Outages(0);
  ASSERT_EQ(outages.size(), 1u);
  EXPECT_EQ(outages[0].Start, 1000);
  EXPECT_EQ(outages[0].End, 3000);
}

// A history.db that appears between the look and the create is looked at
// again, not opened blindly: the create is exclusive.
TEST(HistoryFiles, CreatesAMissingFileExclusivelyAndReadsNothingIntoIt) {
  ScopedTempCwd dir;
  std::string path = dir.File("history.db");
  EXPECT_EQ(PrepareHistoryFiles(path, HistoryUse::Read), "no such file");
  EXPECT_FALSE(std::filesystem::exists(dir.File("history.db")));
  EXPECT_EQ(PrepareHistoryFiles(path, HistoryUse::Write), "");
  EXPECT_EQ(path, dir.File("history.db"));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

}  // namespace
}  // namespace pingard::history
