#include "core/controller.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "net/host_address.h"
#include "net/socket_errors.h"
#include "net/socket_interface.h"
#include "platform/child_groups.h"
#include "platform/profile_file.h"
#include "platform/safe_files.h"
#include "platform/system.h"

namespace pingard {

namespace {

constexpr uint32_t kSessionStopWaitMs = 1000;
// A tracer returns early once asked to: this long is left for that at shutdown.
constexpr uint32_t kTraceStopWaitMs = 1000;

void DefaultStartSocketInterface() {
  if (!LoadSocketInterface("ws2_32.dll")) {
    throw ESocketError(0, "Error loading Socket interface (ws2_32.dll)!");
  }
}

}  // namespace

struct MainController::SharedState {
  Event StopEvent{Event::Mode::Manual, false};
  Event ResetIdleEvent{Event::Mode::Auto, true};
  std::atomic<int32_t> PingInterval{kDefaultPingInterval};
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
  std::array<ResetStepSettings, kMaxResetSteps - 1> Steps;
};

MainController::MainController(IMainView& view, IMainDispatcher& dispatcher,
                               EditionDefaults defaults, ResetSessionFactory resetFactory)
    : shared_(std::make_unique<SharedState>()),
      StartSocketInterface(DefaultStartSocketInterface),
      PingInterval(shared_->PingInterval),
      Challenges(shared_->Challenges),
      Answers(shared_->Answers),
      Steps(shared_->Steps),
      StopEvent(shared_->StopEvent),
      ResetIdleEvent(shared_->ResetIdleEvent),
      view_(view),
      dispatcher_(dispatcher),
      defaults_(std::move(defaults)),
      resetFactory_(std::move(resetFactory)),
      reporter_(std::make_unique<StatusReporter>(view, ResetHostName, observers_)) {
  observers_.push_back(&guard_);
  observers_.push_back(&sessionEnds_);
  guard_.SetEventLog(StatusReporter::WriteEventLog);
}

// FormDestroy has to come first, as it sets abandoned_; it returns at once if it already ran.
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

// CreateWorkers fills the rows in order, so a start-up that stops at the third host gives false
// here. So does a call after FormDestroy, which empties the rows.
bool MainController::WorkersCreated() const {
  for (const auto& worker : PingThreads) {
    if (!worker) return false;
  }
  return true;
}

ResetStepSettings MainController::StepSettings(int32_t step) const {
  Settings settings;
  settings.ResetHostName = ResetHostName;
  settings.Restart = restart_;
  settings.Steps = Steps;
  return ResetStep(settings, step);
}

SessionContext MainController::ResetContext(int32_t step) {
  SessionContext context;
  context.Step = step;
  if (step >= 2 && step <= kMaxResetSteps) {
    ResetStepSettings& settings = Steps[static_cast<size_t>(step - 2)];
    // A step without a Hostname of its own restarts the reset host.
    context.ResetHostName = settings.HostName.empty() ? ResetHostName : settings.HostName;
    context.Restart = settings.Restart;
    context.Challenges = &settings.Challenges;
    context.Answers = &settings.Answers;
  } else {
    context.ResetHostName = ResetHostName;
    context.Restart = restart_;
    context.Challenges = &Challenges;
    context.Answers = &Answers;
  }
  context.ResetIdleEvent = &ResetIdleEvent;
  context.StopEvent = &StopEvent;
  context.Dispatcher = &dispatcher_;
  context.Reporter = reporter_.get();
  context.StoreHostKey = [this, step](const std::string& hostKey) {
    StoreResetHostKey(step, hostKey);
  };
  return context;
}

std::string MainController::FormCreate() {
  Exiting_ = false;
  for (int32_t i = 0; i < kHostCount; ++i) {
    Monitors[static_cast<size_t>(i)] = std::make_unique<TPingObj>(view_, i);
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
          "; keep watchdog.ini, watchdog.log, comm.log and history.db in a directory only you can "
          "write to");
    }
    TIniFile ini(IniPath());
    Settings settings;
    ReadStartupSettings(
        ini, defaults_, settings,
        [this, &settings](SettingsGroup group, int32_t host) { ApplyGroup(settings, group, host); },
        [this](const std::string& line) { Say(line); });
    if (!socketInterfaceStarted_) {
      StartSocketInterface();
      socketInterfaceStarted_ = true;
    }
    CreateWorkers(ini, settings);
    for (auto& worker : PingThreads) worker->Start();
    TellHostsChanged();
  } catch (const std::exception& error) {
    startupFailed_ = true;
    const std::string message = error.what();
    return message.empty() ? std::string("Error") : message;
  }
  return std::string();
}

