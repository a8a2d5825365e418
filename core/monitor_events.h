#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/defaults.h"

namespace pingard {

// A moment on the wall clock: milliseconds since 1970-01-01 00:00 UTC.
using WallMs = int64_t;

// How a reset session ended.
enum class ResetOutcome { Ok, ConnectFailed, StepFailed, MethodFailed };

// The outcome's label in machine-readable outputs: "ok", "connect_failed",
// "step_failed", "method_failed".
const char* ResetOutcomeLabel(ResetOutcome outcome);

// A host row as the extras beside the window know it.
struct HostIdentity {
  std::string Address;  // the address its probes use
  std::string DisplayName;
  bool ResetEnabled = false;
};
using HostIdentities = std::array<HostIdentity, kHostCount>;

// What happens to the watched link, for what is added beside the window and
// the logs (history, notifications, the tray tooltip, metrics). Every call
// comes on the main thread, in the order things happened; an observer must
// return quickly (no disk or network waits) and must not throw.
class IMonitorObserver {
 public:
  virtual ~IMonitorObserver() = default;
  // The hosts after start-up has read them and after each settings save.
  virtual void HostsChanged(const HostIdentities& hosts) { (void)hosts; }
  // One probe result of a host (row index 0 to kHostCount - 1): the round
  // trip in ms, or -1 when the probe failed.
  virtual void ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) {
    (void)host, (void)time, (void)roundTripMs;
  }
  virtual void ResetStarted(WallMs time) { (void)time; }
  // text: the outcome as watchdog.log has it ("Reset OK", "Unable to reset, ...").
  virtual void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
    (void)time, (void)outcome, (void)text;
  }
  // Shutdown has begun; nothing follows.
  virtual void Stopping(WallMs time) { (void)time; }
};

}  // namespace pingard
