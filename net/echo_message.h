// ICMP echo messages as bytes: building a request and deciding whether a
// received datagram answers it. Pure functions, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pingard {

// Echo header offsets; multi-byte fields are written least significant byte first.
inline constexpr size_t kEchoTypeOffset = 0;
inline constexpr size_t kEchoChecksumOffset = 2;
inline constexpr size_t kEchoIdentifierOffset = 4;
inline constexpr size_t kEchoSequenceOffset = 6;
inline constexpr size_t kEchoStampOffset = 8;
inline constexpr size_t kEchoHeaderSize = 12;
inline constexpr uint8_t kEchoFiller = 0x55;

// RFC 1071 over the bytes, on 16-bit words taken least significant byte
// first; stored at offset 2 the same way it reads as the standard checksum.
uint16_t InternetChecksum(const std::string& bytes);

// The request: type, code 0, checksum 0, identifier, sequence, stamp, then
// payloadSize bytes of 0x55. A negative payload size counts as 0.
std::string BuildEchoRequest(uint8_t type, uint16_t identifier, uint16_t sequence, uint32_t stamp,
                             int32_t payloadSize);

void StoreLittleEndian16(std::string& bytes, size_t offset, uint16_t value);
void StoreLittleEndian32(std::string& bytes, size_t offset, uint32_t value);
uint16_t LoadLittleEndian16(std::string_view bytes, size_t offset);
uint32_t LoadLittleEndian32(std::string_view bytes, size_t offset);

// Where the echo header starts in a received datagram.
enum class ReplyLayout {
  IPv4Header,  // raw IPv4: the datagram begins with the IPv4 header
  IcmpFirst,   // raw ICMPv6 and every datagram socket: it begins at the type byte
};

struct EchoExpectation {
  ReplyLayout Layout = ReplyLayout::IPv4Header;
  uint8_t RequestType = 8;
  uint8_t ReplyType = 0;
  uint16_t Identifier = 0;
  // A reply to an earlier request is told apart by its sequence number:
  // datagram sockets keep one identifier for the socket's life, and a raw
  // socket's drawn identifiers repeat. The prober always sets it.
  bool CheckSequence = false;
  uint16_t Sequence = 0;
};

enum class ReplyVerdict {
  KeepWaiting,   // not ours: another identifier, an echo request, too short
  EchoReply,     // the reply we wait for; Stamp holds the echoed time stamp
  OtherMessage,  // another message kind carrying our identifier: the probe fails
};

struct ReplyClassification {
  ReplyVerdict Verdict = ReplyVerdict::KeepWaiting;
  uint32_t Stamp = 0;
};

// Never reads outside datagram, whatever its length or header length field.
ReplyClassification ClassifyEchoDatagram(std::string_view datagram,
                                         const EchoExpectation& expectation);

}  // namespace pingard
