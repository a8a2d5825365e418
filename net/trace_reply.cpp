#include "net/trace_reply.h"

#include "net/echo_message.h"

namespace pingard {
namespace {

constexpr uint8_t kEchoReplyType = 0;
constexpr uint8_t kUnreachableType = 3;
constexpr uint8_t kEchoRequestType = 8;
constexpr uint8_t kTimeExceededType = 11;
constexpr uint8_t kProtocolIcmp = 1;
constexpr size_t kMinimumIPv4Header = 20;
// An ICMP error message: type, code, checksum, 4 unused bytes, then the
// offending datagram's IP header and at least 8 bytes of its payload.
constexpr size_t kErrorHeader = 8;
constexpr size_t kQuotedPayload = 8;

uint8_t Byte(std::string_view bytes, size_t offset) {
  return static_cast<uint8_t>(bytes[offset]);
}

uint32_t LoadAddress(std::string_view bytes, size_t offset) {
  return static_cast<uint32_t>(Byte(bytes, offset)) << 24 |
         static_cast<uint32_t>(Byte(bytes, offset + 1)) << 16 |
         static_cast<uint32_t>(Byte(bytes, offset + 2)) << 8 | Byte(bytes, offset + 3);
}

// The length of the IPv4 header the bytes begin with; 0 when they do not
// begin with one that fits inside them.
size_t IPv4HeaderLength(std::string_view bytes) {
  if (bytes.empty() || (Byte(bytes, 0) >> 4) != 4) return 0;
  const size_t length = static_cast<size_t>(Byte(bytes, 0) & 0x0F) * 4;
  return length >= kMinimumIPv4Header && length <= bytes.size() ? length : 0;
}

bool CarriesProbe(std::string_view echo, const TraceProbe& probe, bool checkIdentifier) {
  return echo.size() >= kQuotedPayload &&
         (!checkIdentifier ||
          LoadLittleEndian16(echo, kEchoIdentifierOffset) == probe.Identifier) &&
         LoadLittleEndian16(echo, kEchoSequenceOffset) == probe.Sequence;
}

}  // namespace

std::string DottedQuad(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool ParseDottedQuad(const std::string& text, uint32_t& address) {
  uint32_t value = 0;
  size_t at = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    const size_t start = at;
    uint32_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
      number = number * 10 + static_cast<uint32_t>(text[at] - '0');
      ++at;
    }
    // inet_pton takes no empty field, no leading zero and nothing above 255.
    const size_t digits = at - start;
    if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) return false;
    value = value << 8 | number;
  }
  if (at != text.size()) return false;
  address = value;
  return true;
}

TraceReply ClassifyRawTraceDatagram(std::string_view datagram, const TraceProbe& probe) {
  TraceReply reply;
  const size_t header = IPv4HeaderLength(datagram);
  if (header == 0 || Byte(datagram, 9) != kProtocolIcmp) return reply;
  const uint32_t from = LoadAddress(datagram, 12);
  const std::string_view icmp = datagram.substr(header);
  if (icmp.empty()) return reply;
  const uint8_t type = Byte(icmp, 0);

  if (type == kEchoReplyType) {
    if (from == probe.Target && CarriesProbe(icmp, probe, true)) {
      reply.Kind = TraceReplyKind::EchoReply;
      reply.From = from;
    }
    return reply;
  }
  if (type != kTimeExceededType && type != kUnreachableType) return reply;
  if (icmp.size() < kErrorHeader) return reply;
  const std::string_view quoted = icmp.substr(kErrorHeader);
  const size_t quotedHeader = IPv4HeaderLength(quoted);
  if (quotedHeader == 0 || Byte(quoted, 9) != kProtocolIcmp ||
      LoadAddress(quoted, 16) != probe.Target) {
    return reply;
  }
  const std::string_view request = quoted.substr(quotedHeader);
  if (request.size() < kQuotedPayload || Byte(request, 0) != kEchoRequestType ||
      !CarriesProbe(request, probe, true)) {
    return reply;
  }
  reply.Kind =
      type == kTimeExceededType ? TraceReplyKind::TimeExceeded : TraceReplyKind::Unreachable;
  reply.From = from;
  return reply;
}

TraceReply ClassifyDatagramTraceReply(std::string_view message, uint32_t from,
                                      const TraceProbe& probe) {
  TraceReply reply;
  if (message.empty() || Byte(message, 0) != kEchoReplyType || from != probe.Target ||
      !CarriesProbe(message, probe, false)) {
    return reply;
  }
  reply.Kind = TraceReplyKind::EchoReply;
  reply.From = from;
  return reply;
}

bool QuotesTraceProbe(std::string_view request, const TraceProbe& probe) {
  return !request.empty() && Byte(request, 0) == kEchoRequestType &&
         CarriesProbe(request, probe, false);
}

}  // namespace pingard
