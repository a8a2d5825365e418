#include "ui/model/integer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace pingard {
namespace {

struct IntegerCase {
  const char* Name;
  std::string Text;
  std::optional<int32_t> Value;  // nullopt: rejected
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
  *os << c.Name;
}

class IntegerTextTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTextTest, AcceptsExactlyTheDialogForms) {
  const IntegerCase& c = GetParam();
  int32_t value = 12345;
  const bool ok = ParseIntegerText(c.Text, value);
  ASSERT_EQ(ok, c.Value.has_value()) << '"' << c.Text << '"';
  if (ok) {
    EXPECT_EQ(value, *c.Value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntegerTextTest,
    testing::Values(
        IntegerCase{"Plain", "1500", 1500}, IntegerCase{"LeadingBlank", " 1500", 1500},
        IntegerCase{"LeadingBlanks", "   7", 7}, IntegerCase{"MinusOne", "-1", -1},
        IntegerCase{"Plus", "+42", 42}, IntegerCase{"Zero", "0", 0},
        IntegerCase{"LeadingZeros", "000000000000001500", 1500},
        IntegerCase{"Max", "2147483647", 2147483647}, IntegerCase{"Min", "-2147483648", INT32_MIN},
        IntegerCase{"DollarHex", "$5DC", 1500}, IntegerCase{"DollarHexLower", "$5dc", 1500},
        IntegerCase{"SmallX", "x5DC", 1500}, IntegerCase{"CapitalX", "X5DC", 1500},
        IntegerCase{"ZeroSmallX", "0x5DC", 1500}, IntegerCase{"ZeroCapitalX", "0X5DC", 1500},
        IntegerCase{"BlankThenHex", " $10", 16}, IntegerCase{"NegativeHex", "-$10", -16},
        IntegerCase{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
        IntegerCase{"HexTopBit", "$80000000", INT32_MIN},
        IntegerCase{"HexLeadingZeros", "$000000000001", 1},
        IntegerCase{"TrailingBlank", "1500 ", std::nullopt}, IntegerCase{"Empty", "", std::nullopt},
        IntegerCase{"BlanksOnly", "   ", std::nullopt}, IntegerCase{"PlusAlone", "+", std::nullopt},
        IntegerCase{"MinusAlone", "-", std::nullopt},
        IntegerCase{"BeyondMax", "2147483648", std::nullopt},
        IntegerCase{"BelowMin", "-2147483649", std::nullopt},
        IntegerCase{"Huge", "99999999999999999999999", std::nullopt},
        IntegerCase{"HexBeyond32Bits", "$100000000", std::nullopt},
        IntegerCase{"DollarAlone", "$", std::nullopt},
        IntegerCase{"ZeroXAlone", "0x", std::nullopt}, IntegerCase{"Letters", "abc", std::nullopt},
        IntegerCase{"DigitsThenLetter", "12a", std::nullopt},
        IntegerCase{"HexDigitWithoutPrefix", "5DC", std::nullopt},
        IntegerCase{"BlankAfterSign", "- 1", std::nullopt},
        IntegerCase{"TwoSigns", "--1", std::nullopt}, IntegerCase{"Decimal", "1.5", std::nullopt}),
    [](const testing::TestParamInfo<IntegerCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace pingard
