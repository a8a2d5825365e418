// A length of time in Czech, without Qt (the Windows program's notifications
// say it too; ui/czech_text.h gives it as a QString).
#pragma once

#include <cstdint>
#include <string>

namespace pingard {

// A length of time in its two largest units, rounded down to whole seconds:
// "0 s", "45 s", "2 min 5 s", "3 min", "1 h 20 min", "2 d 4 h".
std::string PlainDurationText(int64_t ms);

}  // namespace pingard
