/*
 * Punctuates error messages by their last byte.
 */
#include "core/error_text.h"

namespace pingard {

std::string ErrorBoxText(const std::string& message) {
  // Unsigned, so that endings outside ASCII also get the stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace pingard
