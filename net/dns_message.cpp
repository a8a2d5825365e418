// The DNS header and question: building a probe's query, matching a reply.
#include "net/dns_message.h"

namespace pingard {
namespace {

constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxWireName = 255;
constexpr uint8_t kResponseBit = 0x80;
constexpr uint8_t kRecursionDesiredBit = 0x01;

uint8_t Byte(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]);
}

uint8_t LowerAscii(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

void AppendBigEndian16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

// The name in wire form (length-prefixed labels, a zero byte at the end);
// false for a name that has none.
bool EncodeName(std::string_view name, std::string& wire) {
  wire.clear();
  if (!name.empty()) {
    size_t start = 0;
    while (true) {
      const size_t dot = name.find('.', start);
      const std::string_view label =
          name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (label.empty() || label.size() > kMaxLabel) return false;
      if (label.find('\\') != std::string_view::npos) return false;
      wire.push_back(static_cast<char>(label.size()));
      wire.append(label);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  wire.push_back('\0');
  return wire.size() <= kMaxWireName;
}

}  // namespace

bool DnsProbeQuestion(std::string_view query, std::string& name, uint16_t& type) {
  if (query.empty() || query == ".") {
    name.clear();
    type = kDnsTypeNs;
    return true;
  }
  std::string_view bare = query;
  if (bare.back() == '.') bare.remove_suffix(1);
  std::string wire;
  if (bare.empty() || !EncodeName(bare, wire)) return false;
  name.assign(bare);
  type = kDnsTypeA;
  return true;
}

bool BuildDnsQuery(uint16_t id, std::string_view name, uint16_t type, std::string& message) {
  std::string wire;
  if (!name.empty() && name.back() == '.') return false;
  if (!EncodeName(name, wire)) return false;
  message.clear();
  AppendBigEndian16(message, id);
  message.push_back(static_cast<char>(kRecursionDesiredBit));  // QR 0, opcode QUERY, RD
  message.push_back('\0');                                     // RA 0, Z 0, RCODE 0
  AppendBigEndian16(message, 1);                               // QDCOUNT
  AppendBigEndian16(message, 0);                               // ANCOUNT
  AppendBigEndian16(message, 0);                               // NSCOUNT
  AppendBigEndian16(message, 0);                               // ARCOUNT
  message += wire;
  AppendBigEndian16(message, type);
  AppendBigEndian16(message, kDnsClassIn);
  return true;
}

DnsReplyMatch MatchDnsReply(std::string_view datagram, std::string_view query) {
  DnsReplyMatch match;
  // The query is one BuildDnsQuery made: a header, one name, its type and
  // class. A reply shorter than it cannot repeat its question.
  if (query.size() < kDnsHeaderSize + 5 || datagram.size() < query.size()) return match;
  if (datagram[0] != query[0] || datagram[1] != query[1]) return match;  // id
  const uint8_t flags = Byte(datagram, 2);
  if ((flags & kResponseBit) == 0) return match;
  if ((flags & 0x78) != (Byte(query, 2) & 0x78)) return match;         // opcode
  if (Byte(datagram, 4) != 0 || Byte(datagram, 5) != 1) return match;  // QDCOUNT 1

  // The question: the query's length bytes exactly (a compression pointer
  // or another label layout differs there), label bytes ignoring case, then
  // type and class exactly.
  // Every offset is checked against the query's length, which the
  // datagram's is not below.
  size_t at = kDnsHeaderSize;
  while (true) {
    if (at >= query.size()) return match;
    const uint8_t length = Byte(query, at);
    if (Byte(datagram, at) != length) return match;
    ++at;
    if (length == 0) break;
    if (length > kMaxLabel || query.size() - at < length) return match;
    for (size_t end = at + length; at < end; ++at) {
      if (LowerAscii(Byte(datagram, at)) != LowerAscii(Byte(query, at))) return match;
    }
  }
  if (query.size() - at < 4) return match;
  for (size_t end = at + 4; at < end; ++at) {
    if (datagram[at] != query[at]) return match;
  }
  match.Answers = true;
  match.Rcode = Byte(datagram, 3) & 0x0F;
  return match;
}

}  // namespace pingard
