// The profile file's reading and writing rules, case by case, on real files
// (both systems).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/profile_file.h"
#include "tests/platform/platform_test_files.h"

namespace pingard {
namespace {

using platformtest::ReadFile;
using platformtest::TempDir;
using platformtest::WriteFile;

// ---- reading ---------------------------------------------------------------

struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold letters,
  // digits or underscores, without blanks or dashes.
  const char* name;
  // A std::string and not a pointer, because one row has a NUL inside its text.
  std::string file;
  const char* section;
  const char* key;
  const char* defaultValue;
  std::string expected;
};

// GoogleTest finds this overload through the namespace of the type and prints the row's name in
// place of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, ReadsTheValue) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  // The text goes out in binary mode, so the CR, LF and mixed line ends in the rows reach the
  // reader unchanged on both systems.
  WriteFile(path, c.file);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString(c.section, c.key, c.defaultValue), c.expected);
}

// Longer than the 2047 characters a read returns, so 953 of them must be dropped.
const std::string kLong(3000, 'v');

// Blanks outside the value go first, then one matching pair of quotes, then the cut to 2047; so '
// y ' keeps its inner blanks. The order shows in QuotesGoBeforeTheCut: its value is 3002
// characters with the quotes, and cutting first would leave a leading quote and 2046 letters. The
// search stops at the first section of the name, so a key that stands just in a later duplicate
// gives the default. NulEndsTheValue passes a length, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRead,
    ::testing::Values(
        ReadCase{"Plain", "[A]\r\nKey=value\r\n", "A", "Key", "d", "value"},
        ReadCase{"SectionAnyCase", "[constants]\r\nKey=1\r\n", "CONSTANTS", "Key", "d", "1"},
        ReadCase{"KeyAnyCase", "[Host2]\r\nHostName=10.0.0.1\r\n", "Host2", "Hostname", "d",
                 "10.0.0.1"},
        ReadCase{"BlanksAroundKeyAndValue", "[A]\r\n  Key \t=  some value \t\r\n", "A", "Key", "d",
                 "some value"},
        ReadCase{"BlanksInSectionLine", "  [ A ]  \r\nKey=x\r\n", "A", "Key", "d", "x"},
        ReadCase{"DoubleQuotes", "[A]\r\nKey=\"y\"\r\n", "A", "Key", "d", "y"},
        ReadCase{"SingleQuotes", "[A]\r\nKey=' y '\r\n", "A", "Key", "d", " y "},
        ReadCase{"UnmatchedQuotesStay", "[A]\r\nKey=\"y'\r\n", "A", "Key", "d", "\"y'"},
        ReadCase{"LoneQuoteStays", "[A]\r\nKey=\"\r\n", "A", "Key", "d", "\""},
        ReadCase{"EmptyValueIsEmpty", "[A]\r\nKey=\r\n", "A", "Key", "d", ""},
        ReadCase{"AbsentKeyGivesDefault", "[A]\r\nOther=1\r\n", "A", "Key", "d", "d"},
        ReadCase{"AbsentSectionGivesDefault", "[B]\r\nKey=1\r\n", "A", "Key", "d", "d"},
        ReadCase{"KeyOfAnotherSectionIsNotSeen", "[A]\r\n[B]\r\nKey=1\r\n", "A", "Key", "d", "d"},
        ReadCase{"KeyBeforeAnySectionIsNotSeen", "Key=1\r\n[A]\r\n", "A", "Key", "d", "d"},
        ReadCase{"EqualsSignInValue", "[A]\r\nKey=a=b\r\n", "A", "Key", "d", "a=b"},
        ReadCase{"LfOnlyLines", "[A]\nKey=lf\n", "A", "Key", "d", "lf"},
        ReadCase{"CrOnlyLines", "[A]\rKey=cr\rNext=1\r", "A", "Key", "d", "cr"},
        ReadCase{"NoFinalLineEnd", "[A]\r\nKey=last", "A", "Key", "d", "last"},
        ReadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[A]\r\nKey=bom\r\n", "A", "Key", "d", "bom"},
        ReadCase{"FirstOfDuplicateSectionsWins", "[A]\r\nKey=1\r\n[A]\r\nKey=2\r\n", "A", "Key",
                 "d", "1"},
        ReadCase{"KeyOnlyInDuplicateSectionIsNotSeen", "[A]\r\n[B]\r\n[A]\r\nKey=2\r\n", "A", "Key",
                 "d", "d"},
        ReadCase{"FirstOfDuplicateKeysWins", "[A]\r\nKey=1\r\nKEY=2\r\n", "A", "Key", "d", "1"},
        ReadCase{"CommentLineIsNotAKey", "[A]\r\n;Key=1\r\n", "A", "Key", "d", "d"},
        ReadCase{"NulEndsTheValue", std::string("[A]\r\nKey=ab\0cd\r\n", 15), "A", "Key", "d",
                 "ab"},
        ReadCase{"BinaryBytesAreKept", "[A]\r\nKey=\x01\xff\x80z\r\n", "A", "Key", "d",
                 "\x01\xff\x80z"},
        ReadCase{"LongValueIsCutAt2047", "[A]\r\nKey=" + kLong + "\r\n", "A", "Key", "d",
                 std::string(2047, 'v')},
        ReadCase{"QuotesGoBeforeTheCut", "[A]\r\nKey=\"" + kLong + "\"\r\n", "A", "Key", "d",
                 std::string(2047, 'v')},
        ReadCase{"MissingFileGivesDefault", "", "A", "Key", "d", "d"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- integers and booleans ------------------------------------------------

struct IntegerCase {
  const char* name;
  const char* text;
  bool ok;
  // Compared when ok is true; the failing rows hold 0 to fill the place.
  int32_t value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileInteger, Parses) {
  const IntegerCase& c = GetParam();
  // No row expects 12345, so a parser that reports success without storing a number is caught.
  int32_t value = 12345;
  EXPECT_EQ(ParseProfileInteger(c.text, value), c.ok);
  if (c.ok) {
    EXPECT_EQ(value, c.value);
  }
}

// Runs the same rows through a file. The default of -77 is no row's value, so a fallback cannot be
// mistaken for a parsed number.
TEST_P(ProfileInteger, ReadsFromTheFileOrTakesTheDefault) {
  const IntegerCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, std::string("[A]\r\nN=") + c.text + "\r\n");
  // A value read from the file has lost its blanks: a trailing blank is no
  // failure there, so such a text reads as the text without it does.
  std::string text = c.text;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  int32_t expected = -77;
  // Equal texts mean that no trailing blank was cut, and the row's own verdict holds. Otherwise
  // the shortened text is parsed anew: "1500 " fails in the table but reads as 1500 from a file,
  // while a text of three blanks becomes empty and gives the default.
  if (text == c.text) {
    if (c.ok) expected = c.value;
  } else if (!ParseProfileInteger(text, expected)) {
    // Set again because the failed parse was given this variable and may have changed it.
    expected = -77;
  }
  EXPECT_EQ(TIniFile(path).ReadInteger("A", "N", -77), expected);
}

// Hexadecimal takes up to 32 bits and keeps the bit pattern: $FFFFFFFF is 4294967295 without a
// sign, yet reads as -1, and a ninth digit as in $100000000 fails. Decimal does not wrap, so
// 2147483648 fails while -2147483648 is the smallest value allowed. 0x3E8 is 3*256 + 14*16 + 8 =
// 1000; without its prefix the same text stops being a number at the E. Blanks may lead but not
// trail.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileInteger,
    ::testing::Values(
        IntegerCase{"Decimal", "1500", true, 1500},
        IntegerCase{"LeadingBlanks", "  \t1500", true, 1500}, IntegerCase{"Plus", "+7", true, 7},
        IntegerCase{"Minus", "-1", true, -1}, IntegerCase{"Zero", "0", true, 0},
        IntegerCase{"HexZeroX", "0x3E8", true, 1000},
        IntegerCase{"HexUpperZeroX", "0X3e8", true, 1000},
        IntegerCase{"HexDollar", "$10", true, 16}, IntegerCase{"HexX", "x10", true, 16},
        IntegerCase{"HexUpperX", "X10", true, 16}, IntegerCase{"NegativeHex", "-$10", true, -16},
        IntegerCase{"HexAllBitsIsMinusOne", "$FFFFFFFF", true, -1},
        IntegerCase{"HexTooLong", "$100000000", false, 0},
        IntegerCase{"Largest", "2147483647", true, 2147483647},
        IntegerCase{"Smallest", "-2147483648", true, INT32_MIN},
        IntegerCase{"TooLarge", "2147483648", false, 0},
        IntegerCase{"TooSmall", "-2147483649", false, 0},
        IntegerCase{"Huge", "99999999999999999999999", false, 0},
        IntegerCase{"Empty", "", false, 0}, IntegerCase{"BlanksOnly", "   ", false, 0},
        IntegerCase{"SignOnly", "-", false, 0}, IntegerCase{"PrefixOnly", "0x", false, 0},
        IntegerCase{"Yes", "yes", false, 0}, IntegerCase{"TrailingBlank", "1500 ", false, 0},
        IntegerCase{"TrailingLetter", "12a", false, 0},
        IntegerCase{"HexDigitsWithoutPrefix", "3E8", false, 0},
        IntegerCase{"DoubleSign", "--1", false, 0}),
    [](const auto& p) { return std::string(p.param.name); });

