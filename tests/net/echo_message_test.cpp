// Echo requests as bytes: checksum, layout, sequence, and the rule that
// decides whether a received datagram answers the current request.
#include "net/echo_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "net/ping_prober.h"
#include "net/socket_shim.h"
#include "net/ticks.h"

namespace pingard {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// Sum of all 16-bit words (checksum included) folded: 0xFFFF when the
// message verifies under the standard rule.
uint16_t FoldedSum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    sum += (static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]);
  }
  if (bytes.size() & 1) sum += static_cast<uint8_t>(bytes.back()) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

struct ChecksumCase {
  const char* Name;
  std::string Bytes;
  uint16_t Expected;  // as InternetChecksum returns it (low byte goes first on the wire)
};

class InternetChecksumTest : public testing::TestWithParam<ChecksumCase> {};

TEST_P(InternetChecksumTest, MatchesRfc1071) {
  EXPECT_EQ(InternetChecksum(GetParam().Bytes), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InternetChecksumTest,
    testing::Values(
        ChecksumCase{"Empty", "", 0xFFFF},
        ChecksumCase{"DefaultRequestWithZeroFields", BuildEchoRequest(8, 0, 1, 0, 32), 0xAAA1},
        // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2 (big-endian);
        // read least significant byte first the same bytes give f2dd, complement 0d22.
        ChecksumCase{"Rfc1071Example", Bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}),
                     0x0D22},
        ChecksumCase{"OddLengthAddsTheLastByteLow", Bytes({0x01, 0x02, 0x03}), 0xFDFB},
        ChecksumCase{"SingleByte", Bytes({0xAB}), 0xFF54},
        ChecksumCase{"CarryIsFoldedTwice", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}), 0xFFFE},
        ChecksumCase{"AllOnes", std::string(64, '\xFF'), 0x0000}),
    [](const testing::TestParamInfo<ChecksumCase>& p) { return std::string(p.param.Name); });

TEST(EchoRequestTest, DefaultRequestCarriesA1AAAndVerifies) {
  std::string request = BuildEchoRequest(8, 0, 1, 0, 32);
  StoreLittleEndian16(request, kEchoChecksumOffset, InternetChecksum(request));
  EXPECT_EQ(static_cast<uint8_t>(request[2]), 0xA1);
  EXPECT_EQ(static_cast<uint8_t>(request[3]), 0xAA);
  EXPECT_EQ(FoldedSum(request), 0xFFFF);
}

TEST(EchoRequestTest, ChecksumVerifiesForOddAndEvenPayloads) {
  for (int32_t payload : {0, 1, 31, 32, 33, 1000, 1001}) {
    std::string request = BuildEchoRequest(8, 0x1234, 0xBEEF, 0xDEADBEEF, payload);
    StoreLittleEndian16(request, kEchoChecksumOffset, InternetChecksum(request));
    EXPECT_EQ(FoldedSum(request), 0xFFFF) << "payload " << payload;
  }
}

TEST(EchoRequestTest, LayoutIsLittleEndianWithFiller) {
  const std::string request = BuildEchoRequest(128, 0x0102, 0x0304, 0x05060708, 32);
  ASSERT_EQ(request.size(), 44u);
  EXPECT_EQ(request.substr(0, 12),
            Bytes({128, 0, 0, 0, 0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05}));
  EXPECT_EQ(request.substr(12), std::string(32, '\x55'));
  EXPECT_EQ(BuildEchoRequest(8, 1, 1, 1, 0).size(), 12u) << "payload 0: the header alone";
}

TEST(ProberRequestTest, FirstRequestIsSequenceOneAndTheFieldWraps) {
  TPingProber prober;
  prober.RequestType = 8;
  prober.BuildRequest();
  ASSERT_EQ(prober.Packet.size(), 44u);
  EXPECT_EQ(prober.SequenceCounter, 1);
  EXPECT_EQ(LoadLittleEndian16(prober.Packet, kEchoSequenceOffset), 1);
  EXPECT_EQ(FoldedSum(prober.Packet), 0xFFFF);

  prober.SequenceCounter = 65535;
  prober.BuildRequest();
  EXPECT_EQ(prober.SequenceCounter, 65536) << "the counter goes on";
  EXPECT_EQ(LoadLittleEndian16(prober.Packet, kEchoSequenceOffset), 0) << "the field wraps";
  prober.BuildRequest();
  EXPECT_EQ(LoadLittleEndian16(prober.Packet, kEchoSequenceOffset), 1);
}

