// Literal tests for IPv4 dotted quads and IPv6 addresses, used by the
// resolver to choose a family before it looks a host up.
#pragma once

#include <string_view>

namespace pingard {

// Four dot-separated decimal fields of 0-255 each; spaces around a field and
// leading zeros are allowed.
bool IsIPv4Literal(std::string_view text);
// Two to eight colon-separated hexadecimal groups with at most one "::"; the
// last group may carry a numeric zone after "%".
bool IsIPv6Literal(std::string_view text);

}  // namespace pingard
