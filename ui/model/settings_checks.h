// The settings dialogs' rules that need no window: the Qt dialog and the
// Windows one refuse the same values with the same texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace pingard {

// A number of the restart page: the name its refusal gives and its range.
struct NumberRange {
  const char* Name;
  int32_t Least;
  int32_t Most;
};
inline constexpr int32_t kMostSeconds = std::numeric_limits<int32_t>::max();
inline constexpr NumberRange kPortRange{"Port", 0, 65535};
inline constexpr NumberRange kHoldOffRange{"Po úspěšném restartu čekat (s)", 0, kMostSeconds};
inline constexpr NumberRange kMaxPerHourRange{"Nejvýše restartů za hodinu", 0, kMostSeconds};
inline constexpr NumberRange kResumeGraceRange{"Po probuzení z uspání nerestartovat (s)", 0,
                                               kMostSeconds};

// Whether the text is an integer (as the settings file reads one) within the range.
bool NumberInRange(std::string_view text, const NumberRange& range);
// Why the text is refused: no integer, the bare "Nesprávná hodnota!"; else
// the text that names the field and its range.
std::string NumberRefusalText(std::string_view text, const NumberRange& range);

// The name of a restart method in the dialogs' list: "Telnet (skript)",
// "SSH", "HTTP", "Příkaz".
const char* MethodCaption(ResetMethod method);

// Blanks only: the resolver would get nothing to look up.
bool IsBlankAddress(const std::string& text);

// A telnet script emptied in the dialog is refused: the next start would
// write the default one. steps: what the dialog holds; shownSteps: what it
// was filled with.
bool RefusesEmptyScript(ResetMethod method, size_t steps, size_t shownSteps);

}  // namespace pingard
