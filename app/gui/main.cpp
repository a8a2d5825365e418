// pingard: the tray program. Reads watchdog.ini from the current directory,
// takes no arguments and reads no environment. SIGINT and SIGTERM are the
// exit command, like "Ukončit" in the tray menu.
#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <memory>

#include "core/controller.h"
#include "platform/system.h"
#include "reset/reset_session.h"
#include "ui/edition.h"
#include "ui/exit_signals.h"
#include "ui/main_form.h"
#include "ui/message_boxes.h"

namespace {

pingard::TEdition ThisEdition() {
#if PINGARD_EDITION_10
  return pingard::Edition10();
#elif PINGARD_EDITION_104
  return pingard::Edition104();
#else
#error "Build with PINGARD_EDITION_104 or PINGARD_EDITION_10"
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pingard;

  // A device that closes the telnet connection must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pingard"));
  QApplication::setQuitOnLastWindowClosed(false);

  TQtMessageBoxes boxes;
  auto form = std::make_unique<TMainForm>(ThisEdition(), MakeResetSessionFactory(), boxes);
  TExitSignals exitSignals;
  QObject::connect(&exitSignals, &TExitSignals::ExitRequested, form.get(), &TMainForm::Zav1Click);

  form->Controller().ProbesRefused = [] {
    std::fputs(ProbesRefusedHint(ExecutablePath()).c_str(), stderr);
  };

  form->Start();
  // The exit command may have come while a start-up error box was open.
  const int result = form->Closed() ? 0 : QApplication::exec();

  const bool abandoned = [&] {
    form->Controller().FormDestroy();
    return form->Controller().HasAbandonedThreads();
  }();
  if (abandoned) {
    // A worker still inside a probe was left running: end without running
    // destructors under it.
    std::fflush(nullptr);
    _exit(result);
  }
  form.reset();
  return result;
}
