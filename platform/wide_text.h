// UTF-8 (the program's own strings, file names included) to UTF-16 (the
// Windows API's wide strings) and back. Windows only.
#pragma once

#include <string>

namespace pingard {

// Invalid UTF-8 becomes U+FFFD rather than being dropped.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace pingard
