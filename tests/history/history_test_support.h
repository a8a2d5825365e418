// What the history tests share: a temporary directory, a direct look into
// history.db, and the results a test feeds a store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor_events.h"

namespace pingard::history::test {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The first column of the first row of a query on directory/history.db.
std::optional<int64_t> QueryInt(const std::string& directory, const std::string& sql);
std::string QueryText(const std::string& directory, const std::string& sql);

// Four hosts on loopback named h0 to h3, reset enabled as given.
HostIdentities Hosts(bool reset0, bool reset1, bool reset2, bool reset3);

void WriteFile(const std::string& path, const std::string& content);

}  // namespace pingard::history::test
