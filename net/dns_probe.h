#pragma once

#include <cstdint>
#include <string>

namespace pingard {

// How one DNS probe ended.
enum class DnsProbeResult {
  Answered,  // an answer with RCODE NOERROR or NXDOMAIN: the server works
  Failed,    // an answer with another RCODE (SERVFAIL, REFUSED, ...)
  NoAnswer,  // nothing that answers the query came within the time-out
  Error,     // the query could not be sent (no such address, no resolver library)
};

// One DNS query over UDP to server (an IPv4 or IPv6 literal, port 53): for
// query as an A record, or for the root zone's NS records when query is
// empty or "."; recursion desired, a random id and source port. Only a
// datagram with the query's id and question counts as the answer; others
// are passed over while the time lasts. roundTripMs: from the send to the
// answer (whole ms) when Answered or Failed. Never throws; safe on any thread.
DnsProbeResult DnsQueryProbe(const std::string& server, const std::string& query, int32_t timeoutMs,
                             int32_t& roundTripMs);

}  // namespace pingard