struct BoolCase {
  const char* name;
  const char* text;
  // In the rows with a number this is the opposite of the expected result, so falling back to the
  // default would fail the test. The "yes" text is tried with both defaults, to show that it has
  // no meaning of its own.
  bool defaultValue;
  bool expected;
};

void PrintTo(const BoolCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileBool : public ::testing::TestWithParam<BoolCase> {};

// Any number other than 0 counts as true, and text that is no integer gives the default, as with
// ReadInteger.
TEST_P(ProfileBool, ReadsAsInteger) {
  const BoolCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, std::string("[A]\r\nB=") + c.text + "\r\n");
  EXPECT_EQ(TIniFile(path).ReadBool("A", "B", c.defaultValue), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileBool,
                         ::testing::Values(BoolCase{"One", "1", false, true},
                                           BoolCase{"Zero", "0", true, false},
                                           BoolCase{"TwoIsTrue", "2", false, true},
                                           BoolCase{"MinusOneIsTrue", "-1", false, true},
                                           BoolCase{"YesTakesDefaultTrue", "yes", true, true},
                                           BoolCase{"YesTakesDefaultFalse", "yes", false, false},
                                           BoolCase{"EmptyTakesDefault", "", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- writing ---------------------------------------------------------------

struct WriteStep {
  const char* section;
  const char* key;
  // Handed to WriteString as it stands, with its blanks, quotes or line breaks.
  std::string value;
};

struct WriteCase {
  const char* name;
  std::string before;  // "<none>" for no file
  // Applied in order through one TIniFile, so a later step has to find what an earlier one wrote.
  std::vector<WriteStep> steps;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ProducesTheFile) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  // An empty text would still create a file, so the absent file needs a marker of its own.
  if (c.before != "<none>") WriteFile(path, c.before);
  TIniFile ini(path);
  for (const WriteStep& step : c.steps) ini.WriteString(step.section, step.key, step.value);
  // Compares the whole file and not just the written key, so a change to a neighbouring line fails
  // too.
  EXPECT_EQ(ReadFile(path), c.after);
  // The temporary file is gone.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"watchdog.ini"});
}

// A write replaces the first matching line in the first matching section, takes the caller's
// spelling of the key and leaves the section's spelling alone. A replaced line keeps its own line
// end, as K=2 with a bare LF shows, while an added line ends in CR LF. A new key goes after the
// section's last line that is not blank: M=3 lands before the empty line that separates [A] from
// [B]. A value is cut at its first line break, so the [Evil] text cannot start a section.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileWrite,
    ::testing::Values(
        WriteCase{"NewFile", "<none>", {{"A", "K", "v"}}, "[A]\r\nK=v\r\n"},
        WriteCase{"SectionsInOrderOfFirstWrite",
                  "<none>",
                  {{"A", "K", "1"}, {"B", "L", "2"}, {"A", "M", "3"}},
                  "[A]\r\nK=1\r\nM=3\r\n[B]\r\nL=2\r\n"},
        WriteCase{"ReplaceKeepsThePlace",
                  "[A]\r\nK=1\r\nL=2\r\n",
                  {{"A", "K", "9"}},
                  "[A]\r\nK=9\r\nL=2\r\n"},
        WriteCase{"WritersSpellingReplacesTheLine",
                  "[Host1]\r\nHostName=10.0.0.1\r\nTimeout=1000\r\n",
                  {{"Host1", "Hostname", "127.0.0.1"}},
                  "[Host1]\r\nHostname=127.0.0.1\r\nTimeout=1000\r\n"},
        WriteCase{"SectionMatchedInAnyCase", "[a]\r\nk=1\r\n", {{"A", "K", "2"}}, "[a]\r\nK=2\r\n"},
        WriteCase{"NewKeyGoesToTheEndOfItsSection",
                  "[A]\r\nK=1\r\n\r\n[B]\r\nL=2\r\n",
                  {{"A", "M", "3"}},
                  "[A]\r\nK=1\r\nM=3\r\n\r\n[B]\r\nL=2\r\n"},
        WriteCase{"UnknownLinesKeptByteForByte",
                  "; comment\n[A]\r\njunk line\rK=1\n\t \r\n[B]\r\n\x01\x02\xff\r\n",
                  {{"A", "K", "2"}, {"B", "L", "3"}},
                  "; comment\n[A]\r\njunk line\rK=2\n\t \r\n[B]\r\n\x01\x02\xff\r\nL=3\r\n"},
        WriteCase{
            "LastLineWithoutLineEnd", "[A]\r\nK=1", {{"A", "L", "2"}}, "[A]\r\nK=1\r\nL=2\r\n"},
        WriteCase{"ByteOrderMarkKept",
                  "\xEF\xBB\xBF[A]\r\nK=1\r\n",
                  {{"A", "K", "2"}},
                  "\xEF\xBB\xBF[A]\r\nK=2\r\n"},
        WriteCase{"ValueWrittenAsHeld", "<none>", {{"A", "K", " \"q\" "}}, "[A]\r\nK= \"q\" \r\n"},
        WriteCase{"LineBreakInValueIsNotWritten",
                  "<none>",
                  {{"A", "K", "one\r\n[Evil]\r\nX=1"}},
                  "[A]\r\nK=one\r\n"},
        WriteCase{"FirstOfDuplicateSectionsIsWritten",
                  "[A]\r\nK=1\r\n[A]\r\nK=2\r\n",
                  {{"A", "K", "3"}},
                  "[A]\r\nK=3\r\n[A]\r\nK=2\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// The rows of the table above run under the suite name Table/ProfileWrite, so this plain TEST can
// share the name ProfileWrite without mixing two fixtures in one suite.
TEST(ProfileWrite, IntegersAndBooleansAreWrittenInDecimal) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, "[A]\r\nT=0x3E8\r\nB=2\r\n");
  TIniFile ini(path);
  // The number passes through int32_t and loses its notation: 0x3E8 is read as 1000 and written
  // back as 1000. In the same way the boolean below turns 2 into true and then into 1.
  ini.WriteInteger("A", "T", ini.ReadInteger("A", "T", 5));
  ini.WriteBool("A", "B", ini.ReadBool("A", "B", false));
  ini.WriteInteger("A", "N", -42);
  EXPECT_EQ(ReadFile(path), "[A]\r\nT=1000\r\nB=1\r\nN=-42\r\n");
}

// The write stores the text as given; the read takes off the outer blanks first and then the
// quotes, which leaves padded. A value that needs its outer blanks therefore does not survive the
// round trip, unless quotes enclose them.
TEST(ProfileWrite, WrittenValueIsReadBackWithoutItsBlanksAndQuotes) {
  TempDir dir;
  TIniFile ini(dir.File("watchdog.ini"));
  ini.WriteString("A", "K", "  'padded'  ");
  EXPECT_EQ(ini.ReadString("A", "K", ""), "padded");
}

TEST(ProfileRead, HugeLinesDoNotHurt) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  // One line of 2 MiB without an equals sign and a value of 1 MiB, together a little over 3 MiB,
  // which stays under the 4 MiB limit on settings files.
  WriteFile(path,
            "[A]\r\n" + std::string(2 << 20, 'z') + "\r\nK=" + std::string(1 << 20, 'q') + "\r\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("A", "K", "d"), std::string(2047, 'q'));
  ini.WriteString("A", "L", "1");
  EXPECT_EQ(ini.ReadString("A", "L", "d"), "1");
}

TEST(ProfileSnapshot, ListsTheKeysOfTheFirstSection) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, "[R]\r\n Challenge1 =a\r\n; x=1\r\nANSWER7=b\r\n[r]\r\nLater=1\r\n");
  // The TIniFile is a temporary that is gone after this statement, so the snapshot has to work
  // without it.
  const IniSnapshot snapshot = TIniFile(path).Snapshot();
  // Keys come in file order with their own spelling and without blanks. The comment line is left
  // out, and so is Later, since [r] is a second section of the same name when case is ignored.
  EXPECT_EQ(snapshot.ReadKeys("r"), (std::vector<std::string>{"Challenge1", "ANSWER7"}));
  EXPECT_EQ(snapshot.ReadString("R", "answer7", ""), "b");
}

}  // namespace
}  // namespace pingard
