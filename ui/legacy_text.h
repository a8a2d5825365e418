// Names from watchdog.ini as the window shows them. The file holds bytes: UTF-8
// when this program wrote them, Windows-1250 in a file brought over from a
// Czech Windows system. The bytes themselves are kept and written back as
// read; only what is shown is decoded.
#pragma once

#include <QString>
#include <string_view>

namespace pingard {

// Windows-1250 bytes as text; the five bytes the code page leaves unassigned
// (81, 83, 88, 90, 98) become U+FFFD.
QString DecodeWindows1250(std::string_view bytes);

// Well-formed UTF-8 as UTF-8, anything else as Windows-1250.
QString DisplayText(std::string_view bytes);

}  // namespace pingard
