// Names from watchdog.ini as UTF-8 text for outputs that must be UTF-8 (the
// window decodes them with Qt in ui/legacy_text.h from the same table). The
// file holds bytes: UTF-8 when this program wrote them, Windows-1250 in a file
// brought over from a Czech Windows system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pingard {

// The code point of a Windows-1250 byte; the five bytes the code page leaves
// unassigned (81, 83, 88, 90, 98) give U+FFFD.
char16_t Windows1250CodePoint(uint8_t byte);

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off at the end.
bool IsWellFormedUtf8(std::string_view bytes);

// Well-formed UTF-8 as it is (a byte order mark included), anything else read
// as Windows-1250 and encoded as UTF-8.
std::string DisplayTextUtf8(std::string_view bytes);

}  // namespace pingard
