// The reader over rows written straight into history.db: the reset sessions
// each outage counts, at its bounds, and a damaged file.
#include "history/history_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "tests/core/test_support.h"

namespace pingard::history {
namespace {

using pingard::test::ScopedTempCwd;

// A history.db with the writer's schema and nothing in it.
void MakeEmptyHistory(const std::string& directory) {
  std::string error;
  ASSERT_TRUE(HistoryStore::Open(directory, 731, error)) << error;
}

void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db) << " in " << sql;
  sqlite3_close(db);
}

struct Span {
  WallMs Start;
  std::optional<WallMs> End;
};

std::string Value(std::optional<WallMs> time) {
  return time ? std::to_string(*time) : "NULL";
}

struct ResetCountCase {
  const char* Name;
  std::vector<Span> Outages;  // host outages of row 0, 1, ... in this order
  std::vector<Span> Resets;   // texts r0, r1, ...
  // Per outage in the order written: the resets counted and the last one's text.
  std::vector<std::pair<int32_t, std::string>> Expected;
};

void PrintTo(const ResetCountCase& c, std::ostream* os) {
  *os << c.Name;
}

class ResetCounts : public ::testing::TestWithParam<ResetCountCase> {};

TEST_P(ResetCounts, EachOutageCountsTheSessionsStartedWithinIt) {
  const ResetCountCase& c = GetParam();
  ScopedTempCwd dir;
  MakeEmptyHistory(dir.Path());
  std::string sql = "BEGIN;";
  for (size_t n = 0; n < c.Outages.size(); ++n) {
    sql += "INSERT INTO outage(start_ms, end_ms, scope, host, names) VALUES(" +
           std::to_string(c.Outages[n].Start) + "," + Value(c.Outages[n].End) + ",'host'," +
           std::to_string(n) + ",'o" + std::to_string(n) + "');";
  }
  for (size_t n = 0; n < c.Resets.size(); ++n) {
    sql += "INSERT INTO reset(start_ms, end_ms, outcome, text) VALUES(" +
           std::to_string(c.Resets[n].Start) + "," + Value(c.Resets[n].End) + ",'ok','r" +
           std::to_string(n) + "');";
  }
  Sql(dir.File("history.db"), sql + "COMMIT;");
  std::string error;
  const auto reader = HistoryReader::Open(dir.Path(), error);
  ASSERT_TRUE(reader) << error;
  const std::vector<OutageRecord> outages = reader->Outages(0);
  ASSERT_EQ(outages.size(), c.Expected.size());
  for (const OutageRecord& outage : outages) {
    ASSERT_EQ(outage.Hosts.size(), 1u);
    const size_t n = std::stoul(outage.Hosts[0].substr(1));
    ASSERT_LT(n, c.Expected.size());
    EXPECT_EQ(outage.Resets, c.Expected[n].first) << outage.Hosts[0];
    EXPECT_EQ(outage.LastReset, c.Expected[n].second) << outage.Hosts[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResetCounts,
    ::testing::Values(
        // From the start on, up to but not at the end.
        ResetCountCase{"AtTheStartCountsAtTheEndDoesNot",
                       {{1000, 5000}},
                       {{999, 999}, {1000, 2000}, {4999, 6000}, {5000, 7000}},
                       {{2, "r2"}}},
        ResetCountCase{"NoneWithin", {{1000, 5000}}, {{100, 200}, {6000, 7000}}, {{0, ""}}},
        // Overlapping outages each count the sessions started within them.
        ResetCountCase{"Overlapping",
                       {{1000, 5000}, {3000, 9000}},
                       {{2000, 2100}, {4000, 4100}, {8000, 8100}},
                       {{2, "r1"}, {2, "r2"}}},
        // One still under way counts everything from its start on.
        ResetCountCase{"OpenOutage",
                       {{1000, 2000}, {3000, std::nullopt}},
                       {{1500, 1600}, {3000, std::nullopt}, {9'000'000'000'000, std::nullopt}},
                       {{1, "r0"}, {2, "r2"}}},
        // Of sessions that start together the one written last is the last.
        ResetCountCase{"SameStartLastWrittenIsLast",
                       {{1000, 5000}},
                       {{2000, 2100}, {2000, 2200}},
                       {{2, "r1"}}},
        ResetCountCase{"EmptyOutage", {{1000, 1000}}, {{1000, 1000}}, {{0, ""}}}),
    [](const ::testing::TestParamInfo<ResetCountCase>& param) { return param.param.Name; });

// One page of the outages overwritten with garbage: the reader says so rather
// than give the rows before it as the whole list.
TEST(DamagedHistory, AnOutagePageThatCannotBeReadIsAnErrorNotAShortList) {
  ScopedTempCwd dir;
  MakeEmptyHistory(dir.Path());
  const std::string path = dir.File("history.db");
  std::string sql = "BEGIN;";
  for (int n = 0; n < 10'000; ++n) {
    sql += "INSERT INTO outage(start_ms, end_ms, scope, host, names) VALUES(" +
           std::to_string(n * 1000) + "," + std::to_string(n * 1000 + 500) +
           ",'host',0,'a host with a longish name');";
  }
  Sql(path, sql + "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
  int64_t page = 0;
  int64_t pageSize = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM "
                                 "dbstat WHERE name = 'outage' AND pagetype = 'leaf' "
                                 "ORDER BY pageno LIMIT 1 OFFSET 40",
                                 -1, &query, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    page = sqlite3_column_int64(query, 0);
    pageSize = sqlite3_column_int64(query, 1);
    sqlite3_finalize(query);
    sqlite3_close(db);
  }
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * pageSize);
    const std::string garbage(static_cast<size_t>(pageSize), '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
  }
  std::string error;
  const auto reader = HistoryReader::Open(dir.Path(), error);
  ASSERT_TRUE(reader) << error;
  try {
    const auto outages = reader->Outages(0);
    ADD_FAILURE() << "read " << outages.size() << " outages of 10000 without a word";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()).rfind("history " + path + ": ", 0), 0u) << failure.what();
  }
}

}  // namespace
}  // namespace pingard::history
