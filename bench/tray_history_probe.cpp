// pingard_tray_history_probe: the tray program (edition 1.04) made as
// app/gui/main.cpp makes it, which then opens its own history window, so
// that its memory can be measured with the window showing the longest range.
//
//   pingard_tray_history_probe [SETTLE_MS [OPEN_MS]]
//
// Started by the history's comparison in a directory holding watchdog.ini
// (loopback hosts only) and history.db, with QT_QPA_PLATFORM=offscreen.
// SETTLE_MS (default 3000) after start-up it prints the memory so far, opens
// the history window (menu "Historie"), chooses "30 dní" and all hosts, lets
// the event loop run OPEN_MS (default 5000), prints the memory again and
// ends through the exit command. Printed, one "name<TAB>value" a line:
//   closed_hwm_kb, closed_rss_kb   VmHWM and VmRSS before the window opened
//   open_hwm_kb, open_rss_kb       the same with the window open
//   reader_open                    1 when the window could read history.db
//   outages_shown                  the rows of the window's outage table
// Status 1 when start-up failed or the window could not read the history.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/common/metrics_endpoint.h"
#include "app/gui/tray_history.h"
#include "platform/system.h"
#include "reset/reset_session.h"
#include "ui/exit_signals.h"
#include "ui/history_form.h"
#include "ui/main_form.h"
#include "ui/message_boxes.h"
#include "ui/model/edition.h"

namespace {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0)
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

void PrintMemory(const char* when) {
  std::printf("%s_hwm_kb\t%ld\n%s_rss_kb\t%ld\n", when, StatusKb("VmHWM"), when, StatusKb("VmRSS"));
  std::fflush(stdout);
}

int Milliseconds(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pingard;
  const int settleMs = Milliseconds(argc, argv, 1, 3000);
  const int openMs = Milliseconds(argc, argv, 2, 5000);

  std::signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pingard"));
  QApplication::setQuitOnLastWindowClosed(false);

  QtMessageBoxes boxes;
  ExitSignals exitSignals;
  const std::string directory = WorkingDirPath();

  // The tray program's own making of its window, controller and history.
  auto form = std::make_unique<TMainForm>(Edition104(), MakeResetSessionFactory(), boxes);
  QObject::connect(&exitSignals, &ExitSignals::ExitRequested, form.get(), &TMainForm::Zav1Click);
  const std::string startError = form->Start();
  if (!startError.empty() || form->Closed()) {
    std::fprintf(stderr, "start-up failed: %s\n", startError.c_str());
    return 1;
  }
  MetricsStart metrics = StartMetricsEndpoint(form->Controller().CurrentSettings().MetricsListen);
  if (metrics.Endpoint) form->Controller().AddObserver(metrics.Endpoint->Observer());
  TrayHistory history(*form, directory, true);

  // The window with the longest range, for all hosts, as a user picks them.
  bool readerOpen = false;
  QTimer::singleShot(settleMs, form.get(), [&] {
    PrintMemory("closed");
    form->OpenHistory();
    HistoryForm* window = form->OpenHistoryForm();
    window->HostBox->setCurrentIndex(0);                               // "Všechny adresy"
    window->RangeBox->setCurrentIndex(window->RangeBox->count() - 1);  // "30 dní"
    QTimer::singleShot(openMs, form.get(), [&] {
      HistoryForm* shown = form->OpenHistoryForm();
      readerOpen = shown != nullptr && shown->ReaderOpen();
      PrintMemory("open");
      std::printf("reader_open\t%d\noutages_shown\t%zu\n", readerOpen ? 1 : 0,
                  shown != nullptr ? shown->ShownOutages().size() : 0);
      std::fflush(stdout);
      form->Zav1Click();
    });
  });
  const int result = QApplication::exec();

  form->Controller().FormDestroy();
  history.Close();
  if (form->Controller().HasAbandonedThreads()) {
    std::fflush(nullptr);
    _exit(readerOpen ? result : 1);
  }
  form.reset();
  return readerOpen ? result : 1;
}
