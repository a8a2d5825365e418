// What the history tests share: a direct look into history.db and the hosts
// a test gives a store (temporary directories: tests/core/test_support.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/monitor_events.h"

namespace pingard::history::test {

// The first column of the first row of a query on directory/history.db.
std::optional<int64_t> QueryInt(const std::string& directory, const std::string& sql);
std::string QueryText(const std::string& directory, const std::string& sql);

// Four hosts on loopback named h0 to h3, reset enabled as given.
HostIdentities Hosts(bool reset0, bool reset1, bool reset2, bool reset3);

}  // namespace pingard::history::test
