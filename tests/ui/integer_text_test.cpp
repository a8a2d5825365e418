#include "ui/integer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace pingard {
namespace {

struct TIntegerCase {
  const char* Name;
  std::string Text;
  std::optional<int32_t> Value;  // nullopt: rejected
};

void PrintTo(const TIntegerCase& c, std::ostream* os) {
  *os << c.Name;
}

class IntegerTextTest : public testing::TestWithParam<TIntegerCase> {};

TEST_P(IntegerTextTest, AcceptsExactlyTheDialogForms) {
  const TIntegerCase& c = GetParam();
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
        TIntegerCase{"Plain", "1500", 1500}, TIntegerCase{"LeadingBlank", " 1500", 1500},
        TIntegerCase{"LeadingBlanks", "   7", 7}, TIntegerCase{"MinusOne", "-1", -1},
        TIntegerCase{"Plus", "+42", 42}, TIntegerCase{"Zero", "0", 0},
        TIntegerCase{"LeadingZeros", "000000000000001500", 1500},
        TIntegerCase{"Max", "2147483647", 2147483647},
        TIntegerCase{"Min", "-2147483648", INT32_MIN}, TIntegerCase{"DollarHex", "$5DC", 1500},
        TIntegerCase{"DollarHexLower", "$5dc", 1500}, TIntegerCase{"SmallX", "x5DC", 1500},
        TIntegerCase{"CapitalX", "X5DC", 1500}, TIntegerCase{"ZeroSmallX", "0x5DC", 1500},
        TIntegerCase{"ZeroCapitalX", "0X5DC", 1500}, TIntegerCase{"BlankThenHex", " $10", 16},
        TIntegerCase{"NegativeHex", "-$10", -16},
        TIntegerCase{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
        TIntegerCase{"HexTopBit", "$80000000", INT32_MIN},
        TIntegerCase{"HexLeadingZeros", "$000000000001", 1},
        TIntegerCase{"TrailingBlank", "1500 ", std::nullopt},
        TIntegerCase{"Empty", "", std::nullopt}, TIntegerCase{"BlanksOnly", "   ", std::nullopt},
        TIntegerCase{"PlusAlone", "+", std::nullopt}, TIntegerCase{"MinusAlone", "-", std::nullopt},
        TIntegerCase{"BeyondMax", "2147483648", std::nullopt},
        TIntegerCase{"BelowMin", "-2147483649", std::nullopt},
        TIntegerCase{"Huge", "99999999999999999999999", std::nullopt},
        TIntegerCase{"HexBeyond32Bits", "$100000000", std::nullopt},
        TIntegerCase{"DollarAlone", "$", std::nullopt},
        TIntegerCase{"ZeroXAlone", "0x", std::nullopt},
        TIntegerCase{"Letters", "abc", std::nullopt},
        TIntegerCase{"DigitsThenLetter", "12a", std::nullopt},
        TIntegerCase{"HexDigitWithoutPrefix", "5DC", std::nullopt},
        TIntegerCase{"BlankAfterSign", "- 1", std::nullopt},
        TIntegerCase{"TwoSigns", "--1", std::nullopt},
        TIntegerCase{"Decimal", "1.5", std::nullopt}),
    [](const testing::TestParamInfo<TIntegerCase>& p) { return p.param.Name; });

}  // namespace
}  // namespace pingard
