#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/defaults.h"
#include "core/link_quality.h"
#include "core/main_view.h"
#include "core/monitor_events.h"
#include "core/ping_monitor.h"
#include "core/ping_worker.h"
#include "core/recovery_trace.h"
#include "core/reset_guard.h"
#include "core/reset_seam.h"
#include "core/settings.h"
#include "core/status_reporter.h"
#include "platform/event.h"
#include "platform/main_dispatcher.h"

namespace pingard {

class TIniFile;

// Owns everything start-up creates, until shutdown. Main thread only, except
// where a member says otherwise.
//
// What the workers and the reset session use beyond their own objects (the two
// events, PingInterval, Challenges, Answers) lives in one block on the heap that
// the members below refer to. When shutdown has to leave a thread behind, that
// thread's object and this block are never freed, so the controller can still
// be destroyed safely.
class MainController : public ISettingsOwner {
  struct SharedState;
  std::unique_ptr<SharedState> shared_;  // first: the references below point into it

 public:
  MainController(IMainView& view, IMainDispatcher& dispatcher, EditionDefaults defaults,
                 ResetSessionFactory resetFactory);
  ~MainController() override;  // runs FormDestroy if it has not run

  // Start-up. Returns an empty text when it completed, else the message of the
  // error that stopped it (no worker was started then).
  std::string FormCreate();
  bool StartupFailed() const { return startupFailed_; }
  // Shutdown: bounded waits, nothing stopped by force.
  void FormDestroy();

  // The worker results' handler, on the main thread.
  void HandleResult(int32_t hostIndex, int32_t value);
  // The reset rule (called by a failure of a reset-enabled host at MaxTimeouts).
  // A firing the guard rails refuse starts nothing but clears the runs all the
  // same, so the rule is tried again after MaxTimeouts more failures.
  void ApplyResetRule();
  // "Restart now": starts one session of step 1 when no session is running,
  // whatever the reset rule and its guard rails say. False when a session is
  // already running, or the rule's trace before one (or the program is
  // shutting down).
  bool ResetNow();
  // The same with a step of the ladder the user picked (1 to kMaxResetSteps;
  // one not on the ladder: false, nothing starts). It leaves the ladder of
  // the rule's sessions where it was.
  bool ResetNow(int32_t step);
  // The menus' cancel of a session: the running session ends at its next wait with "Unable
  // to reset, cancelled"; during the rule's trace, the trace ends early and
  // no session starts. Neither moves the ladder or the backoff. False when
  // neither is under way.
  bool CancelReset();
  // The ladder's steps as configured (ResetLadder of the settings in force).
  std::vector<int32_t> ResetSteps() const;
  // The step the rule's next session uses.
  int32_t NextResetStep() const { return guard_.UpcomingStep(); }
  // The verdict on the last "Reset OK" that was judged, if any.
  std::optional<ResetJudgement> LastJudgement() const { return guard_.LastJudgement(); }
  // How the reset rule traces the path before a session; empty: no trace.
  // When the rule fires and the guard rails let a session start, the reset
  // token is taken and the trace runs on a thread of its own (toward the
  // first host the rule saw down, or for a degraded link the first degraded
  // one); the session starts (or is skipped) when it
  // has returned. The token is held all that time: ResetRunning() is true,
  // and "restart now" is refused as during a session.
  void SetPathTracer(PathTracer tracer) { pathTracer_ = std::move(tracer); }
  // True while the rule's trace runs.
  bool ResetTracing() const { return tracing_; }

  // Makes the probers of the checks other than ICMP ([HostN] Check); set
  // before FormCreate. Empty: a host with such a check fails every probe.
  void SetHostProbeFactory(HostProbeFactory factory) { probeFactory_ = std::move(factory); }
  // The link's quality as last judged ([Degraded]); Degraded false while it
  // is well or down. Judged afresh with every probe result; the observers
  // hear DegradedChanged when a degraded stretch begins or ends. With
  // [Degraded] Reset, a stretch that has lasted ResetAfterSeconds asks the
  // guard rails as the reset rule does (and again each ResetAfterSeconds);
  // the "Reset OK" of such a session helped once every reset-enabled host
  // that is not down has a full window and the link is not degraded, and
  // did not help when the link is degraded again (or VerifySeconds ran out).
  const DegradedState& Degraded() const { return degraded_; }

  // The user's pause of the reset rule: no session starts from it for ms
  // (a restart the user asks for still runs), until ResumeResets.
  void PauseResets(int64_t ms);
  void ResumeResets();
  bool ResetsPaused() const { return guard_.Paused(); }
  // The wall-clock moment the pause ends; none when not paused.
  std::optional<WallMs> ResetsPausedUntil() const;
  // Notices a pause that has run out (every probe result does this too).
  void CheckResetPause();
  // Called on the main thread when restarts were paused or resumed, or when a
  // pause was found to have run out.
  std::function<void()> ResetPauseChanged;

