// pingard: the tray program. Reads watchdog.ini from the current directory,
// takes no arguments but -h/--help and --version (anything else is refused
// with status 2) and reads no environment. SIGINT, SIGTERM and SIGHUP are
// the exit command, like the tray menu's quit item. One runs per directory: a
// second one shows the "already running" box and ends with status 1.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/common/metrics_endpoint.h"
#include "app/common/path_tracer.h"
#include "app/common/probes_refused_hint.h"
#include "app/common/program_arguments.h"
#include "app/gui/tray_history.h"
#include "core/controller.h"
#include "core/error_text.h"
#include "platform/instance_lock.h"
#include "platform/safe_files.h"
#include "platform/system.h"
#include "reset/host_probes.h"
#include "reset/reset_check.h"
#include "reset/reset_session.h"
#include "ui/exit_signals.h"
#include "ui/main_form.h"
#include "ui/message_boxes.h"
#include "ui/model/this_edition.h"

namespace {

#if PINGARD_EDITION_10
constexpr const char* kProgram = "pingard-1.0";
#else
constexpr const char* kProgram = "pingard";
#endif

void RejectOpenDialogs() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog->isVisible()) dialog->reject();
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pingard;

  // Decided before Qt starts, so that --help and --version need no display;
  // Qt's own options are refused with the rest (program_arguments.h), and Qt
  // is handed none.
  if (const auto answer =
          TrayArguments(kProgram, std::vector<std::string>(argv + 1, argv + argc))) {
    std::fputs(answer->Output.c_str(), stdout);
    std::fputs(answer->Errors.c_str(), stderr);
    return answer->Status;
  }
  argc = 1;

  // A device that closes the telnet connection must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pingard"));
  QApplication::setQuitOnLastWindowClosed(false);

  QtMessageBoxes boxes;
  ExitSignals exitSignals;

  // Two watchdogs in one directory would share watchdog.ini and the logs and
  // could both reset the device: the directory's lock file is taken before
  // start-up reads or writes anything in it. A directory where it cannot be
  // made (no write permission) takes no lock and start-up goes on as it
  // always did. Held until main returns; the kernel drops it with the process.
  InstanceLock instanceLock;
  const std::string directory = WorkingDirPath();
  const InstanceLock::Outcome locked = instanceLock.Acquire(directory);
  if (locked == InstanceLock::Outcome::HeldElsewhere || locked == InstanceLock::Outcome::Refused) {
    const bool pingard = instanceLock.HeldByPingard();
    const bool refused = locked == InstanceLock::Outcome::Refused;
    std::fprintf(stderr, "%s\n",
                 (refused   ? LockRefusedLine(instanceLock.Problem())
                  : pingard ? AlreadyRunningLine(directory)
                            : LockHeldLine(directory))
                     .c_str());
    // The exit command closes the box; the program ends refused either way.
    QObject::connect(&exitSignals, &ExitSignals::ExitRequested, &app, &RejectOpenDialogs);
    boxes.GeneralError(nullptr, refused   ? LockRefusedText(instanceLock.Problem())
                                : pingard ? AlreadyRunningText(directory)
                                          : LockHeldText(directory));
    return 1;
  }

  // A settings file that is not a plain file (a FIFO, a device, a link
  // another user planted, a huge file) is refused before anything reads it.
  const std::string settingsProblem = SettingsFileProblem(directory + "watchdog.ini");
  if (!settingsProblem.empty()) {
    std::fprintf(stderr, "%s\n", ErrorBoxText(settingsProblem).c_str());
    QObject::connect(&exitSignals, &ExitSignals::ExitRequested, &app, &RejectOpenDialogs);
    boxes.GeneralError(nullptr, ErrorBoxText(settingsProblem));
    return 1;
  }

  // The history, /metrics and ssh (libssh, loaded when a restart needs it).
  const Capabilities capabilities{true, true, true};
  auto form =
      std::make_unique<TMainForm>(ThisEdition(), MakeResetSessionFactory(), boxes, capabilities);
  QObject::connect(&exitSignals, &ExitSignals::ExitRequested, form.get(), &TMainForm::Zav1Click);
  form->Controller().SetPathTracer(MakePathTracer());
  form->Controller().SetHostProbeFactory(MakeHostProbe);
  form->Presenter().SetResetCheck(
      [](const ResetStepSettings& step, const Event& stop) { return CheckResetStep(step, stop); });

  form->Controller().ProbesRefused = [] {
    std::fputs(ProbesRefusedHint(ExecutablePath()).c_str(), stderr);
  };

  // Warnings go to a terminal the program was started from; a desktop
  // start has nobody to read them.
  if (::isatty(STDERR_FILENO)) {
    form->Controller().Warn = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
    };
  }

  const std::string startError = form->Start();

  // Ended after FormDestroy: the controller tells its observers until then.
  MetricsStart metrics;
  const std::string listen = form->Controller().CurrentSettings().MetricsListen;
  if (startError.empty() && !form->Closed()) metrics = StartMetricsEndpoint(listen);
  // An address that cannot be listened on is said once; the watching goes on
  // without /metrics (the box does not stop it, and the exit command closes it).
  if (!metrics.Reason.empty()) {
    std::fprintf(stderr, "%s\n", MetricsListenErrorLine(listen, metrics.Reason).c_str());
    const QMetaObject::Connection closing =
        QObject::connect(&exitSignals, &ExitSignals::ExitRequested, &app, &RejectOpenDialogs);
    boxes.GeneralError(nullptr, MetricsListenBoxText(listen, metrics.Reason));
    QObject::disconnect(closing);
  }
  if (!metrics.Warning.empty()) std::fprintf(stderr, "%s\n", metrics.Warning.c_str());
  if (metrics.Endpoint) form->Controller().AddObserver(metrics.Endpoint->Observer());

  // Link outages for the notifications, and the history beside the settings
  // (the watching never depends on it).
  TrayHistory history(*form, directory, startError.empty() && !form->Closed());

  // The exit command may have come while a start-up error box was open.
  const int result = form->Closed() ? 0 : QApplication::exec();

  const bool abandoned = [&] {
    form->Controller().FormDestroy();
    // Its last batch is committed before the process may _exit, or left
    // behind after the history's bound (a disk that hangs).
    const bool historyLeft = !history.Close();
    return form->Controller().HasAbandonedThreads() || historyLeft;
  }();
  if (abandoned) {
    // A worker still inside a probe, or the history's writer inside a write,
    // was left running: end without running
    // destructors under it.
    std::fflush(nullptr);
    _exit(result);
  }
  form.reset();
  return result;
}
