#include "core/controller.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "net/socket_errors.h"
#include "net/socket_interface.h"
#include "platform/profile_file.h"
#include "platform/safe_files.h"
#include "platform/system.h"

namespace pingard {

namespace {

constexpr const char* kConstants = "Constants";
constexpr const char* kResetHost = "ResetHost";

// The script written when ChallengesCount reads 0.
constexpr std::array<std::pair<const char*, const char*>, 3> kDefaultScript = {{
    {"password:", "tulvexon"},
    {"Command>", "reset system"},
    {"(y/n)?", "y"},
}};

constexpr std::array<bool, kHostCount> kDefaultResetEnabled = {true, true, true, false};
constexpr uint32_t kSessionStopWaitMs = 1000;
constexpr int64_t kPlainStepLimit = 1000;

std::string HostSection(int32_t hostIndex) {
  return "Host" + std::to_string(hostIndex + 1);
}

// N of a key "<prefix>N" (any case, N in plain decimal without leading zeros),
// or 0 when the key is not of that form.
int64_t StepNumberOf(std::string_view key, std::string_view prefix) {
  if (key.size() <= prefix.size() || key.size() > prefix.size() + 10) return 0;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = key[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return 0;
  }
  const std::string_view digits = key.substr(prefix.size());
  if (digits[0] == '0') return 0;
  int64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

void DefaultStartSocketInterface() {
  if (!LoadSocketInterface("ws2_32.dll")) {
    throw ESocketError(0, "Error loading Socket interface (ws2_32.dll)!");
  }
}

}  // namespace

struct MainController::SharedState {
  Event StopEvent{Event::Mode::Manual, false};
  Event ResetIdleEvent{Event::Mode::Auto, true};
  std::atomic<int32_t> PingInterval{2000};
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
};

std::string ResolveHostAddress(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return host;
  }
  std::string address = host;
  for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) address = text;
    break;
  }
  ::freeaddrinfo(result);
  return address;
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string ProbesRefusedHint(const std::string& program) {
  return "Pingard: every probe fails: this system allows this program neither raw ICMP sockets\n"
         "(they need the capability CAP_NET_RAW) nor unprivileged ICMP datagram sockets\n"
         "(net.ipv4.ping_group_range does not include its group). Allow one of them:\n"
         "  sudo setcap cap_net_raw+ep " +
         program +
         "\n"
         "  sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
         "(the second for every user; keep it across restarts in /etc/sysctl.d/).\n";
}

MainController::MainController(IMainView& view, IMainDispatcher& dispatcher,
                                 EditionDefaults defaults, ResetSessionFactory resetFactory)
    : shared_(std::make_unique<SharedState>()),
      StartSocketInterface(DefaultStartSocketInterface),
      PingInterval(shared_->PingInterval),
      Challenges(shared_->Challenges),
      Answers(shared_->Answers),
      StopEvent(shared_->StopEvent),
      ResetIdleEvent(shared_->ResetIdleEvent),
      view_(view),
      dispatcher_(dispatcher),
      defaults_(std::move(defaults)),
      resetFactory_(std::move(resetFactory)),
      reporter_(std::make_unique<StatusReporter>(view, ResetHostName)) {}

MainController::~MainController() {
  FormDestroy();
  if (abandoned_) {
    // A thread left behind may still use the events and the script lists.
    KeepForever(shared_.release());
  }
}

std::string MainController::IniPath() const {
  return WorkingDirPath() + "watchdog.ini";
}

bool MainController::WorkersCreated() const {
  for (const auto& worker : PingThreads) {
    if (!worker) return false;
  }
  return true;
}

SessionContext MainController::ResetContext() {
  SessionContext context;
  context.ResetHostName = ResetHostName;
  context.Challenges = &Challenges;
  context.Answers = &Answers;
  context.ResetIdleEvent = &ResetIdleEvent;
  context.StopEvent = &StopEvent;
  context.Dispatcher = &dispatcher_;
  context.Reporter = reporter_.get();
  return context;
}

