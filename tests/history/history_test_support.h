// What the history tests share: a direct look into history.db and the hosts
// a test gives a store (temporary directories: tests/core/test_support.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor_events.h"
#include "history/history_store.h"

namespace pingard::history::test {

// The first column of the first row of a query on directory/history.db.
std::optional<int64_t> QueryInt(const std::string& directory, const std::string& sql);
std::string QueryText(const std::string& directory, const std::string& sql);

// Four hosts on loopback named h0 to h3, reset enabled as given.
HostIdentities Hosts(bool reset0, bool reset1, bool reset2, bool reset3);

// A store's options for tests: batches every 20 ms, and the wall clock at now.
StoreOptions FastOptions(WallMs now = 1'000'000);
// Opens the store of directory, failing the test (and giving nullptr) when
// it cannot.
std::unique_ptr<HistoryStore> OpenStore(const std::string& directory,
                                        const StoreOptions& options = FastOptions());

// Makes every insert of a result into directory/history.db (made first when
// missing) run for minutes, as a disk that hangs would: a trigger over a
// recursive count. Empty when done, else what failed.
std::string PlantHungInserts(const std::string& directory);

// The lines a store says through its Notice, from whichever thread, in order.
struct SaidLines {
  std::function<void(const std::string&)> Listener() {
    return [this](const std::string& line) {
      std::lock_guard lock(Mutex);
      Lines.push_back(line);
    };
  }
  std::vector<std::string> Copy() {
    std::lock_guard lock(Mutex);
    return Lines;
  }

  std::mutex Mutex;
  std::vector<std::string> Lines;
};

}  // namespace pingard::history::test
