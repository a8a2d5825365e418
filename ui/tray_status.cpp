#include "ui/tray_status.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <utility>

#include "ui/czech_text.h"
#include "ui/legacy_text.h"

namespace pingard {

namespace {

QString LossText(int64_t probes, int64_t lost) {
  if (probes == 0) return QStringLiteral("Ztráta za 10 min: zatím bez výsledků");
  const double percent = 100.0 * static_cast<double>(lost) / static_cast<double>(probes);
  // A few lost probes among many must not read as no loss at all.
  const QString value = (lost > 0 && percent < 1.0)
                            ? QStringLiteral("méně než 1")
                            : QString::number(static_cast<int64_t>(std::lround(percent)));
  return QStringLiteral("Ztráta za 10 min: %1 %").arg(value);
}

}  // namespace

QString TrayToolTipText(const TrayStatusFacts& facts, const QTimeZone& zone) {
  QStringList lines{QStringLiteral("Pingard")};
  if (!facts.AnyResult) {
    lines << QStringLiteral("Zatím žádné výsledky");
  } else if (facts.Silent.empty()) {
    lines << QStringLiteral("Všechny adresy odpovídají");
  } else {
    QStringList names;
    for (const std::string& name : facts.Silent) names << DisplayText(name);
    lines << QStringLiteral("Neodpovídá: %1").arg(names.join(QStringLiteral(", ")));
  }
  lines << LossText(facts.RecentProbes, facts.RecentLost);
  if (facts.ResetSince) {
    lines << QStringLiteral("Restart probíhá od %1").arg(TimeOfDayText(*facts.ResetSince, zone));
  } else if (facts.LastResetTime) {
    lines << QStringLiteral("Poslední restart: %1, %2")
                 .arg(MomentText(*facts.LastResetTime, zone),
                      QString::fromStdString(facts.LastResetText));
  } else {
    lines << QStringLiteral("Poslední restart: zatím žádný");
  }
  if (facts.PausedUntil) lines << ResetsPausedText(*facts.PausedUntil, zone);
  return lines.join(QLatin1Char('\n'));
}

QString ResetsPausedText(WallMs until, const QTimeZone& zone) {
  const QString time = QDateTime::fromMSecsSinceEpoch(until, zone).toString(QStringLiteral("H:mm"));
  return QStringLiteral("Restarty pozastaveny do %1").arg(time);
}

}  // namespace pingard
