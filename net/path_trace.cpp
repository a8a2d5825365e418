// TracePath: the TTLs one after another, within the trace's budget.
#include "net/path_trace.h"

#include <algorithm>

#include "net/hop_probe.h"
#include "net/ticks.h"
#include "net/trace_reply.h"

namespace pingard {

TraceResult TracePath(const std::string& target, const TraceOptions& options) {
  TraceResult result;
  const uint32_t started = CurrentTick();
  uint32_t address = 0;
  if (!ParseDottedQuad(target, address)) return result;
  std::unique_ptr<HopProbe> probe = OpenHopProbe(address, result.ErrorCode);
  if (!probe) return result;
  result.Carrier = probe->Carrier();

  const auto stopped = [&options] { return options.Stop && options.Stop(); };
  const TraceLimits& limits = options.Limits;
  const uint32_t budget = limits.BudgetMs > 0 ? static_cast<uint32_t>(limits.BudgetMs) : 0;
  const uint32_t hopWait = limits.HopWaitMs > 0 ? static_cast<uint32_t>(limits.HopWaitMs) : 0;
  result.End = TraceEnd::HopsExhausted;
  for (int32_t ttl = 1; ttl <= limits.MaxHops; ++ttl) {
    if (stopped()) {
      result.End = TraceEnd::Stopped;
      break;
    }
    const uint32_t spent = ElapsedTicks(started, CurrentTick());
    if (spent >= budget) {
      result.End = TraceEnd::BudgetSpent;
      break;
    }
    const uint32_t waitMs = std::min(budget - spent, hopWait);
    const HopAnswer answer = probe->Probe(ttl, static_cast<int32_t>(waitMs), options.Stop);
    if (answer.Kind == HopAnswerKind::Stopped) {
      result.End = TraceEnd::Stopped;
      break;
    }
    if (answer.Kind == HopAnswerKind::SendFailed) {
      // No route, or the socket went bad: no later probe would fare better.
      result.ErrorCode = answer.ErrorCode;
      result.End = TraceEnd::NoProbe;
      break;
    }
    const bool answered = answer.Kind != HopAnswerKind::Nothing;
    result.Hops.push_back(answered ? DottedQuad(answer.From) : std::string());
    if (options.HopDone) options.HopDone(ttl, result.Hops.back());
    if (answer.Kind == HopAnswerKind::EchoReply) {
      result.ReachedTarget = true;
      result.End = TraceEnd::ReachedTarget;
      break;
    }
    if (answer.Kind == HopAnswerKind::Unreachable) {
      result.End = TraceEnd::Unreachable;
      break;
    }
  }
  return result;
}

}  // namespace pingard
