#pragma once

#include <cstdint>
#include <string>

namespace pingard {

// One TCP connect to address (an IPv4 or IPv6 literal) and port, given up
// after timeoutMs: true when the connection was established, with the time
// the connect took in roundTripMs (whole ms). The connection is closed at
// once, without a byte sent. A refusal (RST), an unreachable network or a
// time-out is false. Never throws; safe on any thread.
bool TcpConnectProbe(const std::string& address, int32_t port, int32_t timeoutMs,
                     int32_t& roundTripMs);

}  // namespace pingard