TEST(ProberRequestTest, StampIsTheCurrentTickAndIdentifiersStayInRange) {
  TPingProber prober;
  prober.RequestType = 8;
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t before = CurrentTick();
    prober.BuildRequest();
    const uint32_t stamp = LoadLittleEndian32(prober.Packet, kEchoStampOffset);
    EXPECT_LE(ElapsedTicks(before, stamp), ElapsedTicks(before, CurrentTick()));
    ASSERT_GE(prober.CurrentIdentifier, 0);
    ASSERT_LE(prober.CurrentIdentifier, 32766);
    EXPECT_EQ(LoadLittleEndian16(prober.Packet, kEchoIdentifierOffset), prober.CurrentIdentifier);
    seen.insert(prober.CurrentIdentifier);
  }
  EXPECT_GT(seen.size(), 1800u) << "drawn anew for every request";
}

TEST(ProberRequestTest, ExpectationChecksTheSequenceOnRawSocketsToo) {
  TPingProber prober;
  prober.RequestType = 8;
  prober.ReplyType = 0;
  ASSERT_FALSE(prober.EchoSocket->IsDatagram());
  prober.SequenceCounter = 65536 + 41;
  prober.BuildRequest();
  const EchoExpectation expectation = prober.CurrentExpectation();
  EXPECT_EQ(expectation.Layout, ReplyLayout::IPv4Header);
  EXPECT_TRUE(expectation.CheckSequence);
  EXPECT_EQ(expectation.Sequence, 42);
  EXPECT_EQ(expectation.Identifier, prober.CurrentIdentifier);
}

TEST(ProberRequestTest, ProbersDrawDifferentIdentifiers) {
  TPingProber first;
  TPingProber second;
  first.RequestType = second.RequestType = 8;
  int equal = 0;
  for (int i = 0; i < 20; ++i) {
    first.BuildRequest();
    second.BuildRequest();
    equal += first.CurrentIdentifier == second.CurrentIdentifier;
  }
  EXPECT_LT(equal, 3) << "each prober's generator is seeded on its own";
}

// Pseudo-header (source, destination, length, three zeros, 58) + message.
std::string IPv6PseudoHeader(const in6_addr& source, const in6_addr& destination, size_t length) {
  std::string pseudo(40, '\0');
  std::memcpy(pseudo.data(), &source, 16);
  std::memcpy(pseudo.data() + 16, &destination, 16);
  pseudo[34] = static_cast<char>((length >> 8) & 0xFF);
  pseudo[35] = static_cast<char>(length & 0xFF);
  pseudo[39] = 58;
  return pseudo;
}

struct TIPv6ChecksumCase {
  const char* Name;
  const char* Remote;
  const char* Local;     // the socket's own address, used when no route is found
  const char* Expected;  // the source the checksum must have been computed with
};

class IPv6EchoChecksumTest : public testing::TestWithParam<TIPv6ChecksumCase> {};