std::string MainController::FormCreate() {
  Exiting_ = false;
  for (int32_t i = 0; i < kHostCount; ++i) {
    Monitors[static_cast<size_t>(i)] = std::make_unique<TPingObj>(
        view_, PingLabelName(i), AverageLabelName(i), LossLabelName(i), i);
  }
  StopEvent.Reset();
  ResetIdleEvent.Set();
  ResetThread.reset();

  try {
    // A settings file that is not a plain file of a sane size (a FIFO, a
    // device, a link another user planted) stops start-up before it is read.
    const std::string problem = SettingsFileProblem(IniPath());
    if (!problem.empty()) throw std::runtime_error(problem);
    if (DirectoryWritableByOthers(WorkingDirPath())) {
      Say("Pingard: warning: other users may write to " + WorkingDirPath() +
          "; keep watchdog.ini, watchdog.log and comm.log in a directory only you can write to");
    }
    TIniFile ini(IniPath());
    ReadSettings(ini);
    if (!socketInterfaceStarted_) {
      StartSocketInterface();
      socketInterfaceStarted_ = true;
    }
    CreateWorkers(ini);
    for (auto& worker : PingThreads) worker->Start();
  } catch (const std::exception& error) {
    startupFailed_ = true;
    const std::string message = error.what();
    return message.empty() ? std::string("Error") : message;
  }
  return std::string();
}

void MainController::ReadSettings(TIniFile& ini) {
  MaxTimeouts = ini.ReadInteger(kConstants, "MaxTimeouts", 5);
  ini.WriteInteger(kConstants, "MaxTimeouts", MaxTimeouts);
  PingInterval.store(ReadCheckedInteger(ini, kConstants, "PingInterval", kDefaultPingInterval,
                                        PingIntervalAllowed, "0 to 2147483647"));
  ini.WriteInteger(kConstants, "PingInterval", PingInterval.load());
  ResetHostName = ini.ReadString(kResetHost, "Hostname", kDefaultResetHost);
  ini.WriteString(kResetHost, "Hostname", ResetHostName);

  int32_t count = ini.ReadInteger(kResetHost, "ChallengesCount", 0);
  if (count == 0) {
    ini.WriteInteger(kResetHost, "ChallengesCount", 3);
    for (size_t step = 0; step < kDefaultScript.size(); ++step) {
      const std::string n = std::to_string(step + 1);
      ini.WriteString(kResetHost, "Challenge" + n, kDefaultScript[step].first);
      ini.WriteString(kResetHost, "Answer" + n, kDefaultScript[step].second);
    }
    count = 3;
  }

  Challenges.clear();
  Answers.clear();
  if (count > 0) {
    // Steps past the last one named in the file all read as empty, and a
    // session stops at the first empty prompt, which never comes. So any number
    // of them beyond the first plays the same: the list is cut there (but never
    // below kPlainStepLimit steps), and a count of two thousand million neither
    // fills the memory nor keeps start-up reading.
    const IniSnapshot snapshot = ini.Snapshot();
    int64_t lastNamed = 0;
    for (const std::string& key : snapshot.ReadKeys(kResetHost)) {
      lastNamed =
          std::max({lastNamed, StepNumberOf(key, "challenge"), StepNumberOf(key, "answer")});
    }
    const int64_t steps = std::min<int64_t>(count, std::max(lastNamed + 1, kPlainStepLimit));
    for (int64_t step = 1; step <= steps; ++step) {
      const std::string n = std::to_string(step);
      Challenges.push_back(snapshot.ReadString(kResetHost, "Challenge" + n, ""));
      Answers.push_back(snapshot.ReadString(kResetHost, "Answer" + n, ""));
    }
  }

  for (int32_t i = 0; i < kHostCount; ++i) {
    const std::string name = ini.ReadString(HostSection(i), "DisplayName",
                                            defaults_.DisplayNames[static_cast<size_t>(i)]);
    view_.SetLabelText(HostLabelName(i), name);
  }
  for (int32_t i = 0; i < kHostCount; ++i) {
    ini.WriteString(HostSection(i), "DisplayName", view_.LabelText(HostLabelName(i)));
  }
  for (int32_t i = 0; i < kHostCount; ++i) {
    Monitors[static_cast<size_t>(i)]->ResetEnabled = ini.ReadBool(
        HostSection(i), "TimeoutDoReset", kDefaultResetEnabled[static_cast<size_t>(i)]);
  }
}

