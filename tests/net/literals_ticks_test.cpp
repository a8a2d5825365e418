// Tick arithmetic and the address literal tests.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "net/address_literals.h"
#include "net/ticks.h"

namespace pingard {
namespace {

// Checks tick differences, the clock readings, microsecond rounding and the classification of
// address text, mostly from tables. Each table row is a struct that INSTANTIATE_TEST_SUITE_P hands
// to a TEST_P body through GetParam. The row's Name becomes the last part of the generated test
// name, so names must be unique within a table and hold only letters, digits or underscores. The
// IPv4 and IPv6 tables share one row type and one naming function. The clock test has no table: it
// brackets two live readings between two calls of clock_gettime.
struct ElapsedCase {
  const char* Name;
  uint32_t Older;
  uint32_t Newer;
  uint32_t Expected;
};

class ElapsedTicksTest : public testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTicksTest, GivesTheWrapSafeDifference) {
  const ElapsedCase& c = GetParam();
  EXPECT_EQ(ElapsedTicks(c.Older, c.Newer), c.Expected);
}

constexpr uint32_t kWrap = 0xFFFFFFFFu;  // the last reading before the counter wraps

// Two readings in the same half of the 32-bit range give their plain distance in either direction:
// 512 then 256 yields 256, not a nearly full wrap. A lower-half reading after an upper-half one
// counts as a wrap. From kWrap - 255 (0xFFFFFF00) there are 256 ticks to 0 and 256 more to 256, so
// 512.
INSTANTIATE_TEST_SUITE_P(
    Table, ElapsedTicksTest,
    testing::Values(ElapsedCase{"EqualReadings", 12345, 12345, 0},
                    ElapsedCase{"ForwardStep", 100, 350, 250},
                    ElapsedCase{"WrapOf256Each", kWrap - 255, 256, 512},
                    ElapsedCase{"BackwardStepInLowerHalf", 512, 256, 256},
                    ElapsedCase{"BackwardStepInUpperHalf", 0x90000000u, 0x80000000u, 0x10000000u},
                    ElapsedCase{"WrapFromLastTick", kWrap, 0, 1},
                    ElapsedCase{"WrapAtHalfBoundary", 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
                    ElapsedCase{"ForwardAcrossHalf", 0x7FFFFFFFu, 0x80000000u, 1},
                    ElapsedCase{"ZeroToMax", 0, kWrap, kWrap},
                    ElapsedCase{"EqualAtMax", kWrap, kWrap, 0}),
    [](const testing::TestParamInfo<ElapsedCase>& p) { return std::string(p.param.Name); });

TEST(MonotonicClockTest, TickAndMicrosecondsFollowIt) {
  timespec before{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  // Both readings must stay between the two clock_gettime calls; the comparisons below rely on
  // that order.
  const uint32_t tick = CurrentTick();
  const uint64_t micros = CurrentMicroseconds();
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &after);
  // The sum is formed in 64 bits and cut to 32 only at the end: 4294968 seconds give 4294968000,
  // which becomes 704.
  auto ms = [](const timespec& t) {
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000 +
                                 static_cast<uint64_t>(t.tv_nsec) / 1000000);
  };
  auto us = [](const timespec& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
  };
  // Truncated to 32 bits exactly like the clock's own milliseconds.
  EXPECT_LE(ElapsedTicks(ms(before), tick), ElapsedTicks(ms(before), ms(after)));
  // Both comparisons are needed because a small backward step also comes out as a positive
  // distance. A tick past after breaks the first one, and a tick earlier than before breaks this
  // one.
  EXPECT_LE(ElapsedTicks(tick, ms(after)), ElapsedTicks(ms(before), ms(after)));
  // The 64-bit microseconds are compared directly, with no wrap to allow for.
  EXPECT_LE(us(before), micros);
  EXPECT_LE(micros, us(after));
}

struct RoundingCase {
  const char* Name;
  uint64_t Microseconds;
  uint64_t Expected;
};

class RoundToMillisecondsTest : public testing::TestWithParam<RoundingCase> {};

TEST_P(RoundToMillisecondsTest, GivesTheNearestWholeMillisecondHalvesToEven) {
  EXPECT_EQ(RoundToMilliseconds(GetParam().Microseconds), GetParam().Expected);
}

// An exact half goes to the even neighbour: 500 gives 0, 1500 gives 2, 2500 gives 2 and 3500 gives
// 4, while 2501 is past the half and gives 3. The Large row is a half above the odd 0xFFFFFFFF, so
// it rounds up to a result that no longer fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundToMillisecondsTest,
    testing::Values(RoundingCase{"Zero", 0, 0}, RoundingCase{"JustBelowHalf", 499, 0},
                    RoundingCase{"HalfToEvenZero", 500, 0}, RoundingCase{"JustAboveHalf", 501, 1},
                    RoundingCase{"Whole", 1000, 1}, RoundingCase{"HalfToEvenTwo", 1500, 2},
                    RoundingCase{"TwoAndAHalfToTwo", 2500, 2},
                    RoundingCase{"TwoAndAHalfAndABit", 2501, 3},
                    RoundingCase{"ThreeAndAHalfToFour", 3500, 4},
                    RoundingCase{"AlmostFive", 4999, 5},
                    RoundingCase{"Large", 0xFFFFFFFFull * 1000 + 500, 0xFFFFFFFFull + 1}),
    [](const testing::TestParamInfo<RoundingCase>& p) { return std::string(p.param.Name); });

