#pragma once

#include <string>

namespace pingard {

// The host name resolver used at start-up and by the settings dialog: the
// first IPv4 address of the text in dotted-decimal form, or the text unchanged
// when the resolver fails. Blocks for as long as the system's resolver takes.
std::string ResolveHostAddress(const std::string& host);

}  // namespace pingard