  // True while a reset session holds the reset token (the rule's or one the
  // user asked for), or the rule's trace before a session does.
  bool ResetRunning() const;

  bool Exiting() const { return Exiting_; }
  void SetExiting() { Exiting_ = true; }
  // True when start-up created the workers (the settings dialog may touch them).
  bool WorkersCreated() const;

  // The settings dialog's side (ISettingsOwner). After a start-up that
  // stopped early, a host without a monitor has an empty address and name
  // and takes no part in resets, one without a worker the default time-out.
  Settings CurrentSettings() const override;
  // What the dialog's "OK" does: MaxTimeouts and PingInterval, ResetHostName,
  // then host by host its display name (monitor and window), its address
  // resolved (monitor and worker), its time-out (worker) and ResetEnabled,
  // each group written to watchdog.ini as soon as it is in force. A write
  // that fails throws EProfileWriteError; what was put in force before it
  // stays, the rest is not applied. Then the script (written only when
  // changed), the restart method and the guard rails, and the added keys.
  void ApplySettings(const Settings& settings) override;

  std::string IniPath() const;  // WorkingDirPath() + "watchdog.ini"

  // True when shutdown left a worker or the session running: the process should
  // then end without running destructors under it (e.g. _exit after flushing).
  bool HasAbandonedThreads() const { return abandoned_; }

  // Adds an observer of the link's events (main thread; it must outlive the
  // controller's FormDestroy). One added after start-up hears HostsChanged at once.
  void AddObserver(IMonitorObserver& observer);

  // The status operations the reset session reports through (and WriteEventLog).
  StatusReporter& Reporter() { return *reporter_; }
  // What a new session of a ladder step is given (the host, method and
  // script of ResetStep(settings, step)); step 1 by default.
  SessionContext ResetContext(int32_t step = 1);
  // The guard rails in force ([ResetGuard]); tests give it their clocks.
  ResetGuard& Guard() { return guard_; }

  // Start-up's use of the socket interface; throws ESocketError when it cannot
  // be loaded. Replaceable before FormCreate (tests).
  std::function<void()> StartSocketInterface;

  // Called on the main thread, once per run, when a failed probe could not be
  // sent because the system refuses both kinds of ICMP socket. Empty: nothing
  // is said. The programs print a hint how to allow probing to standard error.
  std::function<void()> ProbesRefused;

  // Called on the main thread with one line (no line end) for each thing the
  // user should know that is not an error: a setting read from the file that
  // was replaced by its default, a working directory other users may write
  // to. Empty: nothing is said. The programs print the lines to standard error.
  std::function<void(const std::string&)> Warn;

  // The monitor and the worker of a host (0 to kHostCount - 1); none before
  // start-up made them, or for an index outside the grid.
  const TPingObj* Monitor(int32_t host) const;
  const TPingTh* Worker(int32_t host) const;
  // True once shutdown has begun (StopEvent is set).
  bool Stopping() const { return StopEvent.IsSet(); }

 private:
  // What the core's tests reach beyond the queries (tests/core/controller_internals.h).
  friend struct ControllerInternals;

  // Settings in force.
  std::atomic<int32_t>& PingInterval;  // read by the workers
  int32_t MaxTimeouts = kDefaultMaxTimeouts;
  std::string ResetHostName;
  std::vector<std::string>& Challenges;
  std::vector<std::string>& Answers;
  // [ResetStep2] and [ResetStep3].
  std::array<ResetStepSettings, kMaxResetSteps - 1>& Steps;

  std::array<std::unique_ptr<TPingObj>, kHostCount> Monitors;
  std::array<std::unique_ptr<TPingTh>, kHostCount> PingThreads;
  Event& StopEvent;       // manual-reset, clear until shutdown
  Event& ResetIdleEvent;  // auto-reset, set: the reset token
  std::unique_ptr<IResetSession> ResetThread;
  std::unique_ptr<PathTrace> trace_;  // the last trace; running while tracing_
  bool tracing_ = false;
  bool traceCancelled_ = false;
  // A reset-enabled host answered while the trace ran: the link is back.
  bool answeredDuringTrace_ = false;
  // The trace's target is pinged: its reaching the target is the host's
  // answer. A host with another check may answer pings while its check
  // fails (a web server that is down), so there it proves nothing.
  bool traceTargetPinged_ = true;
  // The hosts whose answer says the link is back: those that were down when
  // the rule last fired; every reset-enabled host (firedAll_) before its
  // first firing and after one with all of them down.
  std::array<bool, kHostCount> firedDown_{};
  bool firedAll_ = true;
  // The rule's session being begun (the trace included) is for a degraded link.
  bool ruleDegraded_ = false;
  // The session under way was started for a degraded link.
  bool sessionDegraded_ = false;
  // The "Reset OK" waiting for its verdict ended a session for a degraded link.
  bool degradedVerdictPending_ = false;
  // Boot clock: when the degraded stretch began or last asked for a session.
  int64_t degradedClockMs_ = 0;

