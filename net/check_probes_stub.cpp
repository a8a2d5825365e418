// Placeholders until the checks' probes are built.
#include "net/dns_probe.h"
#include "net/tcp_probe.h"

namespace pingard {

bool TcpConnectProbe(const std::string&, int32_t, int32_t, int32_t& roundTripMs) {
  roundTripMs = 0;
  return false;
}

DnsProbeResult DnsQueryProbe(const std::string&, const std::string&, int32_t,
                             int32_t& roundTripMs) {
  roundTripMs = 0;
  return DnsProbeResult::Error;
}

}  // namespace pingard
