#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/defaults.h"
#include "core/main_view.h"

namespace pingard {

// Statistics of one monitored host: turns its probe results into the three
// cells of its row and counts its run of failed probes. Main thread only.
class TPingObj {
 public:
  // Writes "-" into the three cells of the host's row.
  TPingObj(IMainView& view, int32_t hostIndex);

  // The row's cells this monitor writes; the row is HostIndex.
  static constexpr HostColumn PingCell = HostColumn::LastPing;
  static constexpr HostColumn AverageCell = HostColumn::Average;
  static constexpr HostColumn LossCell = HostColumn::Loss;
  uint32_t ReplyCount = 0;    // successful probes since start-up
  uint32_t TimeoutCount = 0;  // failed probes since start-up
  double AverageMs = 0.0;     // running mean round trip of the successful probes, ms
  int32_t HostIndex;          // 0 to 3, row = index + 1
  // Failed probes since the last success of this host or the last firing of the reset rule.
  int32_t ConsecutiveTimeouts = 0;
  std::string AddressText;  // the address resolved at start-up or by the settings dialog
  std::string DisplayName;
  bool ResetEnabled = true;  // TimeoutDoReset

  IMainView& View;
};

// Round to the nearest integer, a value halfway between two going to the even one.
double RoundHalfEven(double value);

// Applies one probe result (round trip in ms, or -1 for a failed probe) to the
// monitor. A failure that brings a reset-enabled host to maxTimeouts or more
// calls applyResetRule before the loss cell is updated.
void HandlePingResult(TPingObj& monitor, int32_t value, int32_t maxTimeouts,
                      const std::function<void()>& applyResetRule);

// The reset-enabled monitors whose run of failures is at least maxTimeouts
// (the hosts that are down as the reset rule counts them).
std::array<bool, kHostCount> HostsDown(
    const std::array<std::unique_ptr<TPingObj>, kHostCount>& monitors, int32_t maxTimeouts);

// The condition of the reset rule: at least minHostsDown of the reset-enabled
// monitors (all of them when minHostsDown is 0 or more than there are) have a
// run of at least maxTimeouts failures; never without a reset-enabled monitor.
bool ResetRuleMet(const std::array<std::unique_ptr<TPingObj>, kHostCount>& monitors,
                  int32_t maxTimeouts, int32_t minHostsDown = 0);

}  // namespace pingard
