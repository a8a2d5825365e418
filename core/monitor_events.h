#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/defaults.h"
#include "core/host_check.h"

namespace pingard {

// A moment on the wall clock: milliseconds since 1970-01-01 00:00 UTC.
using WallMs = int64_t;

// How a reset session ended. Cancelled: the user ended it ("Unable to
// reset, cancelled").
enum class ResetOutcome { Ok, ConnectFailed, StepFailed, MethodFailed, Cancelled };

// The outcome's label in machine-readable outputs: "ok", "connect_failed",
// "step_failed", "method_failed", "cancelled".
const char* ResetOutcomeLabel(ResetOutcome outcome);

// Where the trace the reset rule runs before a session found the link broken.
struct BreakLocation {
  enum class Place {
    Unknown,       // no hop answered, or the device is not on the path
    AtDevice,      // the device answered, nothing beyond it did
    BeyondDevice,  // a hop past the device answered: restarting it will not help
  };
  Place Where = Place::Unknown;
  std::string LastHop;     // the address of the last hop that answered; empty: none did
  int32_t LastHopTtl = 0;  // its distance (1: the first hop); 0: none answered
};

// The session about to start: which step of the ladder, and whose idea it was.
struct ResetPlan {
  int32_t Step = 1;     // 1 to kMaxResetSteps ([ResetHost], [ResetStep2], [ResetStep3])
  bool ByUser = false;  // "restart now"
};

// Whether a "Reset OK" helped: the link was back within [ResetGuard]
// VerifySeconds of the session's end.
enum class RecoveryVerdict { Helped, NotHelped };

// "helped", "not_helped".
const char* RecoveryVerdictLabel(RecoveryVerdict verdict);

struct ResetJudgement {
  RecoveryVerdict Verdict = RecoveryVerdict::NotHelped;
  int32_t Step = 1;        // the step whose session is judged
  int64_t RecoveryMs = 0;  // Helped: from the session's end to the link's return
};

// The link's quality over the last [Degraded] Window probes of each host: it
// is degraded while every reset-enabled host is degraded (loss or median
// round trip at their limits) or down, and not all of them are down.
struct DegradedState {
  bool Degraded = false;
  // Degraded: when it began; at its end (Degraded false): when the stretch
  // that ended began.
  WallMs Since = 0;
  // Over the windows of the reset-enabled hosts together, rounded.
  int32_t LossPercent = 0;
  // The median round trip of their answered probes in the windows; -1: none answered.
  int32_t MedianMs = -1;
  std::vector<int32_t> Hosts;  // the reset-enabled rows that are degraded (not down)
};

// A host row as the extras beside the window know it.
struct HostIdentity {
  std::string Address;  // the address its probes use
  std::string DisplayName;
  bool ResetEnabled = false;
  HostCheck Check = HostCheck::Icmp;  // how its probes are made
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
  // The reset rule traced the path before a session (whether one then starts or not).
  virtual void BreakLocated(WallMs time, const BreakLocation& where) { (void)time, (void)where; }
  // A session is about to start (ResetStarted follows once it runs).
  virtual void ResetPlanned(WallMs time, const ResetPlan& plan) { (void)time, (void)plan; }
  virtual void ResetStarted(WallMs time) { (void)time; }
  // text: the outcome as watchdog.log has it ("Reset OK", "Unable to reset, ...").
  virtual void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
    (void)time, (void)outcome, (void)text;
  }
  // A "Reset OK" was judged: at the link's return, or when VerifySeconds ran
  // out (or another session started) without it.
  virtual void ResetJudged(WallMs time, const ResetJudgement& judgement) {
    (void)time, (void)judgement;
  }
  // The link became degraded, or a degraded stretch ended (state.Degraded
  // false: it is well again, or down).
  virtual void DegradedChanged(WallMs time, const DegradedState& state) { (void)time, (void)state; }
  // Shutdown has begun; nothing follows.
  virtual void Stopping(WallMs time) { (void)time; }
};

}  // namespace pingard
