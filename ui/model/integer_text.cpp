#include "ui/model/integer_text.h"

#include <string>

#include "platform/profile_file.h"

namespace pingard {

// The dialog accepts exactly what the settings file will read back as a
// number, so one parser serves both.
bool ParseIntegerText(std::string_view text, int32_t& value) {
  return ParseProfileInteger(std::string(text), value);
}

}  // namespace pingard
