// The main window's grid as
// both tray programs (Qt, and Win32 on Windows) lay them out: pixels at 96 dpi
// in the client area below the menu bar.
#pragma once

#include <array>

#include "core/main_view.h"

namespace pingard {

inline constexpr int kHeadingTop = 8;
inline constexpr int kRowHeight = 13;
// The top of a host's row (0 to kHostCount - 1).
constexpr int RowTop(int row) {
  return 32 + 24 * row;
}

struct GridColumn {
  const char* Heading;
  int HeadingLeft;
  int HeadingWidth;
  const char* LabelPrefix;  // object names: prefix and row, "P1" .. "P4"
  int Left;
  int Width;  // 0: as wide as the text
};

// In the order of HostColumn.
inline constexpr std::array<GridColumn, kHostColumnCount> kGridColumns = {{
    {"Hostname", 46, 57, "Host", 6, 0},
    {"Ping", 136, 26, "P", 129, 40},
    {"Average", 174, 48, "A", 178, 40},
    {"PL", 238, 16, "PL", 230, 32},
}};

}  // namespace pingard
