#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/defaults.h"
#include "core/main_view.h"
#include "core/ping_monitor.h"
#include "core/ping_worker.h"
#include "core/reset_seam.h"
#include "core/status_reporter.h"
#include "platform/event.h"
#include "platform/main_dispatcher.h"

namespace pingard {

// The host name resolver used at start-up and by the settings dialog: the first
// IPv4 address in dotted-decimal form, or the text unchanged.
std::string ResolveHostAddress(const std::string& host);

// Owns everything start-up creates, until shutdown. Main thread only, except
// where a member says otherwise.
class TMainController {
 public:
  TMainController(IMainView& view, IMainDispatcher& dispatcher, TEditionDefaults defaults,
                  TResetSessionFactory resetFactory);
  ~TMainController();  // runs FormDestroy if it has not run

  // Start-up. Returns an empty text when it completed, else the message of the
  // error that stopped it (no worker was started then).
  std::string FormCreate();
  // Shutdown: bounded waits, nothing stopped by force.
  void FormDestroy();

  // The worker results' handler, on the main thread.
  void HandleResult(int32_t hostIndex, int32_t value);

  bool Exiting() const { return Exiting_; }
  void SetExiting() { Exiting_ = true; }
  // True when start-up created the workers (the settings dialog may touch them).
  bool WorkersCreated() const;

  std::string IniPath() const;  // WorkingDirPath() + "watchdog.ini"

  // Settings in force.
  std::atomic<int32_t> PingInterval{2000};  // read by the workers
  int32_t MaxTimeouts = 5;
  std::string ResetHostName;
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;

  std::array<std::unique_ptr<TPingObj>, 4> Monitors;
  std::array<std::unique_ptr<TPingTh>, 4> PingThreads;
  Event StopEvent{Event::Mode::Manual, false};
  Event ResetIdleEvent{Event::Mode::Auto, true};
  std::unique_ptr<IResetSession> ResetThread;

 private:
  bool Exiting_ = false;
  // implementation detail members follow
};

}  // namespace pingard
