// The two parts of a DNS message (RFC 1035, 4.1) a probe needs: the header
// and the question. A probe builds its query here, and a datagram that comes
// back is its answer only when it carries the query's id with the response
// bit set and repeats the query's question; nothing after the question is
// read, so a reply is never read beyond the length of the query it is
// matched against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pingard {

inline constexpr size_t kDnsHeaderSize = 12;
inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypeNs = 2;
inline constexpr uint16_t kDnsClassIn = 1;
inline constexpr uint8_t kDnsRcodeNoError = 0;
inline constexpr uint8_t kDnsRcodeServFail = 2;
inline constexpr uint8_t kDnsRcodeNxDomain = 3;
inline constexpr uint8_t kDnsRcodeRefused = 5;

// What a probe asks for query: the root zone's NS records when query is
// empty or ".", else query's A record. Name is the domain name without its
// trailing dot ("" for the root); false when query is not a domain name we
// send: an empty label ("a..b", ".a"), a label over 63 bytes, more than 255
// bytes on the wire, or a backslash (escapes are not taken).
bool DnsProbeQuestion(std::string_view query, std::string& name, uint16_t& type);

// A standard query with recursion desired and one question of class IN.
// False (message untouched) for a name DnsProbeQuestion refuses.
bool BuildDnsQuery(uint16_t id, std::string_view name, uint16_t type, std::string& message);

// Whether datagram answers query (a message BuildDnsQuery made): the same id,
// the response bit set, the same opcode, one question equal to the query's
// (names compared ignoring ASCII case, as DNS does). rcode is the answer's
// RCODE when it does.
struct DnsReplyMatch {
  bool Answers = false;
  uint8_t Rcode = 0;
};
DnsReplyMatch MatchDnsReply(std::string_view datagram, std::string_view query);

}  // namespace pingard
