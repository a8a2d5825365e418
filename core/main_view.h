#pragma once

#include <cstdint>
#include <string>

#include "core/defaults.h"

namespace pingard {

// The cells of a host's row in the window, left to right: the display name,
// the last round trip, the average round trip and the packet loss.
enum class HostColumn { Name, LastPing, Average, Loss };
inline constexpr int kHostColumnCount = 4;

// Whether a host index (0 to kHostCount - 1, row = index + 1) and a column
// name one of the grid's cells. A view refuses every other pair, so a wrong
// index can never land in a neighbouring label.
inline bool IsHostCell(int32_t hostIndex, HostColumn column) {
  const int columnIndex = static_cast<int>(column);
  return hostIndex >= 0 && hostIndex < kHostCount && columnIndex >= 0 &&
         columnIndex < kHostColumnCount;
}

// What the core may do to the main window; all calls on the main thread.
class IMainView {
 public:
  virtual ~IMainView() = default;
  // A cell outside the grid (IsHostCell false) is not written and reads empty.
  virtual void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) = 0;
  virtual std::string HostText(int32_t hostIndex, HostColumn column) const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual int TrayImageIndex() const = 0;
  // Sets the tray image (0 normal, 1 reset under way, 2 last reset failed) and
  // the application icon that follows it.
  virtual void SetTrayImage(int index) = 0;
};

}  // namespace pingard
