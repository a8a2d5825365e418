// One probe of a path trace, sent with a given TTL on what this system
// offers (hop_probe_posix.cpp, hop_probe_win.cpp); TracePath drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "net/path_trace.h"

namespace pingard {

enum class HopAnswerKind {
  Nothing,       // no answer within the wait
  TimeExceeded,  // From: the router where the TTL ran out
  Unreachable,   // From: who reports the target unreachable
  EchoReply,     // From: the target
  Stopped,       // the stop check said so while waiting
  SendFailed,    // the request could not be sent; ErrorCode says why
};

struct HopAnswer {
  HopAnswerKind Kind = HopAnswerKind::Nothing;
  uint32_t From = 0;  // as in trace_reply.h
  int32_t ErrorCode = 0;
};

class HopProbe {
 public:
  virtual ~HopProbe() = default;
  virtual TraceCarrier Carrier() const = 0;
  // Sends the request with this TTL (its sequence number) and waits at most
  // waitMs for the answer to it; answers to earlier probes are passed over.
  virtual HopAnswer Probe(int32_t ttl, int32_t waitMs, const std::function<bool()>& stop) = 0;
};

// Opens what carries the probes to target (as in trace_reply.h); nullptr,
// with errorCode set, when the system refuses every way.
std::unique_ptr<HopProbe> OpenHopProbe(uint32_t target, int32_t& errorCode);

}  // namespace pingard
