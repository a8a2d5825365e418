#include "ui/czech_text.h"

#include <QDateTime>

#include "ui/model/duration_text.h"
#include "ui/model/local_time.h"

namespace pingard {

QString DurationText(int64_t ms) {
  return QString::fromStdString(PlainDurationText(ms));
}

std::function<std::string(WallMs)> TimeOfDayFormat(const QTimeZone& zone) {
  return [zone](WallMs time) { return TimeOfDayText(time, zone).toStdString(); };
}

namespace {

// The moment on zone's calendar; the model writes it.
CalendarTime InZone(WallMs time, const QTimeZone& zone) {
  const QDateTime moment = QDateTime::fromMSecsSinceEpoch(time, zone);
  const QDate date = moment.date();
  const QTime clock = moment.time();
  return CalendarTime{date.year(),  date.month(),   date.day(),
                      clock.hour(), clock.minute(), clock.second()};
}

}  // namespace

QString MomentText(WallMs time, const QTimeZone& zone) {
  return QString::fromStdString(MomentText(InZone(time, zone)));
}

QString TimeOfDayText(WallMs time, const QTimeZone& zone) {
  return QString::fromStdString(TimeOfDayText(InZone(time, zone)));
}

}  // namespace pingard
