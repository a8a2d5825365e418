/*
 * Judges texts and counts entered in the settings dialogs without touching a window: one function
 * says whether a number is accepted, another words the refusal, and both read the text through
 * ParseIntegerText.
 */
#include "ui/model/settings_checks.h"

#include "ui/model/integer_text.h"
#include "ui/model/message_boxes.h"
#include "ui/model/message_texts.h"

namespace pingard {

bool NumberInRange(std::string_view text, const NumberRange& range) {
  int32_t value = 0;
  return ParseIntegerText(text, value) && value >= range.Least && value <= range.Most;
}

std::string NumberRefusalText(std::string_view text, const NumberRange& range) {
  int32_t value = 0;
  // For a port, "abc" stops here, while "70000" is an integer and goes on to the text naming 0 and
  // 65535.
  if (!ParseIntegerText(text, value)) return kInvalidValueText;
  return FieldRangeText(range.Name, range.Least, range.Most);
}

const char* MethodCaption(ResetMethod method) {
  switch (method) {
    case ResetMethod::Telnet:
      return "Telnet (skript)";
    case ResetMethod::Ssh:
      return "SSH";
    case ResetMethod::Http:
      return "HTTP";
    case ResetMethod::Command:
      return "Příkaz";
  }
  return "";
}

bool IsBlankAddress(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

bool RefusesEmptyScript(ResetMethod method, size_t steps, size_t shownSteps) {
  return method == ResetMethod::Telnet && steps == 0 && shownSteps > 0;
}

}  // namespace pingard
