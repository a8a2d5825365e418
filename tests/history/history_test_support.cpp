#include "tests/history/history_test_support.h"

#include <sqlite3.h>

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

}  // namespace pingard::history::test
