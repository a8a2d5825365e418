#include "core/ping_monitor.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace pingard {

namespace {

void SetCell(TPingObj& monitor, HostColumn cell, const std::string& text) {
  monitor.View.SetHostText(monitor.HostIndex, cell, text);
}

std::string RoundedText(double value, const char* unit) {
  return std::to_string(static_cast<long long>(RoundHalfEven(value))) + unit;
}

// The counts stop at their largest value instead of wrapping: a wrapped count
// would turn the loss into a division by zero, and a signed overflow is undefined.
template <typename T>
void CountUp(T& count) {
  if (count < std::numeric_limits<T>::max()) ++count;
}

void UpdateLossCell(TPingObj& monitor) {
  // Summed in 64 bits: the two 32-bit counts together may exceed 32 bits.
  const double total =
      static_cast<double>(static_cast<uint64_t>(monitor.TimeoutCount) + monitor.ReplyCount);
  const double loss = static_cast<double>(monitor.TimeoutCount) / total * 100.0;
  SetCell(monitor, monitor.LossCell, RoundedText(loss, "%"));
}

}  // namespace

TPingObj::TPingObj(IMainView& view, int32_t hostIndex) : HostIndex(hostIndex), View(view) {
  SetCell(*this, PingCell, "-");
  SetCell(*this, AverageCell, "-");
  SetCell(*this, LossCell, "-");
}

double RoundHalfEven(double value) {
  // nearbyint rounds in the current mode; only round-to-nearest gives halves to even.
  const int previous = std::fegetround();
  if (previous == FE_TONEAREST) return std::nearbyint(value);
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(previous);
  return rounded;
}

void HandlePingResult(TPingObj& monitor, int32_t value, int32_t maxTimeouts,
                      const std::function<void()>& applyResetRule) {
  if (value == -1) {
    CountUp(monitor.TimeoutCount);
    SetCell(monitor, monitor.PingCell, "-");
    CountUp(monitor.ConsecutiveTimeouts);
    if (monitor.ResetEnabled && monitor.ConsecutiveTimeouts >= maxTimeouts && applyResetRule) {
      applyResetRule();
    }
    UpdateLossCell(monitor);
    return;
  }
  CountUp(monitor.ReplyCount);
  const uint32_t n = monitor.ReplyCount;
  monitor.AverageMs = (static_cast<double>(n - 1) * monitor.AverageMs + value) / n;
  SetCell(monitor, monitor.AverageCell, RoundedText(monitor.AverageMs, "ms"));
  SetCell(monitor, monitor.PingCell, std::to_string(value) + "ms");
  monitor.ConsecutiveTimeouts = 0;
  UpdateLossCell(monitor);
}

std::array<bool, kHostCount> HostsDown(
    const std::array<std::unique_ptr<TPingObj>, kHostCount>& monitors, int32_t maxTimeouts) {
  std::array<bool, kHostCount> down{};
  for (size_t row = 0; row < monitors.size(); ++row) {
    const TPingObj* monitor = monitors[row].get();
    down[row] = monitor && monitor->ResetEnabled && monitor->ConsecutiveTimeouts >= maxTimeouts;
  }
  return down;
}

bool ResetRuleMet(const std::array<std::unique_ptr<TPingObj>, kHostCount>& monitors,
                  int32_t maxTimeouts, int32_t minHostsDown) {
  int32_t enabled = 0;
  for (const auto& monitor : monitors) {
    if (monitor && monitor->ResetEnabled) ++enabled;
  }
  int32_t down = 0;
  for (const bool each : HostsDown(monitors, maxTimeouts)) down += each ? 1 : 0;
  const int32_t need = minHostsDown <= 0 || minHostsDown > enabled ? enabled : minHostsDown;
  return enabled > 0 && down >= need;
}

}  // namespace pingard
