#pragma once

#include <cstdint>
#include <string_view>

namespace pingard {

// The integer forms the settings dialog accepts, over the whole text (the same
// forms the settings file reads): leading blanks, an optional "+" or "-", then decimal digits
// within the signed 32-bit range, or hexadecimal digits after "$", "x", "X", "0x" or "0X" whose
// value fits in 32 bits (two's complement: $FFFFFFFF is -1). Anything else, a trailing blank
// included, is rejected. On success the number is stored in `value`.
bool ParseIntegerText(std::string_view text, int32_t& value);

}  // namespace pingard
