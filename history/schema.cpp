#include "history/schema.h"

namespace pingard::history {

std::string HistoryPath(const std::string& directory) {
  if (directory.empty()) return kFileName;
  if (directory.back() == '/') return directory + kFileName;
  return directory + "/" + kFileName;
}

const char* const kSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS host(
  row INTEGER PRIMARY KEY, address TEXT NOT NULL, name TEXT NOT NULL, reset INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS result(t INTEGER NOT NULL, host INTEGER NOT NULL, rtt INTEGER);
CREATE INDEX IF NOT EXISTS result_t ON result(t);
CREATE TABLE IF NOT EXISTS minute(
  m INTEGER NOT NULL, host INTEGER NOT NULL, probes INTEGER NOT NULL, lost INTEGER NOT NULL,
  min_ms INTEGER, sum_ms INTEGER NOT NULL, max_ms INTEGER,
  PRIMARY KEY(m, host)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS hour(
  h INTEGER NOT NULL, host INTEGER NOT NULL, probes INTEGER NOT NULL, lost INTEGER NOT NULL,
  min_ms INTEGER, sum_ms INTEGER NOT NULL, max_ms INTEGER,
  PRIMARY KEY(h, host)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS reset(
  id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER, outcome TEXT,
  text TEXT NOT NULL DEFAULT '', step INTEGER, verdict TEXT, recovery_ms INTEGER);
CREATE INDEX IF NOT EXISTS reset_start ON reset(start_ms);
CREATE TABLE IF NOT EXISTS outage(
  id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER, scope TEXT NOT NULL,
  host INTEGER NOT NULL, names TEXT NOT NULL, break_text TEXT);
CREATE INDEX IF NOT EXISTS outage_start ON outage(start_ms);
)sql";

std::optional<bool> HasColumn(Database& db, const AddedColumn& column) {
  const std::string query = std::string("SELECT count(*) FROM pragma_table_info('") + column.Table +
                            "') WHERE name = '" + column.Name + "'";
  const auto count = db.QueryInt(query.c_str());
  if (!count) return std::nullopt;
  return *count > 0;
}

bool AddMissingColumns(Database& db) {
  for (const AddedColumn& column : kAddedColumns) {
    const auto has = HasColumn(db, column);
    if (!has) return false;
    if (*has) continue;
    const std::string add = std::string("ALTER TABLE ") + column.Table + " ADD COLUMN " +
                            column.Name + " " + column.Type;
    if (!db.Exec(add.c_str())) return false;
  }
  return true;
}

}  // namespace pingard::history
