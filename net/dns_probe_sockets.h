// The DNS probe over the socket layer, with the query built and its answer
// matched by net/dns_message.h: what DnsQueryProbe is where c-ares is not
// at hand (the Windows build). Built everywhere so that its tests run beside
// the c-ares one's on Linux too.
#pragma once

#include <cstdint>
#include <string>

#include "net/dns_probe.h"

namespace pingard {

// Behaves as DnsQueryProbe (net/dns_probe.h) says.
DnsProbeResult DnsQueryProbeOverSockets(const std::string& server, const std::string& query,
                                        int32_t timeoutMs, int32_t& roundTripMs);

}  // namespace pingard
