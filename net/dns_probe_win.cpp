// DnsQueryProbe on Windows: the query over the socket layer, built and
// matched by net/dns_message.h.
//
// The system's resolver (DnsQuery_A with a server list in pExtra) was the
// other choice, and it does not fit: it waits by the system's own schedule
// of retries, several seconds whatever the host's Timeout says, with no way
// to bound it but to leave a thread behind; it asks its own cache and may
// turn to other servers; and it hands back its verdict on the RCODE, not
// whether the answer carried the query's id and question. c-ares is not
// part of the Windows build. Only the header and the question are read
// here, each offset checked against the query's own length.
#include "net/dns_probe.h"
#include "net/dns_probe_sockets.h"

namespace pingard {

DnsProbeResult DnsQueryProbe(const std::string& server, const std::string& query, int32_t timeoutMs,
                             int32_t& roundTripMs) {
  return DnsQueryProbeOverSockets(server, query, timeoutMs, roundTripMs);
}

}  // namespace pingard
