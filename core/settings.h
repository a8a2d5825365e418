#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/defaults.h"
#include "core/host_check.h"

namespace pingard {

class TIniFile;

// One host row's settings.
struct HostSettings {
  // The host text: a name or an IPv4 address. In the file it is the text as
  // configured (or typed into the dialog); what the program shows and
  // probes is this text resolved (see CurrentSettings).
  std::string Address;
  std::string DisplayName;                 // the bytes as the file holds them
  int32_t Timeout = kDefaultProbeTimeout;  // ms
  bool ResetEnabled = false;
  // [HostN] Check and its keys; with none of them the host is pinged.
  HostCheck Check = HostCheck::Icmp;
  int32_t Port = 0;        // tcp: the port; 0: kDefaultCheckPort
  std::string Query = {};  // dns: the name asked for; empty: the root zone's NS
  std::string Url = {};    // http: what is fetched

  // What the check of this host aims at, with its address resolved.
  CheckTarget Target(std::string resolvedAddress) const;
};

// How a reset session restarts the device ([ResetHost] Method).
enum class ResetMethod { Telnet, Ssh, Http, Command };

// "telnet", "ssh", "http", "command": the key's values and the method's name
// in outcome texts ("Unable to reset, ssh: ...").
const char* ResetMethodName(ResetMethod method);
// Reads a method name (any case); false when it names none.
bool ParseResetMethod(std::string_view text, ResetMethod& method);

// The [ResetHost] keys beside Hostname and the script: the method and what it
// needs. Secrets (Password, and the key behind IdentityFile) live only in
// watchdog.ini; nothing else the program writes or shows may hold them.
struct RestartSettings {
  ResetMethod Method = ResetMethod::Telnet;
  // 0: the method's usual port (23 for telnet, 22 for ssh); http takes its
  // port from Url.
  int32_t Port = 0;
  std::string User;
  std::string Password;
  std::string IdentityFile;  // ssh: a private key file instead of (or before) Password
  // ssh: the command run on the device; command: the program and its
  // arguments, split into words as a shell would, never run by one.
  std::string Command;
  // ssh: the device's key as "SHA256:<base64>"; empty: the first connection
  // that logs in stores the key it saw (trust on first use).
  std::string HostKey;
  std::string Url;                  // http: http:// or https://
  std::string HttpMethod = "POST";  // http: POST or GET
  std::string Body;
  std::string ContentType;
  // https: the SHA256 of the device's certificate (hex, colons allowed);
  // empty: the certificate is verified as usual.
  std::string TlsFingerprint;

