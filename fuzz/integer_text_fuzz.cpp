// The settings dialog's integer check on arbitrary text: a number it accepts
// is also what the profile file reads from the same text (the dialog checks
// what the file will be read as), its decimal form is accepted again with the
// same value, and text the dialog rejects is not read as a number either.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/profile_file.h"
#include "ui/model/integer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t dialog = 0;
  const bool accepted = pingard::ParseIntegerText(text, dialog);

  int32_t file = 0;
  const bool read = pingard::ParseProfileInteger(text, file);
  FUZZ_CHECK(read == accepted);
  if (accepted) FUZZ_CHECK(file == dialog);

  if (accepted) {
    int32_t again = 0;
    FUZZ_CHECK(pingard::ParseIntegerText(std::to_string(dialog), again));
    FUZZ_CHECK(again == dialog);
  }
  return 0;
}