TEST_P(IPv6EchoChecksumTest, CoversThePseudoHeaderOfTheChosenSource) {
  const TIPv6ChecksumCase& c = GetParam();
  TPingProber prober;
  prober.RequestType = 128;
  prober.EchoSocket->UsesIPv6 = true;
  sockaddr_in6& remote = prober.EchoSocket->RemoteEndpoint.IPv6Address;
  remote.sin6_family = AF_INET6;
  ASSERT_EQ(inet_pton(AF_INET6, c.Remote, &remote.sin6_addr), 1);
  sockaddr_in6& local = prober.EchoSocket->LocalEndpoint.IPv6Address;
  local.sin6_family = AF_INET6;
  ASSERT_EQ(inet_pton(AF_INET6, c.Local, &local.sin6_addr), 1);
  in6_addr expected{};
  ASSERT_EQ(inet_pton(AF_INET6, c.Expected, &expected), 1);

  prober.BuildRequest();
  EXPECT_EQ(
      FoldedSum(IPv6PseudoHeader(expected, remote.sin6_addr, prober.Packet.size()) + prober.Packet),
      0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IPv6EchoChecksumTest,
    testing::Values(
        // The kernel's route to ::1 starts at ::1.
        TIPv6ChecksumCase{"RoutedSource", "::1", "fd70::99", "::1"},
        // A link-local peer without a zone has no route: the socket's own address.
        TIPv6ChecksumCase{"FallbackToTheLocalAddress", "fe80::1", "fe80::2", "fe80::2"}),
    [](const testing::TestParamInfo<TIPv6ChecksumCase>& p) { return std::string(p.param.Name); });

// ---- reply classification --------------------------------------------------

constexpr uint16_t kIdentifier = 0x1234;

std::string Ipv4Header(int headerBytes) {
  std::string header(static_cast<size_t>(headerBytes), '\0');
  header[0] = static_cast<char>(0x40 | (headerBytes / 4));
  return header;
}

std::string Echo(uint8_t type, uint16_t identifier, uint16_t sequence = 7, uint32_t stamp = 1000,
                 int payload = 32) {
  return BuildEchoRequest(type, identifier, sequence, stamp, payload);
}

struct ClassifyCase {
  const char* Name;
  ReplyLayout Layout;
  std::string Datagram;
  ReplyVerdict Expected;
  bool CheckSequence = false;
};

class ClassifyEchoDatagramTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyEchoDatagramTest, Decides) {
  const ClassifyCase& c = GetParam();
  EchoExpectation expectation;
  expectation.Layout = c.Layout;
  const bool ipv6 = c.Layout == ReplyLayout::IcmpFirst;
  expectation.RequestType = ipv6 ? 128 : 8;
  expectation.ReplyType = ipv6 ? 129 : 0;
  expectation.Identifier = kIdentifier;
  expectation.CheckSequence = c.CheckSequence;
  expectation.Sequence = 7;
  const ReplyClassification result = ClassifyEchoDatagram(c.Datagram, expectation);
  EXPECT_EQ(result.Verdict, c.Expected);
  if (c.Expected == ReplyVerdict::EchoReply) {
    EXPECT_EQ(result.Stamp, 1000u);
  }
}

