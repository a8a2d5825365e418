#include "ui/legacy_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace pingard {
namespace {

// Every byte of the upper half against the C library's own Windows-1250
// converter, a table written by other hands; a byte it refuses is one the code
// page leaves unassigned, shown as U+FFFD.
TEST(LegacyTextTest, TheUpperHalfMatchesTheCLibrarysCodePage) {
  const iconv_t cd = iconv_open("UTF-8", "WINDOWS-1250");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no WINDOWS-1250 converter";
  int unassigned = 0;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    const QString expected =
        converted ? QString::fromUtf8(out, outPtr - out) : QString(QChar(0xFFFD));
    unassigned += converted ? 0 : 1;
    EXPECT_EQ(DecodeWindows1250(std::string(1, static_cast<char>(byte))), expected)
        << "byte " << std::hex << byte;
  }
  iconv_close(cd);
  EXPECT_EQ(unassigned, 5);
}

TEST(LegacyTextTest, AsciiAndEmptyAreTheSameInBothReadings) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(DecodeWindows1250(ascii), QString::fromLatin1(ascii.data(), 0x7F));
  EXPECT_EQ(DisplayText(ascii), QString::fromLatin1(ascii.data(), 0x7F));
  EXPECT_TRUE(DisplayText("").isEmpty());
}

}  // namespace
}  // namespace pingard
