// What the tray program built from these sources can do: the Windows build
// has no history store, no /metrics server and no ssh restart (no SQLite,
// civetweb or libssh there). The one place that decides it; the windows and
// their dialogs only read the value they are handed.
#pragma once

#include "ui/model/capabilities.h"

namespace pingard {

inline constexpr Capabilities ThisBuildsCapabilities() {
#ifdef _WIN32
  return Capabilities{false, false, false};
#else
  return Capabilities{true, true, true};
#endif
}

}  // namespace pingard