Settings MainController::CurrentSettings() const {
  Settings settings;
  settings.MaxTimeouts = MaxTimeouts;
  settings.PingInterval = PingInterval.load();
  settings.ResetHostName = ResetHostName;
  settings.Challenges = Challenges;
  settings.Answers = Answers;
  settings.HistoryEnabled = historyEnabled_;
  settings.HistoryRetentionDays = historyRetentionDays_;
  settings.HistoryMaxSizeMiB = historyMaxSizeMiB_;
  settings.NotifyEnabled = notifyEnabled_;
  settings.MetricsListen = metricsListen_;
  settings.Restart = restart_;
  settings.Guard = guard_.Config();
  settings.MinHostsDown = minHostsDown_;
  settings.Degraded = degradedSettings_;
  settings.Steps = Steps;
  for (size_t row = 0; row < settings.Hosts.size(); ++row) {
    HostSettings& host = settings.Hosts[row];
    if (const TPingObj* monitor = Monitors[row].get()) {
      host.Address = monitor->AddressText;
      host.DisplayName = monitor->DisplayName;
      host.ResetEnabled = monitor->ResetEnabled;
    }
    const TPingTh* worker = PingThreads[row].get();
    host.Timeout = worker ? worker->ProbeTimeout() : kDefaultProbeTimeout;
    host.Check = checks_[row].Check;
    host.Port = checks_[row].Port;
    host.Query = checks_[row].Query;
    host.Url = checks_[row].Url;
  }
  return settings;
}

void MainController::ApplySettings(const Settings& settings) {
  TIniFile ini(IniPath());
  try {
    const Settings inForce = CurrentSettings();
    WriteDialogSettings(ini, settings, inForce,
                        [this, &settings](SettingsGroup group, int32_t host) {
                          ApplyGroup(settings, group, host);
                        });
  } catch (...) {
    TellHostsChanged();  // what was put in force before the failed write
    throw;
  }
  TellHostsChanged();
}

void MainController::AddObserver(IMonitorObserver& observer) {
  observers_.push_back(&observer);
  // Until start-up has made the workers nothing is sent here; the TellHostsChanged at the end of
  // FormCreate reaches this observer instead.
  if (WorkersCreated()) observer.HostsChanged(Hosts());
}

HostIdentities MainController::Hosts() const {
  HostIdentities hosts;
  for (size_t row = 0; row < hosts.size(); ++row) {
    if (const TPingObj* monitor = Monitors[row].get()) {
      hosts[row].Address = monitor->AddressText;
      hosts[row].DisplayName = monitor->DisplayName;
      hosts[row].ResetEnabled = monitor->ResetEnabled;
    }
    hosts[row].Check = checks_[row].Check;
  }
  return hosts;
}

void MainController::TellHostsChanged() {
  if (observers_.empty()) return;
  const HostIdentities hosts = Hosts();
  for (IMonitorObserver* observer : observers_) observer->HostsChanged(hosts);
}

