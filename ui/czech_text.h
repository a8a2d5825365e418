// Czech texts shared by the history window, the tray tooltip and the
// notifications: lengths of time and moments on the local clock.
#pragma once

#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <string>

#include "core/monitor_events.h"

namespace pingard {

// A length of time in its two largest units, rounded down to whole seconds:
// "0 s", "45 s", "2 min 5 s", "3 min", "1 h 20 min", "2 d 4 h".
QString DurationText(int64_t ms);

// A moment as "5.3.2026 14:03:07" in the given zone.
QString MomentText(WallMs time, const QTimeZone& zone);
// Only the time of day, "14:03:07".
QString TimeOfDayText(WallMs time, const QTimeZone& zone);
// TimeOfDayText in zone as UTF-8, for the notifications.
std::function<std::string(WallMs)> TimeOfDayFormat(const QTimeZone& zone);

}  // namespace pingard
