#include "app/headless/console_commands.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace pingard {

const char* const kConsoleCommandsUsage =
    "the link is down. Without arguments it runs until SIGINT, SIGTERM or SIGHUP;\n"
    "SIGUSR1 prints the host table. Output: one line per event on standard output.\n";

namespace {

sigset_t taken;
bool exitCame = false;  // only the waiting thread touches it

}  // namespace

void TakeConsoleCommands(ConsoleCommands which) {
  sigemptyset(&taken);
  sigaddset(&taken, SIGINT);
  sigaddset(&taken, SIGTERM);
  sigaddset(&taken, SIGHUP);  // a terminal that went away, or a service manager's hangup
  if (which == ConsoleCommands::ExitAndTable) sigaddset(&taken, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  if (which == ConsoleCommands::ExitAndTable) signal(SIGPIPE, SIG_IGN);
}

ConsoleCommand WaitForConsoleCommand(uint32_t timeoutMs) {
  if (exitCame) return ConsoleCommand::Exit;
  int signal = 0;
  if (timeoutMs == 0xFFFFFFFFu) {
    if (sigwait(&taken, &signal) != 0) return ConsoleCommand::None;
  } else {
    const timespec slice{static_cast<time_t>(timeoutMs / 1000),
                         static_cast<long>(timeoutMs % 1000) * 1'000'000};
    signal = sigtimedwait(&taken, nullptr, &slice);
    if (signal <= 0) return ConsoleCommand::None;
  }
  if (signal == SIGUSR1) return ConsoleCommand::Table;
  exitCame = true;
  return ConsoleCommand::Exit;
}

void ConsoleCommandsDone() {}

}  // namespace pingard