  // The port a session connects to (Port, else the method's usual one).
  int32_t EffectivePort() const;
};

// [ResetGuard]: when the reset rule may start a session.
struct ResetGuardSettings {
  // After "Reset OK", no session starts for this long (the device boots).
  int32_t HoldOffSeconds = kDefaultHoldOffSeconds;
  // At most this many sessions in any 60 minutes; 0: no limit.
  int32_t MaxPerHour = kDefaultMaxResetsPerHour;
  // After the machine wakes from suspend: every run of failures starts
  // again, and no session starts for ResumeGraceSeconds.
  bool ResumeGrace = true;
  int32_t ResumeGraceSeconds = kDefaultResumeGraceSeconds;
  // A "Reset OK" helped when the link is back within this long of the
  // session's end, else it did not help.
  int32_t VerifySeconds = kDefaultVerifySeconds;
  // After each restart that did not help in the same link outage, the next
  // automatic session waits twice as long as the one before (HoldOffSeconds,
  // then 2x, 4x, ...), at most this long; 0: HoldOffSeconds every time.
  int32_t BackoffMaxSeconds = kDefaultBackoffMaxSeconds;
  // No automatic session while the trace finds the break beyond the device.
  bool SkipWhenBeyond = false;
  // "22:00-06:30,12:00-12:15" in local time: no automatic session starts in
  // them; empty: none.
  std::string QuietHours;
};

// [Degraded]: a link that answers, but badly. Each host is judged over its
// last Window probes; the link is degraded while every reset-enabled host is
// degraded or down and not all of them are down.
struct DegradedSettings {
  int32_t Window = kDefaultDegradedWindow;            // probes per host
  int32_t LossPercent = kDefaultDegradedLossPercent;  // this much loss or more: degraded
  // A median round trip of this many ms or more: degraded; 0: not judged.
  int32_t RttMs = kDefaultDegradedRttMs;
  // True: a degraded link that lasts ResetAfterSeconds starts a session as
  // the reset rule does (with its guard rails); false: it restarts nothing.
  bool Reset = false;
  int32_t ResetAfterSeconds = kDefaultDegradedResetAfterSeconds;
};

// One rung of the restart ladder: a device and how a session restarts it.
// Step 1 is [ResetHost] (Settings::ResetHostName, Restart and the script);
// steps 2 and 3 are [ResetStep2] and [ResetStep3], with the same keys.
struct ResetStepSettings {
  // False: the section is absent (or names no method), the step is not on the ladder.
  bool Enabled = false;
  std::string HostName;
  RestartSettings Restart;
  // The telnet script of this step (its own ChallengesCount, Challenge1, ...).
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
};

// The steps of the ladder there are: 1 to kMaxResetSteps.
inline constexpr int32_t kMaxResetSteps = 3;

// Everything watchdog.ini configures, as one value: what start-up reads, what
// the settings dialog shows and hands back.
struct Settings {
  int32_t MaxTimeouts = kDefaultMaxTimeouts;
  int32_t PingInterval = kDefaultPingInterval;  // ms
  // [Constants] MinHostsDown: the reset rule fires when at least this many
  // reset-enabled hosts have failed MaxTimeouts probes in a row; 0 (or more
  // than there are): all of them.
  int32_t MinHostsDown = 0;
  std::string ResetHostName = kDefaultResetHost;
  // The reset script, one entry per step in both lists (the telnet method's).
  // The dialog saves it only when it differs from the file's.
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
  std::array<HostSettings, kHostCount> Hosts;

