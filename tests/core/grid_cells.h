#pragma once

#include <cstdint>
#include <string>

#include "core/main_view.h"

namespace pingard::test {

// The window's name of a grid label ("Host1", "P1", "A1", "PL1" for host
// index 0); a cell outside the grid gets a name no label has, "cell(<index>,<column>)".
inline std::string LabelName(int32_t hostIndex, HostColumn column) {
  static constexpr const char* kPrefixes[] = {"Host", "P", "A", "PL"};
  if (!IsHostCell(hostIndex, column)) {
    return "cell(" + std::to_string(hostIndex) + "," + std::to_string(static_cast<int>(column)) +
           ")";
  }
  return kPrefixes[static_cast<int>(column)] + std::to_string(hostIndex + 1);
}

// Cells outside the grid, which every view refuses: indices just past either
// end and far away, and columns that no HostColumn names.
struct StrayCell {
  int32_t HostIndex;
  HostColumn Column;
};
inline constexpr StrayCell kStrayCells[] = {
    {-1, HostColumn::Name},
    {kHostCount, HostColumn::LastPing},
    {INT32_MIN, HostColumn::Average},
    {INT32_MAX, HostColumn::Loss},
    {0, static_cast<HostColumn>(-1)},
    {0, static_cast<HostColumn>(kHostColumnCount)},
    {kHostCount - 1, static_cast<HostColumn>(kHostColumnCount + 7)},
};

}  // namespace pingard::test
