// The probes of a path trace on Windows: the system's ICMP helper, which
// sends with the TTL of the request's options and reports the router where
// it ran out. It needs no privilege.
#include <cerrno>

#include "net/echo_helper.h"
#include "net/echo_message.h"
#include "net/hop_probe.h"
#include "net/ticks.h"

namespace pingard {
namespace {

constexpr int32_t kPayloadSize = 32;

class HelperHopProbe : public HopProbe {
 public:
  explicit HelperHopProbe(uint32_t target) : target_(target) {}

  bool Open() { return helper_.Open(); }

  TraceCarrier Carrier() const override { return TraceCarrier::EchoHelper; }

  // One call waits for its hop: the stop check is asked only before it (by
  // TracePath), so a stop waits for at most one hop.
  HopAnswer Probe(int32_t ttl, int32_t waitMs, const std::function<bool()>& /*stop*/) override {
    // The helper writes the echo header itself; the data is what a socket's
    // request would carry after it.
    const std::string payload =
        BuildEchoRequest(8, 0, static_cast<uint16_t>(ttl), CurrentTick(), kPayloadSize)
            .substr(kEchoStampOffset);
    const EchoHelper::HopReply reply =
        helper_.EchoWithTtl(target_, static_cast<uint8_t>(ttl), payload, waitMs);
    HopAnswer answer;
    answer.From = reply.From;
    switch (reply.Status) {
      case EchoHelper::HopStatus::NoAnswer:
        answer.Kind = HopAnswerKind::Nothing;
        break;
      case EchoHelper::HopStatus::EchoReply:
        answer.Kind = HopAnswerKind::EchoReply;
        break;
      case EchoHelper::HopStatus::TtlExpired:
        answer.Kind = HopAnswerKind::TimeExceeded;
        break;
      case EchoHelper::HopStatus::Unreachable:
        answer.Kind = HopAnswerKind::Unreachable;
        break;
    }
    return answer;
  }

 private:
  uint32_t target_;
  EchoHelper helper_;
};

}  // namespace

std::unique_ptr<HopProbe> OpenHopProbe(uint32_t target, int32_t& errorCode) {
  errorCode = 0;
  auto probe = std::make_unique<HelperHopProbe>(target);
  if (!probe->Open()) {
    // The system offers no helper (or refuses it) and says no more.
    errorCode = ENOSYS;
    return nullptr;
  }
  return probe;
}

}  // namespace pingard