void MainController::ApplyGroup(const Settings& settings, SettingsGroup group, int32_t host) {
  switch (group) {
    case SettingsGroup::MaxTimeouts:
      MaxTimeouts = settings.MaxTimeouts;
      break;
    case SettingsGroup::PingInterval:
      PingInterval.store(settings.PingInterval);
      break;
    case SettingsGroup::ResetHostName:
      ResetHostName = settings.ResetHostName;
      break;
    case SettingsGroup::Script:
      Challenges = settings.Challenges;
      Answers = settings.Answers;
      break;
    case SettingsGroup::DisplayNames:
      for (int32_t i = 0; i < kHostCount; ++i) {
        ShowDisplayName(i, settings.Hosts[static_cast<size_t>(i)].DisplayName);
      }
      break;
    case SettingsGroup::ResetEnabled:
      for (size_t row = 0; row < Monitors.size(); ++row) {
        Monitors[row]->ResetEnabled = settings.Hosts[row].ResetEnabled;
      }
      break;
    case SettingsGroup::Restart:
      restart_ = settings.Restart;
      Steps = settings.Steps;
      guard_.Configure(settings.Guard);
      guard_.SetLadder(ResetLadder(settings));
      break;
    case SettingsGroup::Added:
      historyEnabled_ = settings.HistoryEnabled;
      historyRetentionDays_ = settings.HistoryRetentionDays;
      historyMaxSizeMiB_ = settings.HistoryMaxSizeMiB;
      notifyEnabled_ = settings.NotifyEnabled;
      metricsListen_ = settings.MetricsListen;
      break;
    case SettingsGroup::Quality:
      minHostsDown_ = settings.MinHostsDown;
      degradedSettings_ = settings.Degraded;
      quality_.Configure(settings.Degraded);
      break;
    case SettingsGroup::Host: {
      // After a start-up that stopped early some of these were never made.
      const size_t row = static_cast<size_t>(host);
      const HostSettings& values = settings.Hosts[row];
      TPingObj* monitor = Monitors[row].get();
      TPingTh* worker = PingThreads[row].get();
      if (monitor) monitor->DisplayName = values.DisplayName;
      ShowDisplayName(host, values.DisplayName);
      const std::string address = ResolveHostAddress(values.Address);
      if (monitor) monitor->AddressText = address;
      if (worker) worker->SetTargetAddress(address);
      PutCheckInForce(host, values, address);
      if (worker) worker->SetProbeTimeout(values.Timeout);
      if (monitor) monitor->ResetEnabled = values.ResetEnabled;
      break;
    }
  }
}

void MainController::StoreResetHostKey(int32_t step, const std::string& hostKey) {
  // Only a key learnt while none was configured is stored: one the dialog
  // saved meanwhile stays.
  RestartSettings& restart =
      step >= 2 && step <= kMaxResetSteps ? Steps[static_cast<size_t>(step - 2)].Restart : restart_;
  if (!restart.HostKey.empty()) return;
  restart.HostKey = hostKey;
  try {
    TIniFile ini(IniPath());
    WriteResetHostKey(ini, hostKey, step);
  } catch (const EProfileWriteError& error) {
    Say(std::string("Pingard: ") + error.what() + "; the device's SSH key is kept until exit");
  }
}

void MainController::ShowDisplayName(int32_t host, const std::string& name) {
  view_.SetHostText(host, HostColumn::Name, name);
}

void MainController::Say(const std::string& line) {
  if (Warn) Warn(line);
}

void MainController::CreateWorkers(TIniFile& ini, Settings& settings) {
  for (int32_t i = 0; i < kHostCount; ++i) {
    const size_t row = static_cast<size_t>(i);
    TPingObj& monitor = *Monitors[row];
    monitor.DisplayName = settings.Hosts[row].DisplayName;
    ReadStartupHost(ini, defaults_, i, settings, [this](const std::string& line) { Say(line); });
    monitor.AddressText = ResolveHostAddress(settings.Hosts[row].Address);
    PingThreads[row] = std::make_unique<TPingTh>(
        monitor.AddressText, settings.Hosts[row].Timeout, i, PingInterval, StopEvent, dispatcher_,
        [this](int32_t hostIndex, int32_t value) { HandleResult(hostIndex, value); });
    const HostSettings& host = settings.Hosts[row];
    PutCheckInForce(i, host, monitor.AddressText);
    if (host.Check == HostCheck::Http && host.Url.empty()) {
      Say("Pingard: watchdog.ini: [Host" + std::to_string(i + 1) +
          "] Check=http needs a Url; its probes fail");
    }
  }
}

std::unique_ptr<IHostProbe> MainController::MakeProbe(HostCheck check) const {
  if (check == HostCheck::Icmp || !probeFactory_) return nullptr;
  try {
    return probeFactory_(check);
  } catch (...) {
    // A prober that cannot be made fails the host's probes, as none would.
    return nullptr;
  }
}

void MainController::PutCheckInForce(int32_t host, const HostSettings& values,
                                     const std::string& address) {
  HostSettings& check = checks_[static_cast<size_t>(host)];
  check.Check = values.Check;
  check.Port = values.Port;
  check.Query = values.Query;
  check.Url = values.Url;
  TPingTh* worker = PingThreads[static_cast<size_t>(host)].get();
  if (worker) worker->SetCheck(values.Target(address), MakeProbe(values.Check));
}

