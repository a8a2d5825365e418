// pingard-headless: the watchdog with a console view instead of the window.
// Reads watchdog.ini from the current directory; takes no arguments and reads
// no environment. SIGINT and SIGTERM are the exit command, SIGUSR1 prints the
// host table.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/headless/console_view.h"
#include "app/headless/reset_factory.h"
#include "core/controller.h"
#include "core/defaults.h"
#include "platform/main_dispatcher.h"
#include "platform/system.h"

int main() {
  using namespace pingard;

  // Blocked before any thread exists, so every thread inherits the mask and the
  // signals reach only the thread that waits for them: no signal handler runs.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A reader that went away must not end the watchdog.
  signal(SIGPIPE, SIG_IGN);

  LoopDispatcher dispatcher;
  TConsoleView view(stdout);
  TMainController controller(view, dispatcher, Edition104Defaults(), HeadlessResetSessionFactory());

  controller.ProbesRefused = [] {
    std::fputs(ProbesRefusedHint(ExecutablePath()).c_str(), stderr);
  };

  const std::string error = controller.FormCreate();
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", ErrorBoxText(error).c_str());
    controller.FormDestroy();
    return 1;
  }

  std::thread signalThread([&] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (signal == SIGUSR1) {
        dispatcher.Invoke([&] { view.PrintRows(); });
        continue;
      }
      dispatcher.Invoke([&] {
        controller.SetExiting();
        dispatcher.Quit();
      });
      return;
    }
  });

  dispatcher.Run();
  signalThread.join();
  controller.FormDestroy();
  view.PrintRows();
  std::fflush(stdout);
  // A worker still inside a probe was left running: end without destructors under it.
  if (controller.HasAbandonedThreads()) _exit(0);
  return 0;
}
