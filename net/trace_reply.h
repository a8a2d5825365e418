// The messages of a path trace as bytes: what a received datagram says about
// the probe a trace waits for. Pure functions, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pingard {

// IPv4 addresses here are the four bytes of the header read most
// significant first (198.18.0.1 is 0xC6120001).
std::string DottedQuad(uint32_t address);
// The address of a dotted quad as inet_pton reads one (four decimal fields,
// nothing else); false for any other text. Never looks a name up.
bool ParseDottedQuad(const std::string& text, uint32_t& address);

enum class TraceReplyKind {
  NotOurs,       // another program's, another probe's, too short, or no answer at all
  EchoReply,     // the target answered the probe
  TimeExceeded,  // a router on the way dropped the probe when its TTL ran out
  Unreachable,   // a router (or the target) reports the target unreachable
};

struct TraceReply {
  TraceReplyKind Kind = TraceReplyKind::NotOurs;
  uint32_t From = 0;  // who sent the message
};

// The probe a trace waits for: an echo request (type 8) to Target carrying
// Identifier and Sequence in the echo header's bytes 4-5 and 6-7, written
// least significant byte first as echo_message.h writes them.
struct TraceProbe {
  uint32_t Target = 0;
  uint16_t Identifier = 0;
  uint16_t Sequence = 0;
};

// A datagram of a raw IPv4 ICMP socket (it begins with the IP header). An
// echo reply is ours when it comes from the target with our identifier and
// sequence; a time-exceeded or destination-unreachable message when the
// request it quotes (IP header and the first 8 bytes of the echo header)
// is ours. Never reads outside datagram, whatever its length fields say.
TraceReply ClassifyRawTraceDatagram(std::string_view datagram, const TraceProbe& probe);

// A datagram of an unprivileged ICMP datagram socket (it begins at the type
// byte; the kernel owns the identifier and delivers only this socket's
// replies), received from the address from: an echo reply from the target
// with our sequence, or nothing of ours.
TraceReply ClassifyDatagramTraceReply(std::string_view message, uint32_t from,
                                      const TraceProbe& probe);

// The request an error queue hands back with an ICMP error (from the type
// byte on): true when it is an echo request with our sequence.
bool QuotesTraceProbe(std::string_view request, const TraceProbe& probe);

}  // namespace pingard
