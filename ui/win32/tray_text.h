// The tray tooltip's and the status line's Czech texts in the Windows
// program, the same as the Qt program's (ui/tray_status.h), on the local
// clock of the system.
#pragma once

#include <string>

#include "core/monitor_events.h"
#include "ui/model/tray_facts.h"

namespace pingard::win32 {

// A moment on the local clock as "5.3.2026 14:03:07", "14:03:07" or "14:03".
std::string LocalMomentText(WallMs time);
std::string LocalTimeOfDayText(WallMs time);
std::string LocalHourMinuteText(WallMs time);

// "Pingard", then the hosts, the loss and the last reset, and while restarts
// are paused the line that says until when (UTF-8, lines joined by '\n').
std::string TrayToolTipText(const TrayStatusFacts& facts);

// "Restarty pozastaveny do 14:05".
std::string ResetsPausedText(WallMs until);

}  // namespace pingard::win32