void MainController::HandleResult(int32_t hostIndex, int32_t value) {
  if (Exiting_ || StopEvent.IsSet()) return;
  if (hostIndex < 0 || hostIndex >= kHostCount) return;
  TPingObj* monitor = Monitors[static_cast<size_t>(hostIndex)].get();
  if (monitor == nullptr) return;
  // A wake from suspend is looked for before the result counts: a failure
  // right after it belongs to the network coming back, not to the old run.
  if (guard_.WokeUp()) {
    for (auto& each : Monitors) {
      if (each) each->ConsecutiveTimeouts = 0;
    }
  }
  CheckResetPause();
  if (value == -1 && !probesRefusedTold_) {
    const TPingTh* worker = PingThreads[static_cast<size_t>(hostIndex)].get();
    if (worker != nullptr && worker->ProbeRefused()) {
      probesRefusedTold_ = true;
      if (ProbesRefused) ProbesRefused();
    }
  }
  if (!observers_.empty()) {
    const WallMs now = WallClockMs();
    for (IMonitorObserver* observer : observers_) observer->ProbeResult(hostIndex, now, value);
  }
  quality_.Add(hostIndex, value, MaxTimeouts);
  UpdateDegraded();
  bool linkBack = false;
  if (degradedVerdictPending_) {
    // A restart for a degraded link: judged by the link's quality, not by
    // an answer (the link answered all along).
    if (degraded_.Degraded && quality_.Judged(ResetEnabledRows())) {
      if (const std::optional<ResetJudgement> judged = guard_.StillBad()) TellJudged(*judged);
    } else {
      linkBack = quality_.WellAgain(ResetEnabledRows());
    }
  } else {
    // The link is back when a host the rule saw down answers. While the
    // link is degraded and may be restarted for it, an answer is no return:
    // the restarts for it back off as for an outage.
    linkBack =
        value >= 0 && LinkHost(hostIndex) && !(degradedSettings_.Reset && degraded_.Degraded);
  }
  if (const std::optional<ResetJudgement> judged = guard_.ProbeSeen(linkBack)) {
    TellJudged(*judged);
  }
  if (tracing_ && value != -1 && LinkHost(hostIndex)) answeredDuringTrace_ = true;
  HandlePingResult(*monitor, value, MaxTimeouts, [this] { ApplyResetRule(); });
  CheckDegradedReset();
}

std::array<bool, kHostCount> MainController::ResetEnabledRows() const {
  std::array<bool, kHostCount> rows{};
  for (size_t row = 0; row < Monitors.size(); ++row) {
    rows[row] = Monitors[row] && Monitors[row]->ResetEnabled;
  }
  return rows;
}

bool MainController::LinkHost(int32_t host) const {
  const TPingObj* monitor = Monitors[static_cast<size_t>(host)].get();
  return monitor && monitor->ResetEnabled && (firedAll_ || firedDown_[static_cast<size_t>(host)]);
}

void MainController::UpdateDegraded() {
  const std::array<bool, kHostCount> rows = ResetEnabledRows();
  DegradedState state = quality_.Judge(rows);
  // After a restart the windows fill again: a degraded stretch lasts until
  // they can say that it is over (or every host is down), rather than ending
  // and starting again at every restart.
  if (degraded_.Degraded && !state.Degraded && !quality_.Judged(rows)) return;
  const bool changed = state.Degraded != degraded_.Degraded;
  const WallMs now = guard_.WallNow();
  if (state.Degraded && !degraded_.Degraded) {
    state.Since = now;
    degradedClockMs_ = guard_.BootNowMs();
  } else {
    state.Since = degraded_.Since;
  }
  degraded_ = std::move(state);
  if (!changed) return;
  for (IMonitorObserver* observer : observers_) observer->DegradedChanged(now, degraded_);
}

void MainController::CheckDegradedReset() {
  if (!degradedSettings_.Reset || !degraded_.Degraded || Exiting_ || StopEvent.IsSet()) return;
  const int64_t now = guard_.BootNowMs();
  const int64_t after = int64_t{std::max(degradedSettings_.ResetAfterSeconds, 1)} * 1000;
  if (now - degradedClockMs_ < after) return;
  // The next firing is ResetAfterSeconds from this one, whatever comes of it.
  degradedClockMs_ = now;
  if (!ResetIdleEvent.Wait(0)) return;
  if (guard_.MayStart() == ResetVerdict::Start) {
    BeginRuleReset(true);
  } else {
    ResetIdleEvent.Set();
  }
}

