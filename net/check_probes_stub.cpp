// Placeholder until the dns check's probe is built.
#include "net/dns_probe.h"

namespace pingard {

DnsProbeResult DnsQueryProbe(const std::string&, const std::string&, int32_t,
                             int32_t& roundTripMs) {
  roundTripMs = 0;
  return DnsProbeResult::Error;
}

}  // namespace pingard
