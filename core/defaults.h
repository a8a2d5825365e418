#pragma once

#include <array>
#include <string>

namespace pingard {

// Build-time values that differ between the editions: the default address (and
// with it the default display name) of each host row.
struct TEditionDefaults {
  std::array<std::string, 4> HostAddresses;
  std::array<std::string, 4> DisplayNames;
};

TEditionDefaults Edition104Defaults();
TEditionDefaults Edition10Defaults();

inline constexpr const char* kDefaultResetHost = "192.168.168.1";

}  // namespace pingard
