// pingard-headless: the watchdog with a console view instead of the window.
// Reads watchdog.ini from the current directory; takes no arguments but
// -h/--help, --version, --outages [--since DAY], --reset-now and
// --check-reset (anything else is refused) and reads no environment. SIGINT,
// SIGTERM and SIGHUP are the exit command, SIGUSR1 prints the host table (on
// Windows: Ctrl-C and the console's close; Enter or a named event, see
// console_commands.h).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/common/history_keeping.h"
#include "app/common/metrics_endpoint.h"
#include "app/common/path_tracer.h"
#include "app/common/probes_refused_hint.h"
#include "app/common/program_arguments.h"
#include "app/headless/console_commands.h"
#include "app/headless/console_view.h"
#include "app/headless/outages_command.h"
#include "app/headless/reset_factory.h"
#include "app/headless/reset_now_command.h"
#include "core/controller.h"
#include "core/defaults.h"
#include "core/error_text.h"
#include "platform/instance_lock.h"
#include "platform/main_dispatcher.h"
#include "platform/system.h"
#include "reset/host_probes.h"

namespace {

// How long the exit command waits for a start-up in progress.
constexpr int kStartupExitWaitMs = 200;

const std::string kUsage =
    std::string(
        "Usage: pingard-headless [-h | --help | --version]\n"
        "       pingard-headless --outages [--since YYYY-MM-DD]\n"
        "       pingard-headless --reset-now\n"
        "       pingard-headless --check-reset\n"
        "Watches the four hosts of ./watchdog.ini and restarts the access point when\n") +
    pingard::kConsoleCommandsUsage +
    "Never start it without a watchdog.ini of your own: the defaults probe public\n"
    "hosts and 192.168.168.1.\n"
    "-h or --help prints this and --version the version, whatever else is given.\n"
    "--outages prints the outages kept in ./history.db as CSV on standard output\n"
    "and exits without watching anything; --since keeps those that started on or\n"
    "after that day (local time) or were still going on then.\n"
    "--reset-now restarts the device of ./watchdog.ini once, now, whatever the\n"
    "reset rule says, prints the outcome (\"Reset OK\" or \"Unable to reset, ...\")\n"
    "and exits with 0 on \"Reset OK\", 1 otherwise, 2 while a watchdog runs in\n"
    "this directory.\n"
    "--check-reset tries every restart step of ./watchdog.ini without restarting\n"
    "anything (telnet stops before the last answer, ssh logs in and runs nothing,\n"
    "http asks with HEAD beside the Url, a command is looked up, not run), prints\n"
    "one line per step and exits with 0 when every step would go through, 1\n"
    "otherwise.\n";

constexpr const char* kProgram = "pingard-headless";

int Answered(const pingard::ArgumentsAnswer& answer) {
  std::fputs(answer.Output.c_str(), stdout);
  std::fputs(answer.Errors.c_str(), stderr);
  return answer.Status;
}

// An argument the program does not know must never start the watchdog (see
// program_arguments.h); -1: none was given, run it.
int CheckArguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const auto answer = pingard::HelpOrVersion(kProgram, arguments, kUsage)) {
    return Answered(*answer);
  }
  const auto refuse = [](const std::string& line) {
    return Answered(pingard::Refusal(kProgram, line));
  };
  if (arguments == std::vector<std::string>{"--reset-now"}) return pingard::RunResetNow();
  if (arguments == std::vector<std::string>{"--check-reset"}) return pingard::RunCheckReset();
  bool outages = false;
  std::optional<pingard::WallMs> since;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--outages" && !outages) {
      outages = true;
    } else if (option == "--since" && !since) {
      if (i + 1 >= arguments.size()) return refuse("--since wants a day as YYYY-MM-DD");
      since = pingard::LocalDayStart(arguments[++i]);
      if (!since) {
        return refuse("--since wants a day as YYYY-MM-DD, not '" + arguments[i] + "'");
      }
    } else if (option == "--reset-now") {
      return refuse("--reset-now goes alone");
    } else if (option == "--check-reset") {
      return refuse("--check-reset goes alone");
    } else {
      return refuse("unknown option '" + option + "'");
    }
  }
  if (!outages) return refuse("--since goes with --outages");
  return pingard::PrintOutages(since.value_or(0));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pingard;

  if (const int status = CheckArguments(argc, argv); status >= 0) return status;

  // Taken before any thread exists, so that only the thread that waits for
  // them hears the exit command and the table request.
  TakeConsoleCommands(ConsoleCommands::ExitAndTable);

  // One watchdog per directory: a second one would probe twice and could
  // restart the device twice.
  InstanceLock instanceLock;
  const InstanceLock::Outcome locked = instanceLock.Acquire(WorkingDirPath());
  if (locked == InstanceLock::Outcome::HeldElsewhere) {
    std::fprintf(stderr, "%s\n",
                 (instanceLock.HeldByPingard() ? AlreadyRunningLine(WorkingDirPath())
                                               : LockHeldLine(WorkingDirPath()))
                     .c_str());
    return 1;
  }
  if (locked == InstanceLock::Outcome::Refused) {
    std::fprintf(stderr, "%s\n", LockRefusedLine(instanceLock.Problem()).c_str());
    return 1;
  }

  LoopDispatcher dispatcher;
  ConsoleView view(stdout);
  MainController controller(view, dispatcher, Edition104Defaults(), HeadlessResetSessionFactory());
  controller.SetPathTracer(MakePathTracer());
  controller.SetHostProbeFactory(MakeHostProbe);

  controller.ProbesRefused = [] {
    std::fputs(ProbesRefusedHint(ExecutablePath()).c_str(), stderr);
  };
  controller.Warn = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

  // Start-up reads and writes the settings file once per setting, which can
  // take a while for a large file. The exit command must not wait for it:
  // when start-up has not finished soon after the signal, the process ends
  // there (every settings write is a whole-file rename, so nothing is lost).
  std::atomic<bool> started{false};
  std::thread signalThread([&] {
    for (;;) {
      const ConsoleCommand command = WaitForConsoleCommand(Event::kInfinite);
      if (command == ConsoleCommand::None) continue;
      if (command == ConsoleCommand::Table) {
        dispatcher.Invoke([&] { view.PrintRows(); });
        continue;
      }
      dispatcher.Invoke([&] {
        controller.SetExiting();
        dispatcher.Quit();
      });
      for (int waited = 0; !started.load() && waited < kStartupExitWaitMs; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!started.load()) {
        std::fflush(stdout);
        ConsoleCommandsDone();
        std::_Exit(0);
      }
      return;
    }
  });

  const std::string error = controller.FormCreate();
  started = true;
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", ErrorBoxText(error).c_str());
    controller.FormDestroy();
    std::fflush(nullptr);
    // The signal thread waits for the exit command for good; it is not joined.
    std::_Exit(1);
  }

  // Ended after FormDestroy: the controller tells its observers until then.
  const std::string listen = controller.CurrentSettings().MetricsListen;
  // An address that cannot be listened on is said once; the watching goes on
  // without /metrics.
  const MetricsStart metrics = StartMetricsEndpoint(listen);
  if (!metrics.Reason.empty()) {
    std::fprintf(stderr, "%s\n", MetricsListenErrorLine(listen, metrics.Reason).c_str());
  }
  if (!metrics.Notice.empty()) std::fprintf(stderr, "%s\n", metrics.Notice.c_str());
  if (!metrics.Warning.empty()) std::fprintf(stderr, "%s\n", metrics.Warning.c_str());
  if (metrics.Endpoint) controller.AddObserver(metrics.Endpoint->Observer());
  // The break and verdict lines.
  controller.AddObserver(view);

  // The history is kept beside the settings; the watching never depends on it.
  auto history = KeepHistory(controller.CurrentSettings(), [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  });
  if (history) controller.AddObserver(*history);

  dispatcher.Run();
  signalThread.join();
  controller.FormDestroy();
  // Its last batch is committed before the process may _exit, or left
  // behind after the history's bound (a disk that hangs).
  const bool historyLeft = history && !history->Close();
  history.reset();
  view.PrintRows();
  std::fflush(stdout);
  ConsoleCommandsDone();
  // A worker still inside a probe, or the history's writer inside a write,
  // was left running: end without destructors under it.
  if (controller.HasAbandonedThreads() || historyLeft) std::_Exit(0);
  return 0;
}
