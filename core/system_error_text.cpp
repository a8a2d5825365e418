/*
 * Turns an errno code into the C library's message text.
 */
#include <cstring>

#include "core/error_text.h"

namespace pingard {

std::string SystemErrorText(int code) {
  return std::strerror(code);
}

}  // namespace pingard