struct LiteralCase {
  const char* Name;
  const char* Text;
  bool Expected;
};

std::string LiteralName(const testing::TestParamInfo<LiteralCase>& p) {
  return p.param.Name;
}

class IPv4LiteralTest : public testing::TestWithParam<LiteralCase> {};

TEST_P(IPv4LiteralTest, Classifies) {
  // The quotes in the failure message make surrounding spaces and the empty text visible.
  EXPECT_EQ(IsIPv4Literal(GetParam().Text), GetParam().Expected) << '"' << GetParam().Text << '"';
}

// Accepted text has exactly four decimal fields of value 0 to 255, with spaces allowed around
// each. The limit is on the value, not the digit count, so a long run of leading zeros passes
// while 256 and a 20-digit number fail. A sign or a field of spaces alone is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, IPv4LiteralTest,
    testing::Values(
        LiteralCase{"DocumentationAddress", "203.0.113.1", true},
        LiteralCase{"SpacesAround", " 10.0.0.1 ", true},
        LiteralCase{"SpacesAroundFields", "10 . 0 .0. 1", true},
        LiteralCase{"LeadingZeros", "010.000.0000.001", true},
        LiteralCase{"AllOnes", "255.255.255.255", true}, LiteralCase{"ThreeFields", "1.2.3", false},
        LiteralCase{"FiveFields", "1.2.3.4.5", false},
        LiteralCase{"FieldAbove255", "256.1.1.1", false},
        LiteralCase{"SignedField", "1.2.3.+4", false}, LiteralCase{"Letters", "a.b.c.d", false},
        LiteralCase{"EmptyField", "1..3.4", false}, LiteralCase{"SpaceOnlyField", "1. .3.4", false},
        LiteralCase{"HugeLeadingZeroRun", "0000000000000000000001.2.3.4", true},
        LiteralCase{"HugeValue", "99999999999999999999.2.3.4", false},
        LiteralCase{"Empty", "", false}, LiteralCase{"HostName", "localhost", false}),
    LiteralName);

class IPv6LiteralTest : public testing::TestWithParam<LiteralCase> {};

TEST_P(IPv6LiteralTest, Classifies) {
  EXPECT_EQ(IsIPv6Literal(GetParam().Text), GetParam().Expected) << '"' << GetParam().Text << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, IPv6LiteralTest,
                         testing::Values(LiteralCase{"Loopback", "::1", true},
                                         LiteralCase{"LinkLocalWithZone", "fe80::1%4", true},
                                         LiteralCase{"FullForm", "2001:db8:0:0:0:0:0:1", true},
                                         LiteralCase{"UpperCaseHex", "FD00::ABCD", true},
                                         LiteralCase{"SpacesAroundFields", " fe80 :: 1 ", true},
                                         LiteralCase{"Unspecified", "::", false},
                                         LiteralCase{"TrailingCompression", "1::", false},
                                         LiteralCase{"MappedIPv4", "::ffff:1.2.3.4", false},
                                         LiteralCase{"TwoCompressions", "1::2::3", false},
                                         LiteralCase{"NineFields", "1:2:3:4:5:6:7:8:9", false},
                                         LiteralCase{"FieldAboveFFFF", "1::10000", false},
                                         LiteralCase{"NonHexZone", "fe80::1%eth0", false},
                                         LiteralCase{"ZoneAboveFFFF", "fe80::1%10000", false},
                                         LiteralCase{"BareHexWordIsAName", "cafe", false},
                                         LiteralCase{"ShortFormWithoutCompression", "1:2", false},
                                         LiteralCase{"SingleLeadingColon", ":1:2:3:4:5:6:7", false},
                                         LiteralCase{"Empty", "", false},
                                         LiteralCase{"IPv4", "127.0.0.1", false}),
                         LiteralName);

}  // namespace
}  // namespace pingard