  // Added beside the original keys, in their own sections. A key the file
  // does not have reads as the default here and is not written back, so a
  // file without them stays as it is.
  bool HistoryEnabled = kDefaultHistoryEnabled;  // [History] Enabled: keep history.db
  // [History] RetentionDays: how long the history keeps anything (hourly
  // figures); raw results are kept 2 days and per-minute ones 30 days at most.
  int32_t HistoryRetentionDays = kDefaultHistoryRetentionDays;
  // [History] MaxSizeMiB: the most history.db and its -wal may take together;
  // near it the history keeps coarser figures earlier (history_store.h).
  int32_t HistoryMaxSizeMiB = kDefaultHistoryMaxSizeMiB;
  bool NotifyEnabled = true;  // [Notify] Enabled: desktop notifications
  // [Metrics] Listen: "address:port" for /metrics (Prometheus); empty: off.
  std::string MetricsListen;
  RestartSettings Restart;   // [ResetHost] Method and its keys
  ResetGuardSettings Guard;  // [ResetGuard]
  // [ResetStep2] and [ResetStep3]: the further steps of the ladder.
  std::array<ResetStepSettings, kMaxResetSteps - 1> Steps;
  DegradedSettings Degraded;  // [Degraded]
};

// Step 1 to kMaxResetSteps of the ladder as one value (step 1 from
// [ResetHost], always enabled), as a session restarts it: a further step
// without a Hostname of its own restarts the reset host. An index outside
// the ladder gives a disabled step.
ResetStepSettings ResetStep(const Settings& settings, int32_t step);
// The ladder's steps in the order they are tried: 1, then each enabled one
// of 2 and 3 ({1}, {1, 2}, {1, 3} or {1, 2, 3}).
std::vector<int32_t> ResetLadder(const Settings& settings);

// The groups of a Settings that are put in force one at a time, so that a
// write of watchdog.ini that fails leaves in force exactly what came before it.
enum class SettingsGroup {
  MaxTimeouts,
  PingInterval,
  ResetHostName,
  Script,        // Challenges and Answers
  DisplayNames,  // every host's
  ResetEnabled,  // every host's
  Host,          // one host's address, display name, time-out and ResetEnabled
  Restart,       // the restart method and the guard rails
  Added,         // history, notifications and metrics
  Quality,       // MinHostsDown and [Degraded]
};

// Puts a group of the given Settings in force; host is the row (0-based) for
// SettingsGroup::Host, else -1.
using ApplySettingsGroup = std::function<void(SettingsGroup group, int32_t host)>;
// Says one line to the user (a value from the file that was refused).
using SettingsWarning = std::function<void(const std::string& line)>;

// Start-up's pass over watchdog.ini up to the hosts' addresses: MaxTimeouts,
// PingInterval, [ResetHost] Hostname (each read, put in force, written back),
// the script (the default one written when ChallengesCount reads 0), the four
// display names (read, put in force, written back), the four TimeoutDoReset
// (read, put in force), then the added keys of [History], [Notify] and
// [Metrics] (read, put in force, never written; [ResetStep2] and [ResetStep3]
// with [ResetGuard]). Values read go into settings, and apply is called
// for each group before it is written back. A write that fails throws EProfileWriteError.
// Last, the warning of PasswordExposureWarning when there is one.
void ReadStartupSettings(TIniFile& ini, const EditionDefaults& defaults, Settings& settings,
                         const ApplySettingsGroup& apply, const SettingsWarning& warn);

// Start-up's pass over one host's address and time-out: both read (an empty
// address is the edition's default for the row), and its check (Check, Port,
// Query, Url: read, never written), then the address, the time-out and
// settings.Hosts[host].ResetEnabled written back.
void ReadStartupHost(TIniFile& ini, const EditionDefaults& defaults, int32_t host,
                     Settings& settings, const SettingsWarning& warn);

// What one reset session outside the watchdog needs (the reset host, the
// script, the method): read without writing anything back. A file without a
// script plays the default one.
Settings ReadResetSettings(const TIniFile& ini, const SettingsWarning& warn);

// The warning line when the file holds the device's password and other users
// may read it; empty otherwise.
std::string PasswordExposureWarning(const TIniFile& ini, const Settings& settings);

// Stores the device's SSH key, learnt on first use, in the section of the
// ladder step whose session learnt it: [ResetHost] HostKey for step 1,
// [ResetStep2] or [ResetStep3] HostKey for steps 2 and 3.
// Throws EProfileWriteError when the write fails.
void WriteResetHostKey(TIniFile& ini, const std::string& hostKey, int32_t step = 1);

// The settings dialog's save: [Constants] MaxTimeouts and PingInterval,
// [ResetHost] Hostname, then each host's HostName, DisplayName, Timeout,
// TimeoutDoReset (and its check's keys as the added keys below), then the
// script when it was changed, then the
// added keys ([ResetHost] Method and its keys, [ResetGuard], [History],
// [Notify], [Metrics]) that the file already has or that differ from their
// defaults; the scripts of [ResetStep2] and [ResetStep3] only when they
// were changed, after the Restart group. apply is called before each group is written (MaxTimeouts
// and PingInterval, then ResetHostName, then each Host, then Script, Restart and Added); a write
// that fails throws EProfileWriteError and stops there. inForce: the settings in force before the
// save (the script is written when it differs from theirs).
void WriteDialogSettings(TIniFile& ini, const Settings& settings, const Settings& inForce,
                         const ApplySettingsGroup& apply);

// What the settings dialog exchanges with the running program (main thread).
class ISettingsOwner {
 public:
  virtual ~ISettingsOwner() = default;
  // The settings in force; a host's Address is the text its probes use.
  virtual Settings CurrentSettings() const = 0;
  // Puts the settings in force and saves them to watchdog.ini.
  // Throws when a write fails; what was put in force before that write stays.
  virtual void ApplySettings(const Settings& settings) = 0;
};

}  // namespace pingard