void MainController::SessionEnded(ResetOutcome outcome) {
  const bool degraded = sessionDegraded_;
  sessionDegraded_ = false;
  if (outcome != ResetOutcome::Ok) return;
  // The device has just restarted: the windows start again, and a restart
  // for a degraded link waits for them to judge it.
  quality_.EmptyWindows();
  degradedVerdictPending_ = degraded;
}

void MainController::ApplyResetRule() {
  if (!ResetRuleMet(Monitors, MaxTimeouts, minHostsDown_)) return;
  // Whose answer will say that the link is back.
  firedDown_ = HostsDown(Monitors, MaxTimeouts);
  firedAll_ = true;
  for (size_t row = 0; row < Monitors.size(); ++row) {
    if (Monitors[row] && Monitors[row]->ResetEnabled && !firedDown_[row]) firedAll_ = false;
  }
  if (ResetIdleEvent.Wait(0)) {
    // The guard says in watchdog.log why it refuses, where that is said.
    if (guard_.MayStart() == ResetVerdict::Start) {
      BeginRuleReset();
    } else {
      // No session was made: the token goes back.
      ResetIdleEvent.Set();
    }
  }
  for (auto& monitor : Monitors) {
    if (monitor) monitor->ConsecutiveTimeouts = 0;
  }
}

// guard_ decides whether a pause is in force; pausedUntil_ merely holds its wall-clock end. Asking
// Paused after PauseFor means that an ms which starts no pause clears the end time too.
void MainController::PauseResets(int64_t ms) {
  guard_.PauseFor(ms);
  if (guard_.Paused()) {
    pausedUntil_ = WallClockMs() + ms;
  } else {
    pausedUntil_.reset();
  }
  if (ResetPauseChanged) ResetPauseChanged();
}

void MainController::ResumeResets() {
  guard_.Resume();
  pausedUntil_.reset();
  if (ResetPauseChanged) ResetPauseChanged();
}

std::optional<WallMs> MainController::ResetsPausedUntil() const {
  // guard_ is asked first: when a pause has run out, pausedUntil_ stays set until CheckResetPause
  // clears it.
  if (!guard_.Paused()) return std::nullopt;
  return pausedUntil_;
}

void MainController::CheckResetPause() {
  // An end time still set while guard_ is no longer paused means that the pause ran out. Clearing
  // it makes the callback come once per pause, although this runs with each accepted probe result.
  if (!pausedUntil_ || guard_.Paused()) return;
  pausedUntil_.reset();
  if (ResetPauseChanged) ResetPauseChanged();
}

const TPingObj* MainController::Monitor(int32_t host) const {
  if (host < 0 || host >= kHostCount) return nullptr;
  return Monitors[static_cast<size_t>(host)].get();
}

const TPingTh* MainController::Worker(int32_t host) const {
  if (host < 0 || host >= kHostCount) return nullptr;
  return PingThreads[static_cast<size_t>(host)].get();
}

bool MainController::ResetRunning() const {
  return !ResetIdleEvent.IsSet();
}

bool MainController::ResetNow() {
  return ResetNow(1);
}

bool MainController::ResetNow(int32_t step) {
  if (Exiting_ || StopEvent.IsSet()) return false;
  const std::vector<int32_t> steps = ResetSteps();
  if (std::find(steps.begin(), steps.end(), step) == steps.end()) return false;
  if (!ResetIdleEvent.Wait(0)) return false;
  StartResetSession(step, true);
  return true;
}

bool MainController::CancelReset() {
  if (tracing_) {
    traceCancelled_ = true;
    trace_->Stop();
    return true;
  }
  if (ResetIdleEvent.IsSet() || !ResetThread || ResetThread->Finished()) return false;
  ResetThread->Cancel();
  return true;
}

std::vector<int32_t> MainController::ResetSteps() const {
  return guard_.Ladder();
}

void MainController::TellJudged(const ResetJudgement& judgement) {
  degradedVerdictPending_ = false;
  const WallMs now = WallClockMs();
  for (IMonitorObserver* observer : observers_) observer->ResetJudged(now, judgement);
}

