// Tick arithmetic and the address literal tests.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "net/net_socket.h"

namespace pingard {
namespace {

struct TElapsedCase {
  const char* Name;
  uint32_t Older;
  uint32_t Newer;
  uint32_t Expected;
};

class ElapsedTicksTest : public testing::TestWithParam<TElapsedCase> {};

TEST_P(ElapsedTicksTest, GivesTheWrapSafeDifference) {
  const TElapsedCase& c = GetParam();
  EXPECT_EQ(ElapsedTicks(c.Older, c.Newer), c.Expected);
}

constexpr uint32_t kWrap = 0xFFFFFFFFu;  // the last reading before the counter wraps

INSTANTIATE_TEST_SUITE_P(
    Table, ElapsedTicksTest,
    testing::Values(TElapsedCase{"EqualReadings", 12345, 12345, 0},
                    TElapsedCase{"ForwardStep", 100, 350, 250},
                    TElapsedCase{"WrapOf256Each", kWrap - 255, 256, 512},
                    TElapsedCase{"BackwardStepInLowerHalf", 512, 256, 256},
                    TElapsedCase{"BackwardStepInUpperHalf", 0x90000000u, 0x80000000u, 0x10000000u},
                    TElapsedCase{"WrapFromLastTick", kWrap, 0, 1},
                    TElapsedCase{"WrapAtHalfBoundary", 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
                    TElapsedCase{"ForwardAcrossHalf", 0x7FFFFFFFu, 0x80000000u, 1},
                    TElapsedCase{"ZeroToMax", 0, kWrap, kWrap},
                    TElapsedCase{"EqualAtMax", kWrap, kWrap, 0}),
    [](const testing::TestParamInfo<TElapsedCase>& p) { return std::string(p.param.Name); });

TEST(CurrentTickTest, FollowsTheMonotonicClockInMilliseconds) {
  timespec before{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const uint32_t tick = CurrentTick();
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &after);
  auto ms = [](const timespec& t) {
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000 +
                                 static_cast<uint64_t>(t.tv_nsec) / 1000000);
  };
  // Truncated to 32 bits exactly like the clock's own milliseconds.
  EXPECT_LE(ElapsedTicks(ms(before), tick), ElapsedTicks(ms(before), ms(after)));
  EXPECT_LE(ElapsedTicks(tick, ms(after)), ElapsedTicks(ms(before), ms(after)));
}

struct TLiteralCase {
  const char* Name;
  const char* Text;
  bool Expected;
};

std::string LiteralName(const testing::TestParamInfo<TLiteralCase>& p) {
  return p.param.Name;
}

class IPv4LiteralTest : public testing::TestWithParam<TLiteralCase> {};

TEST_P(IPv4LiteralTest, Classifies) {
  EXPECT_EQ(IsIPv4Literal(GetParam().Text), GetParam().Expected) << '"' << GetParam().Text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, IPv4LiteralTest,
    testing::Values(TLiteralCase{"DocumentationAddress", "203.0.113.1", true},
                    TLiteralCase{"SpacesAround", " 10.0.0.1 ", true},
                    TLiteralCase{"SpacesAroundFields", "10 . 0 .0. 1", true},
                    TLiteralCase{"LeadingZeros", "010.000.0000.001", true},
                    TLiteralCase{"AllOnes", "255.255.255.255", true},
                    TLiteralCase{"ThreeFields", "1.2.3", false},
                    TLiteralCase{"FiveFields", "1.2.3.4.5", false},
                    TLiteralCase{"FieldAbove255", "256.1.1.1", false},
                    TLiteralCase{"SignedField", "1.2.3.+4", false},
                    TLiteralCase{"Letters", "a.b.c.d", false},
                    TLiteralCase{"EmptyField", "1..3.4", false},
                    TLiteralCase{"SpaceOnlyField", "1. .3.4", false},
                    TLiteralCase{"HugeLeadingZeroRun", "0000000000000000000001.2.3.4", true},
                    TLiteralCase{"HugeValue", "99999999999999999999.2.3.4", false},
                    TLiteralCase{"Empty", "", false}, TLiteralCase{"HostName", "localhost", false}),
    LiteralName);

class IPv6LiteralTest : public testing::TestWithParam<TLiteralCase> {};

TEST_P(IPv6LiteralTest, Classifies) {
  EXPECT_EQ(IsIPv6Literal(GetParam().Text), GetParam().Expected) << '"' << GetParam().Text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, IPv6LiteralTest,
    testing::Values(TLiteralCase{"Loopback", "::1", true},
                    TLiteralCase{"LinkLocalWithZone", "fe80::1%4", true},
                    TLiteralCase{"FullForm", "2001:db8:0:0:0:0:0:1", true},
                    TLiteralCase{"UpperCaseHex", "FD00::ABCD", true},
                    TLiteralCase{"SpacesAroundFields", " fe80 :: 1 ", true},
                    TLiteralCase{"Unspecified", "::", false},
                    TLiteralCase{"TrailingCompression", "1::", false},
                    TLiteralCase{"MappedIPv4", "::ffff:1.2.3.4", false},
                    TLiteralCase{"TwoCompressions", "1::2::3", false},
                    TLiteralCase{"NineFields", "1:2:3:4:5:6:7:8:9", false},
                    TLiteralCase{"FieldAboveFFFF", "1::10000", false},
                    TLiteralCase{"NonHexZone", "fe80::1%eth0", false},
                    TLiteralCase{"ZoneAboveFFFF", "fe80::1%10000", false},
                    TLiteralCase{"BareHexWordIsAName", "cafe", false},
                    TLiteralCase{"ShortFormWithoutCompression", "1:2", false},
                    TLiteralCase{"SingleLeadingColon", ":1:2:3:4:5:6:7", false},
                    TLiteralCase{"Empty", "", false}, TLiteralCase{"IPv4", "127.0.0.1", false}),
    LiteralName);

}  // namespace
}  // namespace pingard
