#include "tests/history/history_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "history/history_store.h"
#include "history/schema.h"
#include "history/sqlite_db.h"

namespace pingard::history::test {

std::optional<int64_t> QueryInt(const std::string& directory, const std::string& sql) {
  Database db;
  if (!db.Open(HistoryPath(directory), SQLITE_OPEN_READONLY)) return std::nullopt;
  return db.QueryInt(sql.c_str());
}

std::string QueryText(const std::string& directory, const std::string& sql) {
  Database db;
  if (!db.Open(HistoryPath(directory), SQLITE_OPEN_READONLY)) return "(cannot open)";
  return db.QueryText(sql.c_str());
}

HostIdentities Hosts(bool reset0, bool reset1, bool reset2, bool reset3) {
  const bool reset[] = {reset0, reset1, reset2, reset3};
  HostIdentities hosts;
  for (size_t i = 0; i < hosts.size(); ++i) {
    hosts[i] = {"127.0.0." + std::to_string(i + 1), "h" + std::to_string(i), reset[i]};
  }
  return hosts;
}

StoreOptions FastOptions(WallMs now) {
  StoreOptions options;
  options.BatchIntervalMs = 20;
  options.Clock = [now] { return now; };
  return options;
}

std::unique_ptr<HistoryStore> OpenStore(const std::string& directory, const StoreOptions& options) {
  std::string error;
  auto store = HistoryStore::Open(directory, options, error);
  EXPECT_TRUE(store) << error;
  EXPECT_EQ(error, "");
  return store;
}

std::string PlantHungInserts(const std::string& directory) {
  {
    std::string error;
    if (!HistoryStore::Open(directory, kDefaultHistoryRetentionDays, error)) return error;
  }
  Database db;
  if (!db.Open(HistoryPath(directory), SQLITE_OPEN_READWRITE)) return db.Error();
  if (!db.Exec(
          "CREATE VIEW slow AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
          "WHERE x < 20000000000) SELECT count(*) FROM c;"
          "CREATE TRIGGER slow_insert AFTER INSERT ON result BEGIN SELECT * FROM slow; END;")) {
    return db.Error();
  }
  return {};
}

}  // namespace pingard::history::test
