// What both builds' http method read from the settings before any request.
#pragma once

#include <string>

#include "core/settings.h"

namespace pingard {

// Lower case for ASCII letters.
std::string LowerAscii(std::string text);

// Whether url begins with http:// or https:// (any case): the only schemes
// a request of this program goes to.
bool HasWebScheme(const std::string& url);

// The Url's scheme and the request's method: empty when both may be used
// (post tells POST from GET), else the reason they may not.
std::string CheckHttpRequest(const RestartSettings& restart, bool& post);

// What a dry run asks instead of the Url (which CheckHttpRequest accepted): a
// name no device serves in the directory of the Url's path, without its query,
// with the Url's scheme, credentials, host and port. Any request to the Url
// itself, a HEAD or an OPTIONS included, may restart the device: BusyBox
// httpd runs a CGI for either, and a GET endpoint runs for a HEAD. A server
// checks the credentials of a path before it looks for the file, so the name
// beside the Url tells whether they pass: 404 when they do, 401 when not.
// The directory of "/cgi-bin/reboot/" is "/cgi-bin/": a name below a CGI's
// own path would still run it (as its PATH_INFO).
std::string DryRunUrl(const std::string& url);

// The name DryRunUrl asks for.
inline constexpr const char* kDryRunName = "pingard-check";

// Whether the status of a dry run's answer (to DryRunUrl) passes: every
// answer does but a refusal of the credentials (401, 403, 407), since the
// name asked for is not the restart's own; the answer proves that the device
// answers there (and its certificate, for https).
bool DryRunStatusPasses(long status);

}  // namespace pingard
