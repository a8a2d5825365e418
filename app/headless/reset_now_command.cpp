#include "app/headless/reset_now_command.h"

#include <algorithm>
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
#include "core/command_words.h"
#include "core/error_text.h"
#include "core/main_view.h"
#include "core/monitor_events.h"
#include "core/settings.h"
#include "core/status_reporter.h"
#include "core/url_parts.h"
#include "platform/event.h"
#include "platform/instance_lock.h"
#include "platform/main_dispatcher.h"
#include "platform/profile_file.h"
#include "platform/safe_files.h"
#include "platform/system.h"
#include "reset/reset_check.h"
#include "reset/transcript.h"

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

// The device settings of the file at path, with the warnings on standard
// error; false (and a line that says why) when there is no file of the
// user's own: the defaults would name 192.168.168.1. what: "--reset-now
// restarts", as the line says what the option does only with a file.
bool ReadDeviceSettings(const std::string& path, const std::string& what, Settings& settings) {
  if (const std::string problem = SettingsFileProblem(path); !problem.empty()) {
    std::fprintf(stderr, "%s\n", ErrorBoxText(problem).c_str());
    return false;
  }
  if (!FileExists(path)) {
    Say("no " + path + "; " + what + " only a device that file names", 1);
    return false;
  }
  settings = ReadResetSettings(
      TIniFile(path), [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (const std::string exposed = PasswordExposureWarning(TIniFile(path), settings);
      !exposed.empty()) {
    std::fprintf(stderr, "%s\n", exposed.c_str());
  }
  return true;
}

// What a line of --check-reset names the step's device by: the host for
// telnet and ssh, the Url's host (never its credentials) for http, the
// program for a command (without the password, should it be there).
std::string CheckedDevice(const ResetStepSettings& step) {
  const RestartSettings& restart = step.Restart;
  std::string device = step.HostName;
  if (restart.Method == ResetMethod::Http) {
    device = UrlAuthority(restart.Url);
  } else if (restart.Method == ResetMethod::Command) {
    const CommandWords words = SplitCommandWords(restart.Command);
    device = words.Words.empty() ? std::string() : words.Words.front();
    device = MaskEchoedAnswers(device, {restart.Password});
  }
  return std::string(ResetMethodName(restart.Method)) + " " + device;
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

  const std::string path = directory + "watchdog.ini";
  Settings settings;
  if (!ReadDeviceSettings(path, "--reset-now restarts", settings)) return 1;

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

std::string CheckResetLine(int32_t stepNumber, const ResetStepSettings& step,
                           const ResetCheckResult& result) {
  std::string line = "Step " + std::to_string(stepNumber) + " (" + CheckedDevice(step) + "): ";
  if (result.Ok) return line + "ok, the restart would go through";
  // The reason names the script step where there is one ("invalid response in step #2").
  line += "failed: " + result.Reason;
  if (!result.DeviceSaid.empty()) {
    std::string said = result.DeviceSaid;
    std::replace(said.begin(), said.end(), '\n', ' ');
    line += "; the device said: " + said;
  }
  return line;
}

int RunCheckReset() {
  Event stop(Event::Mode::Manual, false);
  InterruptWatch interrupt([&stop] { stop.Set(); });

  const std::string path = WorkingDirPath() + "watchdog.ini";
  Settings settings;
  if (!ReadDeviceSettings(path, "--check-reset checks", settings)) return 1;

  bool allOk = true;
  for (const int32_t number : ResetLadder(settings)) {
    const ResetStepSettings step = ResetStep(settings, number);
    const ResetCheckResult result = CheckResetStep(step, stop);
    if (interrupt.Interrupted()) break;
    allOk = allOk && result.Ok;
    std::printf("%s\n", CheckResetLine(number, step, result).c_str());
    std::fflush(stdout);
  }
  interrupt.Finish();
  if (interrupt.Interrupted()) return Say("interrupted: the check was stopped", 1);
  return allOk ? 0 : 1;
}

}  // namespace pingard