  // Puts one group of settings in force (start-up and the dialog).
  void ApplyGroup(const Settings& settings, SettingsGroup group, int32_t host);
  void ShowDisplayName(int32_t host, const std::string& name);
  void Say(const std::string& line);
  void CreateWorkers(TIniFile& ini, Settings& settings);
  // The prober of a check other than ICMP; nullptr for Icmp, or when the
  // factory is empty, gives none or throws (the host's probes then fail).
  std::unique_ptr<IHostProbe> MakeProbe(HostCheck check) const;
  // A host's check (Check, Port, Query, Url of values) in force, aimed at
  // its resolved address; its worker probes so from the next probe on.
  void PutCheckInForce(int32_t host, const HostSettings& values, const std::string& address);
  HostIdentities Hosts() const;
  void TellHostsChanged();
  // Starts a session of step with the token already taken (a verdict still
  // waiting is judged first, then ResetPlanned); gives the token back when
  // no session could be made.
  void StartResetSession(int32_t step, bool byUser);
  // The rule's session once the guard rails let it start, the token taken:
  // the trace first when there is a tracer.
  void BeginRuleReset(bool degraded = false);
  // The rows of the reset-enabled monitors.
  std::array<bool, kHostCount> ResetEnabledRows() const;
  // True when an answer of the host says the link is back (firedDown_).
  bool LinkHost(int32_t host) const;
  // Judges the link's quality after a result; tells the observers of a change.
  void UpdateDegraded();
  // [Degraded] Reset: a stretch that lasted ResetAfterSeconds asks for a session.
  void CheckDegradedReset();
  // A session ended (as the guard, its first observer, has heard).
  void SessionEnded(ResetOutcome outcome);
  // The trace's end, on the main thread.
  void FinishTrace(int32_t step, const PathHops& hops, const std::string& deviceAddress);
  // A step's settings as they are in force (ResetStep).
  ResetStepSettings StepSettings(int32_t step) const;
  // Stores the device's SSH key a step's session learnt on first use (main thread).
  void StoreResetHostKey(int32_t step, const std::string& hostKey);
  void TellJudged(const ResetJudgement& judgement);

  bool Exiting_ = false;
  IMainView& view_;
  IMainDispatcher& dispatcher_;
  EditionDefaults defaults_;
  ResetSessionFactory resetFactory_;
  PathTracer pathTracer_;
  HostProbeFactory probeFactory_;
  // Each host's check as in force: Check, Port, Query and Url (the rest unused).
  std::array<HostSettings, kHostCount> checks_;
  // MinHostsDown and [Degraded] as in force, and the link's quality.
  int32_t minHostsDown_ = 0;
  DegradedSettings degradedSettings_;
  DegradedState degraded_;
  LinkQuality quality_;
  // Hears of every session's start and end, as the first observer.
  ResetGuard guard_;
  // Hears of every session's end right after the guard (SessionEnded).
  class SessionEnds : public IMonitorObserver {
   public:
    explicit SessionEnds(MainController& owner) : owner_(owner) {}
    void ResetEnded(WallMs, ResetOutcome outcome, const std::string&) override {
      owner_.SessionEnded(outcome);
    }

   private:
    MainController& owner_;
  };
  SessionEnds sessionEnds_{*this};
  std::optional<WallMs> pausedUntil_;         // while paused, as ResetsPausedUntil says
  std::vector<IMonitorObserver*> observers_;  // before reporter_, which refers to it
  std::unique_ptr<StatusReporter> reporter_;
  // The settings added beside the original ones, as last read or saved.
  bool historyEnabled_ = true;
  int32_t historyRetentionDays_ = kDefaultHistoryRetentionDays;
  int32_t historyMaxSizeMiB_ = kDefaultHistoryMaxSizeMiB;
  bool notifyEnabled_ = true;
  std::string metricsListen_;
  RestartSettings restart_;
  bool socketInterfaceStarted_ = false;
  bool startupFailed_ = false;
  bool destroyed_ = false;
  bool abandoned_ = false;
  bool probesRefusedTold_ = false;
};

}  // namespace pingard
