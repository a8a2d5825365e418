#include "ui/czech_text.h"

#include <QDateTime>
#include <iterator>

namespace pingard {

QString DurationText(int64_t ms) {
  const int64_t total = ms < 0 ? 0 : ms / 1000;
  struct Unit {
    int64_t Seconds;
    const char* Name;
  };
  static constexpr Unit kUnits[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
  for (size_t i = 0; i < std::size(kUnits); ++i) {
    const int64_t big = total / kUnits[i].Seconds;
    if (big == 0 && kUnits[i].Seconds != 1) continue;
    QString text = QStringLiteral("%1 %2").arg(big).arg(QLatin1String(kUnits[i].Name));
    if (i + 1 < std::size(kUnits)) {
      const int64_t small = total % kUnits[i].Seconds / kUnits[i + 1].Seconds;
      if (small != 0)
        text += QStringLiteral(" %1 %2").arg(small).arg(QLatin1String(kUnits[i + 1].Name));
    }
    return text;
  }
  return QStringLiteral("0 s");
}

QString MomentText(WallMs time, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(time, zone).toString(QStringLiteral("d.M.yyyy H:mm:ss"));
}

QString TimeOfDayText(WallMs time, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(time, zone).toString(QStringLiteral("H:mm:ss"));
}

}  // namespace pingard
