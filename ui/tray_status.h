// What the tray icon's tooltip says: which hosts do not answer, the loss over
// the last ten minutes, the last reset and a pause of the restarts. Kept in
// memory from the probe results as they come, so the tooltip works with the
// history switched off.
#pragma once

#include <QString>
#include <QTimeZone>

#include "ui/model/tray_facts.h"

namespace pingard {

// "Pingard", then one line each for the hosts, the loss and the last reset,
// and while restarts are paused a line that says until when.
QString TrayToolTipText(const TrayStatusFacts& facts, const QTimeZone& zone);

// "Restarty pozastaveny do 14:05": the status line and the tooltip while paused.
QString ResetsPausedText(WallMs until, const QTimeZone& zone);

}  // namespace pingard
