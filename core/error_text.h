#pragma once

#include <string>

namespace pingard {

// The text of the general error box (and of the programs' error lines): the
// message, with a full stop appended when its last character's code is above
// that of the full stop.
std::string ErrorBoxText(const std::string& message);

// The system's own text for an error code, without a full stop or line end at
// its end: strerror's for an errno value on Linux; on Windows the system's
// message for a Windows error code, which include the Winsock codes (10054,
// 10060, 10061, ...) that the socket layer reports there.
std::string SystemErrorText(int code);

}  // namespace pingard
