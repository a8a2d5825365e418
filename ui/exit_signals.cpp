#include "ui/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace pingard {

namespace {

// The signal handler may only touch these, and only with async-signal-safe calls.
int gWakeRead = -1;
int gWakeWrite = -1;
volatile sig_atomic_t gExitAtOnce = 0;

extern "C" void OnExitSignal(int) {
  if (gExitAtOnce) _exit(0);
  const int savedErrno = errno;
  const char byte = 1;
  // A full pipe already holds a pending request; nothing is lost by failing.
  [[maybe_unused]] const ssize_t written = write(gWakeWrite, &byte, 1);
  errno = savedErrno;
}

void SetHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("Unable to create a pipe");
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  notifier_ = new QSocketNotifier(gWakeRead, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ExitSignals::Drain);
  SetHandler(SIGINT, OnExitSignal);
  SetHandler(SIGTERM, OnExitSignal);
  SetHandler(SIGHUP, OnExitSignal);
}

ExitSignals::~ExitSignals() {
  SetHandler(SIGINT, SIG_DFL);
  SetHandler(SIGTERM, SIG_DFL);
  SetHandler(SIGHUP, SIG_DFL);
  delete notifier_;
  close(gWakeRead);
  close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
}

void ExitSignals::Drain() {
  char buffer[64];
  while (read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
  emit ExitRequested();
}

ExitAtOnce::ExitAtOnce() {
  gExitAtOnce = 1;
}

ExitAtOnce::~ExitAtOnce() {
  gExitAtOnce = 0;
}

}  // namespace pingard
