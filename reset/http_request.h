// What both builds' http method read from the settings before any request.
#pragma once

#include <string>

#include "core/settings.h"

namespace pingard {

// Lower case for ASCII letters.
std::string LowerAscii(std::string text);

// The Url's scheme and the request's method: empty when both may be used
// (post tells POST from GET), else the reason they may not.
std::string CheckHttpRequest(const RestartSettings& restart, bool& post);

}  // namespace pingard
