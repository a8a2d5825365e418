#include "core/monitor_events.h"

namespace pingard {

const char* ResetOutcomeLabel(ResetOutcome outcome) {
  switch (outcome) {
    case ResetOutcome::Ok:
      return "ok";
    case ResetOutcome::ConnectFailed:
      return "connect_failed";
    case ResetOutcome::StepFailed:
      return "step_failed";
    case ResetOutcome::MethodFailed:
      return "method_failed";
    case ResetOutcome::Cancelled:
      return "cancelled";
  }
  return "ok";
}

const char* RecoveryVerdictLabel(RecoveryVerdict verdict) {
  return verdict == RecoveryVerdict::Helped ? "helped" : "not_helped";
}

}  // namespace pingard
