// The prober's reply matching on arbitrary datagrams and expectations: it
// never reads outside the datagram (AddressSanitizer watches an exact-size
// copy), and a verdict other than "keep waiting" is only given to a message
// that carries the expected identifier (and sequence, where checked) at the
// place the layout puts the echo header.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "net/echo_message.h"

using namespace pingard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  EchoExpectation expectation;
  expectation.Layout = input.ConsumeBool() ? ReplyLayout::IPv4Header : ReplyLayout::IcmpFirst;
  const bool ipv6 = input.ConsumeBool();
  expectation.RequestType = ipv6 ? 128 : 8;
  expectation.ReplyType = ipv6 ? 129 : 0;
  expectation.Identifier = input.ConsumeIntegral<uint16_t>();
  expectation.CheckSequence = input.ConsumeBool();
  expectation.Sequence = input.ConsumeIntegral<uint16_t>();
  const std::string rest = input.ConsumeRemainingBytesAsString();

  // An allocation of exactly the datagram's size, so any read past it is caught.
  std::unique_ptr<char[]> exact(new char[rest.size() == 0 ? 1 : rest.size()]);
  if (!rest.empty()) std::memcpy(exact.get(), rest.data(), rest.size());
  const std::string_view datagram(exact.get(), rest.size());

  const ReplyClassification verdict = ClassifyEchoDatagram(datagram, expectation);
  if (verdict.Verdict == ReplyVerdict::KeepWaiting) {
    FUZZ_CHECK(verdict.Stamp == 0);
    return 0;
  }

  size_t header = 0;
  if (expectation.Layout == ReplyLayout::IPv4Header) {
    header = static_cast<size_t>(static_cast<uint8_t>(rest[0]) & 0x0F) * 4;
    FUZZ_CHECK(header >= 20);
  }
  FUZZ_CHECK(rest.size() >= header + kEchoHeaderSize);
  const auto type = static_cast<uint8_t>(rest[header]);
  FUZZ_CHECK(type != expectation.RequestType);
  const uint16_t identifier = static_cast<uint16_t>(static_cast<uint8_t>(rest[header + 4]) |
                                                    (static_cast<uint8_t>(rest[header + 5]) << 8));
  FUZZ_CHECK(identifier == expectation.Identifier);
  if (verdict.Verdict == ReplyVerdict::EchoReply) {
    FUZZ_CHECK(type == expectation.ReplyType);
    if (expectation.CheckSequence) {
      const uint16_t sequence = static_cast<uint16_t>(
          static_cast<uint8_t>(rest[header + 6]) | (static_cast<uint8_t>(rest[header + 7]) << 8));
      FUZZ_CHECK(sequence == expectation.Sequence);
    }
    FUZZ_CHECK(verdict.Stamp == LoadLittleEndian32(rest, header + kEchoStampOffset));
  } else {
    FUZZ_CHECK(type != expectation.ReplyType);
  }
  return 0;
}
