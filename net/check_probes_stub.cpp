// Placeholders until the checks' probes are built.
#include "net/tcp_probe.h"

namespace pingard {

bool TcpConnectProbe(const std::string&, int32_t, int32_t, int32_t& roundTripMs) {
  roundTripMs = 0;
  return false;
}

}  // namespace pingard
