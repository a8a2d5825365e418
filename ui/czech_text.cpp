#include "ui/czech_text.h"

#include <QDateTime>

#include "ui/model/duration_text.h"

namespace pingard {

QString DurationText(int64_t ms) {
  return QString::fromStdString(PlainDurationText(ms));
}

std::function<std::string(WallMs)> TimeOfDayFormat(const QTimeZone& zone) {
  return [zone](WallMs time) { return TimeOfDayText(time, zone).toStdString(); };
}

QString MomentText(WallMs time, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(time, zone).toString(QStringLiteral("d.M.yyyy H:mm:ss"));
}

QString TimeOfDayText(WallMs time, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(time, zone).toString(QStringLiteral("H:mm:ss"));
}

}  // namespace pingard
