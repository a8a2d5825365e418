#pragma once

#include <string>

namespace pingard {

// The text of the general error box (and of the programs' error lines): the
// message, with a full stop appended when its last character's code is above
// that of the full stop.
std::string ErrorBoxText(const std::string& message);

}  // namespace pingard