int32_t MainController::ReadCheckedInteger(const TIniFile& ini, const std::string& section,
                                            const std::string& key, int32_t defaultValue,
                                            bool (*allowed)(int32_t), const char* allowedRange) {
  int32_t value = ini.ReadInteger(section, key, defaultValue);
  if (!allowed(value)) {
    // Such a value would switch the watchdog off (a worker that never probes
    // again, a probe that never ends or never succeeds): it is read like one
    // that is not a number at all.
    Say("Pingard: watchdog.ini: [" + section + "] " + key + "=" + std::to_string(value) +
        " is not allowed (" + allowedRange + "); using " + std::to_string(defaultValue));
    value = defaultValue;
  }
  return value;
}

void MainController::Say(const std::string& line) {
  if (Warn) Warn(line);
}

void MainController::CreateWorkers(TIniFile& ini) {
  for (int32_t i = 0; i < kHostCount; ++i) {
    const size_t row = static_cast<size_t>(i);
    const std::string section = HostSection(i);
    std::string host = ini.ReadString(section, "Hostname", "");
    const int32_t timeout = ReadCheckedInteger(ini, section, "Timeout", kDefaultProbeTimeout,
                                               ProbeTimeoutAllowed, "1 to 2147483647");
    if (host.empty()) host = defaults_.HostAddresses[row];
    TPingObj& monitor = *Monitors[row];
    monitor.DisplayName = view_.LabelText(HostLabelName(i));
    ini.WriteString(section, "Hostname", host);
    ini.WriteInteger(section, "Timeout", timeout);
    ini.WriteBool(section, "TimeoutDoReset", monitor.ResetEnabled);
    monitor.AddressText = ResolveHostAddress(host);
    PingThreads[row] = std::make_unique<TPingTh>(
        monitor.AddressText, timeout, i, PingInterval, StopEvent, dispatcher_,
        [this](int32_t hostIndex, int32_t value) { HandleResult(hostIndex, value); });
  }
}

void MainController::HandleResult(int32_t hostIndex, int32_t value) {
  if (Exiting_ || StopEvent.IsSet()) return;
  if (hostIndex < 0 || hostIndex >= kHostCount) return;
  TPingObj* monitor = Monitors[static_cast<size_t>(hostIndex)].get();
  if (monitor == nullptr) return;
  if (value == -1 && !probesRefusedTold_) {
    const TPingTh* worker = PingThreads[static_cast<size_t>(hostIndex)].get();
    if (worker != nullptr && worker->ProbeRefused()) {
      probesRefusedTold_ = true;
      if (ProbesRefused) ProbesRefused();
    }
  }
  HandlePingResult(*monitor, value, MaxTimeouts, [this] { ApplyResetRule(); });
}

void MainController::ApplyResetRule() {
  if (!ResetRuleMet(Monitors, MaxTimeouts)) return;
  if (ResetIdleEvent.Wait(0)) {
    // The previous session gave the token back as its last act; its thread is
    // ending or has ended, and releasing it waits for that.
    ResetThread.reset();
    try {
      if (resetFactory_) ResetThread = resetFactory_(ResetContext());
    } catch (...) {
      ResetThread.reset();
    }
    // No session could be made: the token goes back, or no reset would ever run again.
    if (!ResetThread) ResetIdleEvent.Set();
  }
  for (auto& monitor : Monitors) {
    if (monitor) monitor->ConsecutiveTimeouts = 0;
  }
}

void MainController::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;

  for (auto& worker : PingThreads) {
    if (worker) worker->Terminate();
  }
  StopEvent.Set();

  for (auto& worker : PingThreads) {
    if (!worker) continue;
    // A negative Timeout would be an endless wait; the default bounds it instead.
    const int32_t timeout = worker->ProbeTimeout();
    const uint32_t waitMs = static_cast<uint32_t>(timeout >= 0 ? timeout : kDefaultProbeTimeout);
    if (worker->WaitFor(waitMs)) {
      worker.reset();
    } else {
      // Still inside a probe: left running, and never freed under it.
      worker->Abandon();
      KeepForever(worker.release());
      abandoned_ = true;
    }
  }

  if (!ResetIdleEvent.Wait(0) && ResetThread) {
    ResetThread->Terminate();
    if (ResetThread->WaitFor(kSessionStopWaitMs)) {
      ResetThread.reset();
    } else {
      ResetThread->Abandon();
      KeepForever(ResetThread.release());
      abandoned_ = true;
    }
  }
  ResetThread.reset();

  if (!abandoned_) {
    Challenges.clear();
    Answers.clear();
  }
}

}  // namespace pingard
