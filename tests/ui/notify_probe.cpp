// Drives the desktop notifications with one outage: the link goes down, a
// reset starts and ends, the link comes back. Prints how each notification
// went ("bus" or "tray") once every answer has come, and ends with 0; 1 when
// an answer does not come within 30 seconds.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

#include "ui/czech_text.h"
#include "ui/desktop_notifications.h"
#include "ui/model/notifier.h"

int main(int argc, char** argv) {
  using namespace pingard;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pingard"));

  QSystemTrayIcon tray;
  DesktopNotifications sink(&tray);
  Notifier notifier(sink, TimeOfDayFormat(QTimeZone::systemTimeZone()));
  notifier.HostsChanged({{{"127.0.0.1", "gw", true},
                          {"127.0.0.2", "dns", true},
                          {"127.0.0.3", "quad9", true},
                          {"127.0.0.4", "AP", false}}});

  const WallMs start = 1772715787000;
  int bus = 0;
  int tray_ = 0;
  QObject::connect(&sink, &DesktopNotifications::Delivered, [&](bool viaBus) {
    ++(viaBus ? bus : tray_);
    // The verdict comes later than the rest, as it does (the sink tells only
    // the newest of a slot's notifications sent while one is on its way).
    // The restart helped: the link came back 1 min 45 s after the session's end.
    if (bus + tray_ == 4) {
      notifier.ResetJudged(start + 125'000, ResetJudgement{RecoveryVerdict::Helped, 1, 105'000});
    }
    if (bus + tray_ == 5) QCoreApplication::exit(0);
  });
  QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });

  notifier.OutageChanged({OutageChange::Kind::LinkDown, -1, start, 0, {0, 1, 2}});
  notifier.ResetStarted(start + 15'000);
  notifier.ResetEnded(start + 20'000, ResetOutcome::Ok, "Reset OK");
  notifier.OutageChanged({OutageChange::Kind::LinkUp, -1, start, start + 125'000, {0, 1, 2}});

  const int result = QApplication::exec();
  std::printf("bus=%d tray=%d\n", bus, tray_);
  return result;
}
