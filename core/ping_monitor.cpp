#include "core/ping_monitor.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace pingard {

namespace {

std::string RowLabel(const char* prefix, int32_t hostIndex) {
  return prefix + std::to_string(hostIndex + 1);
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
  monitor.View.SetLabelText(monitor.LossCell, RoundedText(loss, "%"));
}

}  // namespace

TPingObj::TPingObj(IMainView& view, std::string pingCell, std::string averageCell,
                   std::string lossCell, int32_t hostIndex)
    : PingCell(std::move(pingCell)),
      AverageCell(std::move(averageCell)),
      LossCell(std::move(lossCell)),
      HostIndex(hostIndex),
      View(view) {
  View.SetLabelText(PingCell, "-");
  View.SetLabelText(AverageCell, "-");
  View.SetLabelText(LossCell, "-");
}

std::string HostLabelName(int32_t hostIndex) {
  return RowLabel("Host", hostIndex);
}
std::string PingLabelName(int32_t hostIndex) {
  return RowLabel("P", hostIndex);
}
std::string AverageLabelName(int32_t hostIndex) {
  return RowLabel("A", hostIndex);
}
std::string LossLabelName(int32_t hostIndex) {
  return RowLabel("PL", hostIndex);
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
    monitor.View.SetLabelText(monitor.PingCell, "-");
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
  monitor.View.SetLabelText(monitor.AverageCell, RoundedText(monitor.AverageMs, "ms"));
  monitor.View.SetLabelText(monitor.PingCell, std::to_string(value) + "ms");
  monitor.ConsecutiveTimeouts = 0;
  UpdateLossCell(monitor);
}

bool ResetRuleMet(const std::array<std::unique_ptr<TPingObj>, kHostCount>& monitors, int32_t maxTimeouts) {
  for (const auto& monitor : monitors) {
    if (monitor && monitor->ResetEnabled && monitor->ConsecutiveTimeouts < maxTimeouts) {
      return false;
    }
  }
  return true;
}

}  // namespace pingard