void MainController::BeginRuleReset(bool degraded) {
  ruleDegraded_ = degraded;
  const int32_t step = guard_.UpcomingStep();
  // Toward the first host the rule saw down, or the first degraded one.
  std::string target;
  for (int32_t row = 0; row < kHostCount && target.empty(); ++row) {
    const TPingObj* monitor = Monitors[static_cast<size_t>(row)].get();
    if (!monitor || !monitor->ResetEnabled || monitor->AddressText.empty()) continue;
    const bool toward = degraded ? std::find(degraded_.Hosts.begin(), degraded_.Hosts.end(), row) !=
                                       degraded_.Hosts.end()
                                 : LinkHost(row);
    if (!toward) continue;
    target = monitor->AddressText;
    traceTargetPinged_ = checks_[static_cast<size_t>(row)].Check == HostCheck::Icmp;
  }
  if (!pathTracer_ || target.empty()) {
    StartResetSession(step, false);
    return;
  }
  // The previous trace handed its result over as its last act.
  trace_.reset();
  traceCancelled_ = false;
  answeredDuringTrace_ = false;
  auto trace = std::make_unique<PathTrace>(
      pathTracer_, target, DeviceHost(StepSettings(1)), StopEvent, dispatcher_,
      [this, step](const PathHops& hops, const std::string& device) {
        FinishTrace(step, hops, device);
      });
  try {
    trace->Start();
  } catch (...) {
    // No thread for the trace: no trace, the session starts.
    StartResetSession(step, false);
    return;
  }
  tracing_ = true;
  trace_ = std::move(trace);
}

void MainController::FinishTrace(int32_t step, const PathHops& hops,
                                 const std::string& deviceAddress) {
  tracing_ = false;
  if (Exiting_ || StopEvent.IsSet() || traceCancelled_) {
    ResetIdleEvent.Set();
    return;
  }
  // The link came back while the trace ran (an answer of a reset-enabled
  // host, or the trace itself reaching a pinged target): a session now would
  // restart a device that works, and the break the trace saw is gone.
  // A degraded link answers all along: a session for it is off only when
  // the link is no longer degraded.
  if (ruleDegraded_ ? !degraded_.Degraded
                    : answeredDuringTrace_ || (hops.ReachedTarget && traceTargetPinged_)) {
    ResetIdleEvent.Set();
    return;
  }
  const BreakLocation where = LocateBreak(hops, deviceAddress);
  const WallMs now = WallClockMs();
  for (IMonitorObserver* observer : observers_) observer->BreakLocated(now, where);
  if (guard_.Config().SkipWhenBeyond && where.Where == BreakLocation::Place::BeyondDevice) {
    guard_.SkippedBeyond(where.LastHop);
    ResetIdleEvent.Set();
    return;
  }
  // The settings dialog may have taken the step off the ladder meanwhile.
  const std::vector<int32_t> steps = ResetSteps();
  if (std::find(steps.begin(), steps.end(), step) == steps.end()) step = guard_.UpcomingStep();
  StartResetSession(step, false);
}

void MainController::StartResetSession(int32_t step, bool byUser) {
  // The previous session gave the token back as its last act; its thread is
  // ending or has ended, and releasing it waits for that.
  ResetThread.reset();
  // A restart still waiting for its verdict did not help: another comes.
  if (const std::optional<ResetJudgement> judged = guard_.SessionComing()) TellJudged(*judged);
  sessionDegraded_ = !byUser && ruleDegraded_;
  const ResetPlan plan{step, byUser};
  const WallMs now = WallClockMs();
  for (IMonitorObserver* observer : observers_) observer->ResetPlanned(now, plan);
  try {
    if (resetFactory_) ResetThread = resetFactory_(ResetContext(step));
  } catch (...) {
    ResetThread.reset();
  }
  // No session could be made: the token goes back, or no reset would ever run again.
  if (!ResetThread) ResetIdleEvent.Set();
}

void MainController::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (!observers_.empty()) {
    const WallMs now = WallClockMs();
    for (IMonitorObserver* observer : observers_) observer->Stopping(now);
  }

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

  if (trace_) {
    // The tracer returns early once asked; its hand-off ended with StopEvent.
    trace_->Stop();
    if (trace_->WaitFor(kTraceStopWaitMs)) {
      trace_.reset();
    } else {
      trace_->Abandon();
      KeepForever(trace_.release());
      abandoned_ = true;
    }
    tracing_ = false;
  }

  if (!ResetIdleEvent.Wait(0) && ResetThread) {
    ResetThread->Terminate();
    if (ResetThread->WaitFor(kSessionStopWaitMs)) {
      ResetThread.reset();
    } else {
      // Whatever the session started ends now, whatever its thread is
      // stuck in: no program it ran outlives this one.
      KillChildGroups();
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
