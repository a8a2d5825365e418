// The probers of the checks other than ICMP ([HostN] Check): tcp and dns
// over the socket layer, http over the library the http restart method uses
// (libcurl loaded when first needed; WinHTTP on Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/host_check.h"

namespace pingard {

// The prober of check (tcp, dns or http); nullptr for Icmp. The programs
// hand this to MainController::SetHostProbeFactory.
std::unique_ptr<IHostProbe> MakeHostProbe(HostCheck check);

// One GET of url within timeoutMs: no redirect followed, no proxy, no
// netrc. True when an answer with a status below 500 came, with the time to
// its status line in roundTripMs (whole ms). Never throws.
bool HttpGetProbe(const std::string& url, int32_t timeoutMs, int32_t& roundTripMs);

}  // namespace pingard
