#include "app/headless/reset_now_command.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/headless/console_commands.h"
#include "app/headless/reset_factory.h"
#include "core/error_text.h"
#include "core/main_view.h"
#include "core/monitor_events.h"
#include "core/settings.h"
#include "core/status_reporter.h"
#include "platform/event.h"
#include "platform/instance_lock.h"
#include "platform/main_dispatcher.h"
#include "platform/profile_file.h"
#include "platform/safe_files.h"
#include "platform/system.h"

namespace pingard {

namespace {

// There is no window: the status operations' texts go nowhere but
// watchdog.log, and the outcome is heard as an observer hears it.
class NoView : public IMainView {
 public:
  void SetHostText(int32_t, HostColumn, const std::string&) override {}
  std::string HostText(int32_t, HostColumn) const override { return std::string(); }
  void SetStatusText(const std::string&) override {}
  int TrayImageIndex() const override { return trayIndex_; }
  void SetTrayImage(int index) override { trayIndex_ = index; }

 private:
  int trayIndex_ = 0;
};

class OutcomeRecorder : public IMonitorObserver {
 public:
  void ResetEnded(WallMs, ResetOutcome outcome, const std::string& text) override {
    Outcome = outcome;
    Text = text;
  }
  ResetOutcome Outcome = ResetOutcome::ConnectFailed;
  std::string Text;  // empty until the session has reported its outcome
};

int Say(const std::string& line, int status) {
  std::fprintf(stderr, "pingard-headless: %s\n", line.c_str());
  return status;
}

}  // namespace

// Waits for the exit command (SIGINT, SIGTERM or SIGHUP, blocked in every thread;
// Ctrl-C on Windows) until Finish; the command calls onSignal once, on this
// object's thread.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    TakeConsoleCommands(ConsoleCommands::ExitOnly);
    thread_ = std::thread([this] { Watch(); });
  }
  ~InterruptWatch() { Finish(); }
  void Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Interrupted() const { return interrupted_; }

 private:
  void Watch() {
    while (!done_) {
      if (WaitForConsoleCommand(100) == ConsoleCommand::Exit) {
        interrupted_ = true;
        onSignal_();
        return;
      }
    }
  }

  std::function<void()> onSignal_;
  std::atomic<bool> done_{false};
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

int RunResetNow() {
  // SIGINT, SIGTERM and SIGHUP stop the session (a command with everything it
  // started) and end the program; the lock goes with it.
  Event stop(Event::Mode::Manual, false);
  LoopDispatcher dispatcher;
  InterruptWatch interrupt([&stop, &dispatcher] {
    stop.Set();
    dispatcher.Quit();
  });

  const std::string directory = WorkingDirPath();
  InstanceLock lock;
  const InstanceLock::Outcome locked = lock.Acquire(directory);
  if (locked == InstanceLock::Outcome::HeldElsewhere && lock.HeldByPingard()) {
    return Say("Pingard is running in " + directory +
                   " (it holds the directory's lock); restart the device from it, or stop it "
                   "before --reset-now",
               2);
  }
  if (locked == InstanceLock::Outcome::HeldElsewhere) {
    return Say(directory + kInstanceLockFile +
                   " is locked by another process (pid unknown), not by a Pingard; stop it "
                   "before --reset-now",
               2);
  }
  if (locked == InstanceLock::Outcome::Refused) {
    std::fprintf(stderr, "%s\n", LockRefusedLine(lock.Problem()).c_str());
    return 1;
  }

  // Without a settings file of the user's own the defaults would restart
  // 192.168.168.1.
  const std::string path = directory + "watchdog.ini";
  if (const std::string problem = SettingsFileProblem(path); !problem.empty()) {
    std::fprintf(stderr, "%s\n", ErrorBoxText(problem).c_str());
    return 1;
  }
  if (!FileExists(path)) {
    return Say("no " + path + "; --reset-now restarts only a device that file names", 1);
  }
  const Settings settings = ReadResetSettings(
      TIniFile(path), [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (const std::string exposed = PasswordExposureWarning(TIniFile(path), settings);
      !exposed.empty()) {
    std::fprintf(stderr, "%s\n", exposed.c_str());
  }

  NoView view;
  OutcomeRecorder outcome;
  const std::vector<IMonitorObserver*> observers = {&outcome};
  StatusReporter reporter(view, settings.ResetHostName, observers);
  Event idle(Event::Mode::Auto, false);  // the reset token, taken by this session

  SessionContext context;
  context.ResetHostName = settings.ResetHostName;
  context.Restart = settings.Restart;
  context.Challenges = &settings.Challenges;
  context.Answers = &settings.Answers;
  context.ResetIdleEvent = &idle;
  context.StopEvent = &stop;
  context.Dispatcher = &dispatcher;
  context.Reporter = &reporter;
  // A key learnt on first use is stored as the watchdog would store it.
  context.StoreHostKey = [&path](const std::string& hostKey) {
    try {
      TIniFile ini(path);
      WriteResetHostKey(ini, hostKey);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Pingard: %s; the device's SSH key is not stored\n", error.what());
    }
  };

  // The session gives the token back as its very last act.
  const uint64_t listener = idle.AddSetListener([&dispatcher] { dispatcher.Quit(); });
  std::unique_ptr<IResetSession> session;
  try {
    session = HeadlessResetSessionFactory()(context);
  } catch (const std::exception& error) {
    idle.RemoveSetListener(listener);
    return Say(std::string("the reset session could not be started: ") + error.what(), 1);
  }
  if (session) {
    dispatcher.Run();
    if (interrupt.Interrupted()) session->Terminate();
    session->WaitFor(Event::kInfinite);
    session.reset();
  }
  idle.RemoveSetListener(listener);
  interrupt.Finish();

  if (interrupt.Interrupted()) {
    return Say("interrupted: the reset session was stopped and not recorded in watchdog.log", 1);
  }

  if (outcome.Text.empty()) return Say("the reset session ended without an outcome", 1);
  std::printf("%s\n", outcome.Text.c_str());
  std::fflush(stdout);
  return outcome.Outcome == ResetOutcome::Ok ? 0 : 1;
}

}  // namespace pingard
