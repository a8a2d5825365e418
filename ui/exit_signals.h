#pragma once

#include <QObject>

class QSocketNotifier;

namespace pingard {

// Turns SIGINT and SIGTERM into the exit command: the handler only writes a
// byte into a pipe, and the main thread's event loop emits ExitRequested when
// it reads it. One instance at a time; the default actions come back when it
// is destroyed.
class TExitSignals : public QObject {
  Q_OBJECT

 public:
  explicit TExitSignals(QObject* parent = nullptr);
  ~TExitSignals() override;

 signals:
  void ExitRequested();

 private:
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pingard
