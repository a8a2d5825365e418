#include "net/echo_message.h"

namespace pingard {

uint16_t InternetChecksum(const std::string& bytes) {
  uint32_t sum = 0;
  const size_t whole = bytes.size() & ~static_cast<size_t>(1);
  for (size_t i = 0; i < whole; i += 2) {
    sum += static_cast<uint8_t>(bytes[i]) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8);
    // Fold as we go: a message of up to 64 KiB cannot overflow, but a
    // caller's longer string must not either.
    if (sum & 0x80000000u) sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (bytes.size() & 1) sum += static_cast<uint8_t>(bytes.back());
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

void StoreLittleEndian16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void StoreLittleEndian32(std::string& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint16_t LoadLittleEndian16(std::string_view bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

uint32_t LoadLittleEndian32(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

std::string BuildEchoRequest(uint8_t type, uint16_t identifier, uint16_t sequence, uint32_t stamp,
                             int32_t payloadSize) {
  const size_t payload = payloadSize > 0 ? static_cast<size_t>(payloadSize) : 0;
  std::string message(kEchoHeaderSize + payload, static_cast<char>(kEchoFiller));
  message[kEchoTypeOffset] = static_cast<char>(type);
  message[1] = 0;  // code
  StoreLittleEndian16(message, kEchoChecksumOffset, 0);
  StoreLittleEndian16(message, kEchoIdentifierOffset, identifier);
  StoreLittleEndian16(message, kEchoSequenceOffset, sequence);
  StoreLittleEndian32(message, kEchoStampOffset, stamp);
  return message;
}

ReplyClassification ClassifyEchoDatagram(std::string_view datagram,
                                         const EchoExpectation& expectation) {
  ReplyClassification outcome;
  size_t header = 0;
  if (expectation.Layout == ReplyLayout::IPv4Header) {
    if (datagram.empty()) return outcome;
    // The header length is in 32-bit words; anything below the 20-byte
    // minimum is not an IPv4 header.
    header = static_cast<size_t>(static_cast<uint8_t>(datagram[0]) & 0x0F) * 4;
    if (header < 20) return outcome;
  }
  if (datagram.size() < header + kEchoHeaderSize) return outcome;  // as if not ours
  const std::string_view echo = datagram.substr(header);

  const uint8_t type = static_cast<uint8_t>(echo[kEchoTypeOffset]);
  if (type == expectation.RequestType) return outcome;  // a request, perhaps our own
  if (LoadLittleEndian16(echo, kEchoIdentifierOffset) != expectation.Identifier) return outcome;
  if (type != expectation.ReplyType) {
    outcome.Verdict = ReplyVerdict::OtherMessage;
    return outcome;
  }
  if (expectation.CheckSequence &&
      LoadLittleEndian16(echo, kEchoSequenceOffset) != expectation.Sequence) {
    return outcome;
  }
  outcome.Verdict = ReplyVerdict::EchoReply;
  outcome.Stamp = LoadLittleEndian32(echo, kEchoStampOffset);
  return outcome;
}

}  // namespace pingard
