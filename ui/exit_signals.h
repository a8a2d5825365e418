#pragma once

#include <QObject>

class QSocketNotifier;

namespace pingard {

// Turns SIGINT, SIGTERM and SIGHUP into the exit command: the handler only writes a
// byte into a pipe, and the main thread's event loop emits ExitRequested when
// it reads it. One instance at a time; the default actions come back when it
// is destroyed.
class ExitSignals : public QObject {
  Q_OBJECT

 public:
  explicit ExitSignals(QObject* parent = nullptr);
  ~ExitSignals() override;

 signals:
  void ExitRequested();

 private:
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
};

// While one of these lives, the exit command ends the process at once from the
// signal handler instead of waiting for the event loop: start-up reads and
// writes the settings file once per setting, which takes seconds for a large
// file, and the exit command must not wait for it. Nothing is lost by that:
// every settings write replaces the whole file in one rename.
class ExitAtOnce {
 public:
  ExitAtOnce();
  ~ExitAtOnce();
  ExitAtOnce(const ExitAtOnce&) = delete;
  ExitAtOnce& operator=(const ExitAtOnce&) = delete;
};

}  // namespace pingard
