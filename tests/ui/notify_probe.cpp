// Drives the desktop notifications with one outage: the link goes down, a
// reset starts and ends, the link comes back. With the argument "degraded",
// a degraded link instead: it starts and ends, starts again and the link goes
// down from it (whose end is then not told). Prints how each notification
// went ("bus" or "tray") once every answer has come, and ends with 0; 1 when
// an answer does not come within 30 seconds.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>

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
  QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });

  if (argc > 1 && std::strcmp(argv[1], "degraded") == 0) {
    // Each step once the one before was answered (the sink tells only the
    // newest of a slot's notifications sent while one is on its way).
    notifier.SetDegradedMedianShown(true);
    const DegradedState again{true, start + 400'000, 40, -1, {1}};
    QObject::connect(&sink, &DesktopNotifications::Delivered, [&](bool viaBus) {
      ++(viaBus ? bus : tray_);
      switch (bus + tray_) {
        case 1:
          notifier.DegradedChanged(start + 303'000, DegradedState{false, start, 0, -1, {}});
          break;
        case 2:
          notifier.DegradedChanged(start + 400'000, again);
          break;
        case 3:
          notifier.OutageChanged({OutageChange::Kind::LinkDown, -1, start + 410'000, 0, {0, 1, 2}});
          break;
        default:
          notifier.DegradedChanged(start + 420'000,
                                   DegradedState{false, start + 400'000, 0, -1, {}});
          // Anything it sent would be counted before the end.
          QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
          break;
      }
    });
    notifier.DegradedChanged(start, DegradedState{true, start, 35, 850, {0, 1}});
    const int result = QApplication::exec();
    std::printf("bus=%d tray=%d\n", bus, tray_);
    return result;
  }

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

  notifier.OutageChanged({OutageChange::Kind::LinkDown, -1, start, 0, {0, 1, 2}});
  notifier.ResetStarted(start + 15'000);
  notifier.ResetEnded(start + 20'000, ResetOutcome::Ok, "Reset OK");
  notifier.OutageChanged({OutageChange::Kind::LinkUp, -1, start, start + 125'000, {0, 1, 2}});

  const int result = QApplication::exec();
  std::printf("bus=%d tray=%d\n", bus, tray_);
  return result;
}