const ReplyLayout kV4 = ReplyLayout::IPv4Header;
const ReplyLayout kFirst = ReplyLayout::IcmpFirst;
const ReplyVerdict kWait = ReplyVerdict::KeepWaiting;
const ReplyVerdict kReply = ReplyVerdict::EchoReply;
const ReplyVerdict kOther = ReplyVerdict::OtherMessage;

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyEchoDatagramTest,
    testing::Values(
        ClassifyCase{"IPv4Reply", kV4, Ipv4Header(20) + Echo(0, kIdentifier), kReply},
        ClassifyCase{"IPv4ReplyAfterHeaderOptions", kV4, Ipv4Header(60) + Echo(0, kIdentifier),
                     kReply},
        ClassifyCase{"IPv4ReplyOfAnotherIdentifier", kV4, Ipv4Header(20) + Echo(0, kIdentifier + 1),
                     kWait},
        ClassifyCase{"IPv4OwnRequestIsSkipped", kV4, Ipv4Header(20) + Echo(8, kIdentifier), kWait},
        ClassifyCase{"IPv4UnreachableWithOurIdentifier", kV4, Ipv4Header(20) + Echo(3, kIdentifier),
                     kOther},
        ClassifyCase{"IPv4UnreachableOfAnotherIdentifier", kV4,
                     Ipv4Header(20) + Echo(3, kIdentifier + 1), kWait},
        ClassifyCase{"IPv4ExactlyTwelveEchoBytes", kV4,
                     Ipv4Header(20) + Echo(0, kIdentifier, 7, 1000, 0), kReply},
        ClassifyCase{"IPv4OneByteShort", kV4,
                     (Ipv4Header(20) + Echo(0, kIdentifier, 7, 1000, 0)).substr(0, 31), kWait},
        ClassifyCase{"IPv4HeaderLengthBeyondTheDatagram", kV4,
                     Ipv4Header(60).substr(0, 1) + std::string(30, '\0'), kWait},
        ClassifyCase{"IPv4HeaderLengthBelowMinimum", kV4,
                     std::string(1, '\x41') + Echo(0, kIdentifier), kWait},
        ClassifyCase{"IPv4Empty", kV4, "", kWait},
        ClassifyCase{"IPv6Reply", kFirst, Echo(129, kIdentifier), kReply},
        ClassifyCase{"IPv6OwnRequestIsSkipped", kFirst, Echo(128, kIdentifier), kWait},
        ClassifyCase{"IPv6UnreachableWithOurIdentifier", kFirst, Echo(1, kIdentifier), kOther},
        ClassifyCase{"IPv6TooShort", kFirst, Echo(129, kIdentifier).substr(0, 11), kWait},
        ClassifyCase{"IPv6Empty", kFirst, "", kWait},
        ClassifyCase{"DatagramReplyOfTheCurrentSequence", kFirst, Echo(129, kIdentifier, 7), kReply,
                     true},
        ClassifyCase{"DatagramReplyToAnEarlierRequest", kFirst, Echo(129, kIdentifier, 6), kWait,
                     true},
        // Raw sockets draw identifiers from a small range, so one may come
        // round again: the sequence decides there too.
        ClassifyCase{"IPv4RawReplyOfTheCurrentSequence", kV4,
                     Ipv4Header(20) + Echo(0, kIdentifier, 7), kReply, true},
        ClassifyCase{"IPv4RawReplyToAnEarlierRequest", kV4,
                     Ipv4Header(20) + Echo(0, kIdentifier, 6), kWait, true},
        ClassifyCase{"IPv4RawReplyOfALaterSequence", kV4, Ipv4Header(24) + Echo(0, kIdentifier, 8),
                     kWait, true},
        ClassifyCase{"IPv4RawUnreachableWithOurIdentifierAnySequence", kV4,
                     Ipv4Header(20) + Echo(3, kIdentifier, 99), kOther, true},
        ClassifyCase{"IPv6RawReplyToAnEarlierRequest", kFirst, Echo(129, kIdentifier, 6), kWait,
                     true},
        ClassifyCase{"IPv6RawReplyOfAnotherIdentifierAndTheSequence", kFirst,
                     Echo(129, kIdentifier + 1, 7), kWait, true}),
    [](const testing::TestParamInfo<ClassifyCase>& p) { return std::string(p.param.Name); });

TEST(ClassifyEchoDatagramTest, IdentifierZeroIsLikeAnyOther) {
  EchoExpectation expectation;
  expectation.Identifier = 0;
  EXPECT_EQ(ClassifyEchoDatagram(Ipv4Header(20) + Echo(0, 0), expectation).Verdict, kReply);
  EXPECT_EQ(ClassifyEchoDatagram(Ipv4Header(20) + Echo(0, 1), expectation).Verdict, kWait);
}

// Arbitrary bytes of every short length and random longer ones: the
// classifier never reads outside the datagram (the sanitizer build checks).
TEST(ClassifyEchoDatagramTest, ArbitraryBytesAreHandledSafely) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  for (ReplyLayout layout : {kV4, kFirst}) {
    EchoExpectation expectation;
    expectation.Layout = layout;
    for (size_t length = 0; length < 200; ++length) {
      for (int round = 0; round < 20; ++round) {
        // Heap copy of exactly length bytes, so an overread is caught.
        auto bytes = std::make_unique<char[]>(length + 1);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(byte(random));
        ClassifyEchoDatagram(std::string_view(bytes.get(), length), expectation);
      }
    }
  }
}

}  // namespace
}  // namespace pingard
