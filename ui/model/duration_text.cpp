#include "ui/model/duration_text.h"

#include <iterator>

namespace pingard {

std::string PlainDurationText(int64_t ms) {
  const int64_t total = ms < 0 ? 0 : ms / 1000;
  struct Unit {
    int64_t Seconds;
    const char* Name;
  };
  static constexpr Unit kUnits[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
  for (size_t i = 0; i < std::size(kUnits); ++i) {
    const int64_t big = total / kUnits[i].Seconds;
    if (big == 0 && kUnits[i].Seconds != 1) continue;
    // Appended piece by piece: GCC 12 warns of a false overlap (-Wrestrict)
    // when a literal is put before a temporary string.
    std::string text = std::to_string(big);
    text.append(" ").append(kUnits[i].Name);
    if (i + 1 < std::size(kUnits)) {
      const int64_t small = total % kUnits[i].Seconds / kUnits[i + 1].Seconds;
      if (small != 0)
        text.append(" ").append(std::to_string(small)).append(" ").append(kUnits[i + 1].Name);
    }
    return text;
  }
  return "0 s";
}

}  // namespace pingard
