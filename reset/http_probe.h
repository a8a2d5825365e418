// What the http check's two builds (libcurl; WinHTTP on Windows) share with
// HttpGetProbe (reset/host_probes.h), which wraps the build's request.
#pragma once

#include <cstdint>
#include <string>

namespace pingard {

// The build's one GET of url, as HttpGetProbe describes it; may throw.
bool HttpGetOnce(const std::string& url, int32_t timeoutMs, int32_t& roundTripMs);

// Microseconds to whole milliseconds (the nearest), at most INT32_MAX.
int32_t WholeMs(uint64_t microseconds);

}  // namespace pingard
