// The little of SQLite's C interface the history uses, with ownership: a
// connection and its prepared statements. Errors are values (false, the
// connection's message), never exceptions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pingard::history {

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql);  // Valid() is false when it does not compile
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Valid() const { return stmt_ != nullptr; }
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, const std::string& text);
  Statement& Bind(int index, std::optional<int64_t> value);  // empty: NULL
  // One step: true with a row to read; false when done or failed (Failed()).
  bool Step();
  // Steps to the end and resets; false when a step failed.
  bool Run();
  bool Failed() const { return failed_; }
  void Reset();

  bool IsNull(int column) const;
  int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool failed_ = false;
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // flags: SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE or SQLITE_OPEN_READONLY;
  // SQLITE_OPEN_NOFOLLOW is always added.
  bool Open(const std::string& path, int flags);
  void Close();
  sqlite3* Handle() const { return db_; }
  bool Exec(const char* sql);
  // The first column of the first row of a query, if it has one and it is not NULL.
  std::optional<int64_t> QueryInt(const char* sql);
  std::string QueryText(const char* sql);
  std::string Error() const;  // the last error's message
  int ErrorCode() const;      // the last error's primary code

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace pingard::history
