#include "core/settings.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/quiet_hours.h"
#include "core/settings_keys.h"
#include "platform/profile_file.h"
#include "platform/safe_files.h"

namespace pingard {

namespace {

constexpr const char* kConstants = "Constants";
constexpr const char* kResetHost = "ResetHost";
constexpr const char* kHost = "Host";
constexpr const char* kHistory = "History";
constexpr const char* kNotify = "Notify";
constexpr const char* kMetrics = "Metrics";
constexpr const char* kResetGuard = "ResetGuard";
constexpr const char* kResetStep = "ResetStep";  // ResetStep2, ResetStep3
constexpr const char* kDegraded = "Degraded";

constexpr const char* kMethodNames[] = {"telnet", "ssh", "http", "command"};
constexpr const char* kCheckNames[] = {"icmp", "tcp", "dns", "http"};
constexpr const char* kHttpMethods[] = {"POST", "GET"};

constexpr const char* kQuietHoursForm = "HH:MM-HH:MM, separated by commas";
bool QuietHoursAllowed(std::string_view text) {
  return ParseQuietHours(text).has_value();
}

// What a host's http check fetches: nothing yet, or a URL of a scheme the
// probers speak (the scheme in any case, as URLs allow).
constexpr const char* kUrlForm = "http:// or https://";
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}
bool CheckUrlAllowed(std::string_view text) {
  return text.empty() || StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// TimeoutDoReset of a file without it: every row but the last (the access
// point itself) may start a reset.
constexpr std::array<bool, kHostCount> kDefaultResetEnabled = {true, true, true, false};

// ---- every key of watchdog.ini but the script's ------------------------------
//
// The only place that names the file's sections and keys. In the order the
// dialog's save writes them; start-up reads the original ones in the first
// program's order (ReadStartupSettings, ReadStartupHost).

constexpr SettingsKey kKeys[] = {
    {kConstants, KeyPlaces::Once, "MaxTimeouts", KeyOrigin::Original, SettingsGroup::MaxTimeouts,
     NumberKey{Member<&Settings::MaxTimeouts>(), kDefaultMaxTimeouts}},
    {kConstants, KeyPlaces::Once, "PingInterval", KeyOrigin::Original, SettingsGroup::PingInterval,
     NumberKey{Member<&Settings::PingInterval>(), kDefaultPingInterval, kLeastPingInterval}},
    {kResetHost, KeyPlaces::Once, "Hostname", KeyOrigin::Original, SettingsGroup::ResetHostName,
     TextKey{Member<&Settings::ResetHostName>(), kDefaultResetHost}},

    // The host sections. An empty address is the edition's default address
    // of the row (ReadStartupHost).
    //
    // The address is deliberately spelled "Hostname" by start-up and
    // "HostName" by the settings dialog. Key names are matched without
    // regard to case, so both are one key, but a section the dialog writes
    // first gets a line "HostName=", and files in use carry either spelling.
    // Keep both; do not "fix" this one.
    {kHost, KeyPlaces::PerHost, "Hostname", KeyOrigin::Original, SettingsGroup::Host,
     TextKey{HostMember<&HostSettings::Address>(), ""}, "HostName"},
    {kHost, KeyPlaces::PerHost, "DisplayName", KeyOrigin::Original, SettingsGroup::Host,
     TextKey{HostMember<&HostSettings::DisplayName>(), "", &EditionDefaults::DisplayNames}},
    {kHost, KeyPlaces::PerHost, "Timeout", KeyOrigin::Original, SettingsGroup::Host,
     NumberKey{HostMember<&HostSettings::Timeout>(), kDefaultProbeTimeout, kLeastProbeTimeout}},
    {kHost, KeyPlaces::PerHost, "TimeoutDoReset", KeyOrigin::Original, SettingsGroup::Host,
     FlagKey{HostMember<&HostSettings::ResetEnabled>(), kDefaultResetEnabled}},

    // How the device is restarted: the method and what it needs. With none
    // of these keys the device is restarted over telnet.
    {kResetHost, KeyPlaces::Once, "Method", KeyOrigin::Added, SettingsGroup::Restart,
     ChoiceKey{
         kMethodNames,
         [](const Settings& s, size_t) { return std::string(ResetMethodName(s.Restart.Method)); },
         [](Settings& s, size_t, size_t choice) {
           s.Restart.Method = static_cast<ResetMethod>(choice);
         }}},
    {kResetHost, KeyPlaces::Once, "Port", KeyOrigin::Added, SettingsGroup::Restart,
     NumberKey{Member<&Settings::Restart, &RestartSettings::Port>(), 0, 0, 65535}},
    {kResetHost, KeyPlaces::Once, "User", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::User>(), ""}},
    {kResetHost, KeyPlaces::Once, "Password", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::Password>(), ""}},
    {kResetHost, KeyPlaces::Once, "IdentityFile", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::IdentityFile>(), ""}},
    {kResetHost, KeyPlaces::Once, "Command", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::Command>(), ""}},
    {kResetHost, KeyPlaces::Once, "HostKey", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::HostKey>(), ""}},
    {kResetHost, KeyPlaces::Once, "Url", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::Url>(), ""}},
    {kResetHost, KeyPlaces::Once, "HttpMethod", KeyOrigin::Added, SettingsGroup::Restart,
     ChoiceKey{
         kHttpMethods, [](const Settings& s, size_t) { return s.Restart.HttpMethod; },
         [](Settings& s, size_t, size_t choice) { s.Restart.HttpMethod = kHttpMethods[choice]; },
         true}},
    {kResetHost, KeyPlaces::Once, "Body", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::Body>(), ""}},
    {kResetHost, KeyPlaces::Once, "ContentType", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::ContentType>(), ""}},
    {kResetHost, KeyPlaces::Once, "TlsFingerprint", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Restart, &RestartSettings::TlsFingerprint>(), ""}},

    // When the reset rule may start a session.
    {kResetGuard, KeyPlaces::Once, "HoldOffSeconds", KeyOrigin::Added, SettingsGroup::Restart,
     NumberKey{Member<&Settings::Guard, &ResetGuardSettings::HoldOffSeconds>(),
               kDefaultHoldOffSeconds, 0}},
    {kResetGuard, KeyPlaces::Once, "MaxPerHour", KeyOrigin::Added, SettingsGroup::Restart,
     NumberKey{Member<&Settings::Guard, &ResetGuardSettings::MaxPerHour>(),
               kDefaultMaxResetsPerHour, 0}},
    {kResetGuard, KeyPlaces::Once, "ResumeGrace", KeyOrigin::Added, SettingsGroup::Restart,
     FlagKey{Member<&Settings::Guard, &ResetGuardSettings::ResumeGrace>(), EveryRow(true)}},
    {kResetGuard, KeyPlaces::Once, "ResumeGraceSeconds", KeyOrigin::Added, SettingsGroup::Restart,
     NumberKey{Member<&Settings::Guard, &ResetGuardSettings::ResumeGraceSeconds>(),
               kDefaultResumeGraceSeconds, 0}},
    {kResetGuard, KeyPlaces::Once, "VerifySeconds", KeyOrigin::Added, SettingsGroup::Restart,
     NumberKey{Member<&Settings::Guard, &ResetGuardSettings::VerifySeconds>(),
               kDefaultVerifySeconds, kLeastVerifySeconds, kMostVerifySeconds}},
    {kResetGuard, KeyPlaces::Once, "BackoffMaxSeconds", KeyOrigin::Added, SettingsGroup::Restart,
     NumberKey{Member<&Settings::Guard, &ResetGuardSettings::BackoffMaxSeconds>(),
               kDefaultBackoffMaxSeconds, 0, kMostBackoffMaxSeconds}},
    {kResetGuard, KeyPlaces::Once, "SkipWhenBeyond", KeyOrigin::Added, SettingsGroup::Restart,
     FlagKey{Member<&Settings::Guard, &ResetGuardSettings::SkipWhenBeyond>(), EveryRow(false)}},
    {kResetGuard, KeyPlaces::Once, "QuietHours", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{Member<&Settings::Guard, &ResetGuardSettings::QuietHours>(), "", nullptr,
             QuietHoursAllowed, kQuietHoursForm}},

    // The further steps of the ladder: [ResetHost]'s method keys in
    // [ResetStep2] and [ResetStep3]. A step is on the ladder when its
    // section names a method.
    {kResetStep, KeyPlaces::PerStep, "Hostname", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::HostName>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "Method", KeyOrigin::Added, SettingsGroup::Restart,
     ChoiceKey{kMethodNames,
               [](const Settings& s, size_t row) {
                 const ResetStepSettings& step = s.Steps[row];
                 return step.Enabled ? std::string(ResetMethodName(step.Restart.Method))
                                     : std::string();
               },
               [](Settings& s, size_t row, size_t choice) {
                 ResetStepSettings& step = s.Steps[row];
                 step.Enabled = choice < std::size(kMethodNames);
                 step.Restart.Method =
                     step.Enabled ? static_cast<ResetMethod>(choice) : ResetMethod::Telnet;
               },
               false, true}},
    {kResetStep, KeyPlaces::PerStep, "Port", KeyOrigin::Added, SettingsGroup::Restart,
     NumberKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::Port>(), 0, 0, 65535}},
    {kResetStep, KeyPlaces::PerStep, "User", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::User>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "Password", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::Password>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "IdentityFile", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::IdentityFile>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "Command", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::Command>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "HostKey", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::HostKey>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "Url", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::Url>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "HttpMethod", KeyOrigin::Added, SettingsGroup::Restart,
     ChoiceKey{kHttpMethods,
               [](const Settings& s, size_t row) { return s.Steps[row].Restart.HttpMethod; },
               [](Settings& s, size_t row, size_t choice) {
                 s.Steps[row].Restart.HttpMethod = kHttpMethods[choice];
               },
               true}},
    {kResetStep, KeyPlaces::PerStep, "Body", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::Body>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "ContentType", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::ContentType>(), ""}},
    {kResetStep, KeyPlaces::PerStep, "TlsFingerprint", KeyOrigin::Added, SettingsGroup::Restart,
     TextKey{StepMember<&ResetStepSettings::Restart, &RestartSettings::TlsFingerprint>(), ""}},

    // The history, notifications and metrics.
    {kHistory, KeyPlaces::Once, "Enabled", KeyOrigin::Added, SettingsGroup::Added,
     FlagKey{Member<&Settings::HistoryEnabled>(), EveryRow(kDefaultHistoryEnabled)}},
    // Fewer than two days would fold results away before they are shown.
    {kHistory, KeyPlaces::Once, "RetentionDays", KeyOrigin::Added, SettingsGroup::Added,
     NumberKey{Member<&Settings::HistoryRetentionDays>(), kDefaultHistoryRetentionDays,
               kLeastHistoryRetentionDays}},
    // Less than 4 MiB leaves no room for a day of raw results.
    {kHistory, KeyPlaces::Once, "MaxSizeMiB", KeyOrigin::Added, SettingsGroup::Added,
     NumberKey{Member<&Settings::HistoryMaxSizeMiB>(), kDefaultHistoryMaxSizeMiB,
               kLeastHistoryMaxSizeMiB}},
    {kNotify, KeyPlaces::Once, "Enabled", KeyOrigin::Added, SettingsGroup::Added,
     FlagKey{Member<&Settings::NotifyEnabled>(), EveryRow(true)}},
    {kMetrics, KeyPlaces::Once, "Listen", KeyOrigin::Added, SettingsGroup::Added,
     TextKey{Member<&Settings::MetricsListen>(), ""}},

    // How each host is probed. Put in force row by row with the host's
    // original keys (ReadStartupHost, and the dialog's save of the row);
    // without them a host is pinged.
    {kHost, KeyPlaces::PerHost, "Check", KeyOrigin::Added, SettingsGroup::Host,
     ChoiceKey{kCheckNames,
               [](const Settings& s, size_t row) {
                 return std::string(HostCheckName(s.Hosts[row].Check));
               },
               [](Settings& s, size_t row, size_t choice) {
                 s.Hosts[row].Check = static_cast<HostCheck>(choice);
               }}},
    // 0: the check's usual port (kDefaultCheckPort).
    {kHost, KeyPlaces::PerHost, "Port", KeyOrigin::Added, SettingsGroup::Host,
     NumberKey{HostMember<&HostSettings::Port>(), 0, 0, 65535}},
    {kHost, KeyPlaces::PerHost, "Query", KeyOrigin::Added, SettingsGroup::Host,
     TextKey{HostMember<&HostSettings::Query>(), ""}},
    {kHost, KeyPlaces::PerHost, "Url", KeyOrigin::Added, SettingsGroup::Host,
     TextKey{HostMember<&HostSettings::Url>(), "", nullptr, CheckUrlAllowed, kUrlForm}},

    // How the link is judged beyond the hosts' runs of failures: the reset
    // rule's k of n, and a link that answers badly.
    {kConstants, KeyPlaces::Once, "MinHostsDown", KeyOrigin::Added, SettingsGroup::Quality,
     NumberKey{Member<&Settings::MinHostsDown>(), 0, 0, kHostCount}},
    // Fewer than 3 results say nothing about a median or a loss.
    {kDegraded, KeyPlaces::Once, "Window", KeyOrigin::Added, SettingsGroup::Quality,
     NumberKey{Member<&Settings::Degraded, &DegradedSettings::Window>(), kDefaultDegradedWindow, 3,
               1000}},
    {kDegraded, KeyPlaces::Once, "LossPercent", KeyOrigin::Added, SettingsGroup::Quality,
     NumberKey{Member<&Settings::Degraded, &DegradedSettings::LossPercent>(),
               kDefaultDegradedLossPercent, 1, 100}},
    {kDegraded, KeyPlaces::Once, "RttMs", KeyOrigin::Added, SettingsGroup::Quality,
     NumberKey{Member<&Settings::Degraded, &DegradedSettings::RttMs>(), kDefaultDegradedRttMs, 0,
               60000}},
    {kDegraded, KeyPlaces::Once, "Reset", KeyOrigin::Added, SettingsGroup::Quality,
     FlagKey{Member<&Settings::Degraded, &DegradedSettings::Reset>(), EveryRow(false)}},
    {kDegraded, KeyPlaces::Once, "ResetAfterSeconds", KeyOrigin::Added, SettingsGroup::Quality,
     NumberKey{Member<&Settings::Degraded, &DegradedSettings::ResetAfterSeconds>(),
               kDefaultDegradedResetAfterSeconds, 1, 86400}},
};

// The row of a key the passes below name. Not a constant expression for a
// name the table lacks, so a misspelt one does not compile.
constexpr const SettingsKey& KeyNamed(std::string_view section, std::string_view name) {
  for (const SettingsKey& key : kKeys) {
    if (key.Section == section && key.Name == name) return key;
  }
  throw std::logic_error("no such key in the settings table");
}

constexpr const SettingsKey& kResetHostNameKey = KeyNamed(kResetHost, "Hostname");
constexpr const SettingsKey& kAddressKey = KeyNamed(kHost, "Hostname");
constexpr const SettingsKey& kDisplayNameKey = KeyNamed(kHost, "DisplayName");
constexpr const SettingsKey& kTimeoutKey = KeyNamed(kHost, "Timeout");
constexpr const SettingsKey& kResetEnabledKey = KeyNamed(kHost, "TimeoutDoReset");
constexpr const SettingsKey& kHostKeyKey = KeyNamed(kResetHost, "HostKey");

// ---- the reset script --------------------------------------------------------
//
// Two lists of one length, which is a key of its own: [ResetHost]
// ChallengesCount, then ChallengeN and AnswerN for N from 1. Not rows of the
// table: start-up writes the default script when the count reads 0, and the
// dialog writes the script only when it was changed.

constexpr const char* kStepCountName = "ChallengesCount";
constexpr const char* kChallengePrefix = "Challenge";
constexpr const char* kAnswerPrefix = "Answer";

// The script written when ChallengesCount reads 0: {ChallengeN, AnswerN}.
constexpr std::array<std::pair<const char*, const char*>, 3> kDefaultScript = {{
    {"password:", "tulvexon"},
    {"Command>", "reset system"},
    {"(y/n)?", "y"},
}};

// A count of steps beyond the last one named in the file plays the same as
// this many (see ReadScriptSteps).
constexpr int64_t kPlainStepLimit = 1000;

// ------------------------------------------------------------------------------

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The Settings row of a place: the host's or step's, or 0 for a key of one section.
size_t RowOf(int32_t host) {
  return host < 0 ? 0 : static_cast<size_t>(host);
}

// Calls each(row) for every place the key has: each host's or step's row
// (0-based) for a key of the host or step sections, else once with -1.
template <typename Each>
void ForEachPlace(const SettingsKey& key, Each&& each) {
  if (key.Places == KeyPlaces::Once) {
    each(-1);
    return;
  }
  for (int32_t row = 0; row < PlaceCount(key); ++row) each(row);
}

// The section of a further ladder step (2 or 3).
std::string StepSection(int32_t step) {
  return kResetStep + std::to_string(step);
}

std::string StepKey(const char* prefix, int64_t step) {
  return prefix + std::to_string(step);
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameKeyName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// N of a key "<prefix>N" (any case, N in plain decimal without leading zeros),
// or 0 when the key is not of that form.
int64_t StepNumberOf(std::string_view key, std::string_view prefix) {
  if (key.size() <= prefix.size() || key.size() > prefix.size() + 10) return 0;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(key[i]) != Lower(prefix[i])) return 0;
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

// "Pingard: watchdog.ini: [Host1] Timeout=0 is not allowed (1 to 2147483647);
// using 1000"
int32_t ReadNumber(const TIniFile& ini, const std::string& section, const SettingsKey& key,
                   const NumberKey& number, const SettingsWarning& warn) {
  const int32_t value = ini.ReadInteger(section, key.Name, number.Default);
  if (value >= number.Least && value <= number.Most) return value;
  if (warn) {
    warn("Pingard: watchdog.ini: [" + section + "] " + key.Name + "=" + std::to_string(value) +
         " is not allowed (" + std::to_string(number.Least) + " to " + std::to_string(number.Most) +
         "); using " + std::to_string(number.Default));
  }
  return number.Default;
}

// "Pingard: watchdog.ini: [ResetHost] Method=rsh is not allowed (telnet, ssh,
// http, command); using telnet"
// An optional choice: "...; [ResetStep2] is not used".
void ReadChoice(const TIniFile& ini, const std::string& section, const SettingsKey& key,
                const ChoiceKey& choice, size_t row, Settings& settings,
                const SettingsWarning& warn) {
  std::string text =
      ini.ReadString(section, key.Name, choice.Optional ? "" : choice.Choices.front());
  if (choice.UpperCase) std::transform(text.begin(), text.end(), text.begin(), Upper);
  const size_t none = choice.Choices.size();
  if (choice.Optional && text.empty()) {
    choice.Set(settings, row, none);
    return;
  }
  for (size_t i = 0; i < choice.Choices.size(); ++i) {
    if (SameKeyName(text, choice.Choices[i])) {
      choice.Set(settings, row, i);
      return;
    }
  }
  if (warn) {
    std::string list;
    for (const char* name : choice.Choices) list += (list.empty() ? "" : ", ") + std::string(name);
    warn("Pingard: watchdog.ini: [" + section + "] " + key.Name + "=" + text + " is not allowed (" +
         list + "); " +
         (choice.Optional ? "[" + section + "] is not used"
                          : "using " + std::string(choice.Choices.front())));
  }
  choice.Set(settings, row, choice.Optional ? none : 0);
}

// "Pingard: watchdog.ini: [ResetGuard] QuietHours=25:00-06:00 is not allowed
// (HH:MM-HH:MM, separated by commas); using none"
std::string ReadText(const TIniFile& ini, const std::string& section, const SettingsKey& key,
                     const TextKey& text, const std::string& fallback,
                     const SettingsWarning& warn) {
  std::string value = ini.ReadString(section, key.Name, fallback);
  if (text.Allowed == nullptr || text.Allowed(value)) return value;
  if (warn) {
    warn("Pingard: watchdog.ini: [" + section + "] " + key.Name + "=" + value +
         " is not allowed (" + text.Form + "); using none");
  }
  return std::string();
}

void Read(const TIniFile& ini, const SettingsKey& key, int32_t host,
          const EditionDefaults& defaults, Settings& settings, const SettingsWarning& warn) {
  const std::string section = SectionOf(key, host);
  const size_t row = RowOf(host);
  std::visit(Overloaded{
                 [&](const NumberKey& number) {
                   number.Field.Of(settings, row) = ReadNumber(ini, section, key, number, warn);
                 },
                 [&](const FlagKey& flag) {
                   flag.Field.Of(settings, row) =
                       ini.ReadBool(section, key.Name, flag.Default[row]);
                 },
                 [&](const TextKey& text) {
                   const std::string fallback = text.EditionDefault != nullptr
                                                    ? (defaults.*text.EditionDefault)[row]
                                                    : std::string(text.Default);
                   text.Field.Of(settings, row) = ReadText(ini, section, key, text, fallback, warn);
                 },
                 [&](const ChoiceKey& choice) {
                   ReadChoice(ini, section, key, choice, row, settings, warn);
                 },
             },
             key.Value);
}

// Writes the key under name (its own, or the spelling the dialog writes).
void Write(TIniFile& ini, const SettingsKey& key, int32_t host, const Settings& settings,
           const char* name) {
  const std::string section = SectionOf(key, host);
  const size_t row = RowOf(host);
  std::visit(
      Overloaded{
          [&](const NumberKey& number) {
            ini.WriteInteger(section, name, number.Field.In(settings, row));
          },
          [&](const FlagKey& flag) { ini.WriteBool(section, name, flag.Field.In(settings, row)); },
          [&](const TextKey& text) {
            ini.WriteString(section, name, text.Field.In(settings, row));
          },
          [&](const ChoiceKey& choice) {
            ini.WriteString(section, name, choice.Get(settings, row));
          },
      },
      key.Value);
}

void Write(TIniFile& ini, const SettingsKey& key, int32_t host, const Settings& settings) {
  Write(ini, key, host, settings, key.Name);
}

// Whether a key holds something other than Settings' own default.
bool DiffersFromDefault(const SettingsKey& key, int32_t host, const Settings& settings) {
  const Settings defaults;
  const size_t row = RowOf(host);
  return std::visit(Overloaded{
                        [&](const ChoiceKey& choice) {
                          return choice.Get(settings, row) != choice.Get(defaults, row);
                        },
                        [&](const auto& value) {
                          return value.Field.In(settings, row) != value.Field.In(defaults, row);
                        },
                    },
                    key.Value);
}

// The groups of the added keys outside the host sections, in the order the
// table first names them. The added keys of the host sections are put in
// force and written with their row (SettingsGroup::Host).
std::vector<SettingsGroup> AddedGroups() {
  std::vector<SettingsGroup> groups;
  for (const SettingsKey& key : kKeys) {
    if (key.Origin == KeyOrigin::Added && key.Group != SettingsGroup::Host &&
        std::find(groups.begin(), groups.end(), key.Group) == groups.end()) {
      groups.push_back(key.Group);
    }
  }
  return groups;
}

// The added keys of a group the dialog writes: those the file has, and those
// whose value is not the default, so that a file that never had them stays
// as it was.
void WriteAddedKey(TIniFile& ini, const IniSnapshot& snapshot, const SettingsKey& key, int32_t host,
                   const Settings& settings) {
  const std::vector<std::string> present = snapshot.ReadKeys(SectionOf(key, host));
  const bool inFile = std::any_of(present.begin(), present.end(), [&](const std::string& name) {
    return SameKeyName(name, key.Name);
  });
  if (inFile || DiffersFromDefault(key, host, settings)) Write(ini, key, host, settings);
}

void WriteAddedKeys(TIniFile& ini, const Settings& settings, SettingsGroup group) {
  const IniSnapshot snapshot = ini.Snapshot();
  for (const SettingsKey& key : kKeys) {
    if (key.Origin != KeyOrigin::Added || key.Group != group) continue;
    ForEachPlace(key, [&](int32_t host) { WriteAddedKey(ini, snapshot, key, host, settings); });
  }
}

// The added keys of one host's section (its check), as WriteAddedKeys writes them.
void WriteAddedHostKeys(TIniFile& ini, const Settings& settings, int32_t host) {
  const IniSnapshot snapshot = ini.Snapshot();
  for (const SettingsKey& key : kKeys) {
    if (key.Origin != KeyOrigin::Added || key.Places != KeyPlaces::PerHost) continue;
    WriteAddedKey(ini, snapshot, key, host, settings);
  }
}

// The steps of a script of count steps as the section holds them.
void ReadScriptSteps(const TIniFile& ini, const std::string& section, int32_t count,
                     std::vector<std::string>& challenges, std::vector<std::string>& answers) {
  challenges.clear();
  answers.clear();
  if (count <= 0) return;
  // Steps past the last one named in the file all read as empty, and a
  // session stops at the first empty prompt, which never comes. So any number
  // of them beyond the first plays the same: the list is cut there (but never
  // below kPlainStepLimit steps), and a count of two thousand million neither
  // fills the memory nor keeps start-up reading.
  const IniSnapshot snapshot = ini.Snapshot();
  int64_t lastNamed = 0;
  for (const std::string& key : snapshot.ReadKeys(section)) {
    lastNamed = std::max(
        {lastNamed, StepNumberOf(key, kChallengePrefix), StepNumberOf(key, kAnswerPrefix)});
  }
  const int64_t steps = std::min<int64_t>(count, std::max(lastNamed + 1, kPlainStepLimit));
  for (int64_t step = 1; step <= steps; ++step) {
    challenges.push_back(snapshot.ReadString(section, StepKey(kChallengePrefix, step), ""));
    answers.push_back(snapshot.ReadString(section, StepKey(kAnswerPrefix, step), ""));
  }
}

int32_t ReadStepCount(const TIniFile& ini, const std::string& section) {
  return ini.ReadInteger(section, kStepCountName, 0);
}

// ChallengesCount, then the given steps.
void WriteScript(TIniFile& ini, const std::string& section,
                 const std::vector<std::string>& challenges,
                 const std::vector<std::string>& answers) {
  ini.WriteInteger(section, kStepCountName, static_cast<int32_t>(challenges.size()));
  for (size_t step = 0; step < challenges.size(); ++step) {
    const auto number = static_cast<int64_t>(step) + 1;
    ini.WriteString(section, StepKey(kChallengePrefix, number), challenges[step]);
    ini.WriteString(section, StepKey(kAnswerPrefix, number),
                    step < answers.size() ? answers[step] : std::string());
  }
}

void SetDefaultScript(std::vector<std::string>& challenges, std::vector<std::string>& answers) {
  challenges.clear();
  answers.clear();
  for (const auto& [challenge, answer] : kDefaultScript) {
    challenges.emplace_back(challenge);
    answers.emplace_back(answer);
  }
}

// A script read without writing anything back: a section without one (a
// count of 0) plays the default one.
void ReadScriptOrDefault(const TIniFile& ini, const std::string& section,
                         std::vector<std::string>& challenges, std::vector<std::string>& answers) {
  const int32_t count = ReadStepCount(ini, section);
  if (count == 0) {
    SetDefaultScript(challenges, answers);
  } else {
    ReadScriptSteps(ini, section, count, challenges, answers);
  }
}

// ChallengesCount, with the default script written when it reads 0, then the
// steps. The steps are never written back.
void ReadScript(TIniFile& ini, Settings& settings) {
  int32_t count = ReadStepCount(ini, kResetHost);
  if (count == 0) {
    Settings script;
    SetDefaultScript(script.Challenges, script.Answers);
    WriteScript(ini, kResetHost, script.Challenges, script.Answers);
    count = static_cast<int32_t>(kDefaultScript.size());
  }
  ReadScriptSteps(ini, kResetHost, count, settings.Challenges, settings.Answers);
}

// The scripts of the further steps, never written by reading: a step
// without one plays the default script.
void ReadStepScripts(const TIniFile& ini, Settings& settings) {
  for (int32_t step = 2; step <= kMaxResetSteps; ++step) {
    ResetStepSettings& s = settings.Steps[static_cast<size_t>(step - 2)];
    ReadScriptOrDefault(ini, StepSection(step), s.Challenges, s.Answers);
  }
}

// The further steps' scripts the dialog changed.
void WriteStepScripts(TIniFile& ini, const Settings& settings, const Settings& inForce) {
  for (int32_t step = 2; step <= kMaxResetSteps; ++step) {
    const auto row = static_cast<size_t>(step - 2);
    const ResetStepSettings& s = settings.Steps[row];
    const ResetStepSettings& was = inForce.Steps[row];
    if (s.Challenges != was.Challenges || s.Answers != was.Answers) {
      WriteScript(ini, StepSection(step), s.Challenges, s.Answers);
    }
  }
}

}  // namespace

std::span<const SettingsKey> SettingsKeys() {
  return kKeys;
}

int32_t PlaceCount(const SettingsKey& key) {
  switch (key.Places) {
    case KeyPlaces::Once:
      return 1;
    case KeyPlaces::PerHost:
      return kHostCount;
    case KeyPlaces::PerStep:
      return kMaxResetSteps - 1;
  }
  return 1;
}

std::string SectionOf(const SettingsKey& key, int32_t row) {
  switch (key.Places) {
    case KeyPlaces::Once:
      break;
    case KeyPlaces::PerHost:
      return key.Section + std::to_string(row + 1);
    case KeyPlaces::PerStep:
      return key.Section + std::to_string(row + 2);
  }
  return key.Section;
}

void ReadStartupSettings(TIniFile& ini, const EditionDefaults& defaults, Settings& settings,
                         const ApplySettingsGroup& apply, const SettingsWarning& warn) {
  // The original keys outside the host sections: each read, put in force
  // and written back before the next one is read.
  for (const SettingsKey& key : kKeys) {
    if (key.Origin != KeyOrigin::Original || key.Places != KeyPlaces::Once) continue;
    Read(ini, key, -1, defaults, settings, warn);
    apply(key.Group, -1);
    Write(ini, key, -1, settings);
  }

  ReadScript(ini, settings);
  apply(SettingsGroup::Script, -1);

  // The host sections in the first program's order: all four names are
  // read and shown before the first is written back; TimeoutDoReset is
  // written back only with the host's address (ReadStartupHost).
  for (int32_t host = 0; host < kHostCount; ++host) {
    Read(ini, kDisplayNameKey, host, defaults, settings, warn);
  }
  apply(SettingsGroup::DisplayNames, -1);
  for (int32_t host = 0; host < kHostCount; ++host) Write(ini, kDisplayNameKey, host, settings);
  for (int32_t host = 0; host < kHostCount; ++host) {
    Read(ini, kResetEnabledKey, host, defaults, settings, warn);
  }
  apply(SettingsGroup::ResetEnabled, -1);

  // Read only, group by group: start-up never adds them to the file.
  for (const SettingsGroup group : AddedGroups()) {
    for (const SettingsKey& key : kKeys) {
      if (key.Origin != KeyOrigin::Added || key.Group != group) continue;
      ForEachPlace(key, [&](int32_t host) { Read(ini, key, host, defaults, settings, warn); });
    }
    if (group == SettingsGroup::Restart) ReadStepScripts(ini, settings);
    apply(group, -1);
  }
  const std::string exposed = PasswordExposureWarning(ini, settings);
  if (warn && !exposed.empty()) warn(exposed);
}

void ReadStartupHost(TIniFile& ini, const EditionDefaults& defaults, int32_t host,
                     Settings& settings, const SettingsWarning& warn) {
  Read(ini, kAddressKey, host, defaults, settings, warn);
  Read(ini, kTimeoutKey, host, defaults, settings, warn);
  // The host's check: read only, start-up never adds it to the file.
  for (const SettingsKey& key : kKeys) {
    if (key.Origin == KeyOrigin::Added && key.Places == KeyPlaces::PerHost) {
      Read(ini, key, host, defaults, settings, warn);
    }
  }
  std::string& address = settings.Hosts[static_cast<size_t>(host)].Address;
  if (address.empty()) address = defaults.HostAddresses[static_cast<size_t>(host)];
  for (const SettingsKey* key : {&kAddressKey, &kTimeoutKey, &kResetEnabledKey}) {
    Write(ini, *key, host, settings);
  }
}

void WriteDialogSettings(TIniFile& ini, const Settings& settings, const Settings& inForce,
                         const ApplySettingsGroup& apply) {
  // The original keys outside the host sections, section by section
  // ([Constants], then [ResetHost] Hostname): every group of a section is put
  // in force before the section is written, as the first program's dialog did.
  const std::span<const SettingsKey> keys = kKeys;
  for (size_t first = 0; first < keys.size();) {
    const SettingsKey& head = keys[first];
    if (head.Origin != KeyOrigin::Original || head.Places != KeyPlaces::Once) {
      ++first;
      continue;
    }
    size_t end = first;
    while (end < keys.size() && keys[end].Origin == KeyOrigin::Original &&
           keys[end].Places == KeyPlaces::Once &&
           std::string_view(keys[end].Section) == head.Section) {
      ++end;
    }
    for (size_t i = first; i < end; ++i) apply(keys[i].Group, -1);
    for (size_t i = first; i < end; ++i) Write(ini, keys[i], -1, settings);
    first = end;
  }

  // The host sections row by row, each put in force before it is written.
  for (int32_t host = 0; host < kHostCount; ++host) {
    apply(SettingsGroup::Host, host);
    for (const SettingsKey& key : kKeys) {
      if (key.Origin != KeyOrigin::Original || key.Places != KeyPlaces::PerHost) continue;
      Write(ini, key, host, settings, key.DialogName != nullptr ? key.DialogName : key.Name);
    }
    WriteAddedHostKeys(ini, settings, host);
  }

  // The script only when it was changed, so that an unchanged one leaves the
  // file's keys as they are.
  const bool scriptChanged =
      settings.Challenges != inForce.Challenges || settings.Answers != inForce.Answers;
  apply(SettingsGroup::Script, -1);
  if (scriptChanged) WriteScript(ini, kResetHost, settings.Challenges, settings.Answers);

  for (const SettingsGroup group : AddedGroups()) {
    apply(group, -1);
    WriteAddedKeys(ini, settings, group);
    if (group == SettingsGroup::Restart) WriteStepScripts(ini, settings, inForce);
  }
}

Settings ReadResetSettings(const TIniFile& ini, const SettingsWarning& warn) {
  Settings settings;
  const EditionDefaults unused{};
  Read(ini, kResetHostNameKey, -1, unused, settings, warn);
  ReadScriptOrDefault(ini, kResetHost, settings.Challenges, settings.Answers);
  for (const SettingsKey& key : kKeys) {
    if (key.Group != SettingsGroup::Restart) continue;
    ForEachPlace(key, [&](int32_t host) { Read(ini, key, host, unused, settings, warn); });
  }
  ReadStepScripts(ini, settings);
  return settings;
}

std::string PasswordExposureWarning(const TIniFile& ini, const Settings& settings) {
  // The device's password is kept in the file; a file others can read gives
  // it away (a file the program creates is the user's alone).
  // The further steps' passwords are the same kind of secret.
  bool password = !settings.Restart.Password.empty();
  for (const ResetStepSettings& step : settings.Steps) {
    password = password || !step.Restart.Password.empty();
  }
  if (!password || !FileReadableByOthers(ini.FileName())) return {};
  return "Pingard: warning: other users may read watchdog.ini, which holds the device's password; "
         "make it readable by you alone (chmod 600 watchdog.ini)";
}

void WriteResetHostKey(TIniFile& ini, const std::string& hostKey, int32_t step) {
  const std::string section =
      step >= 2 && step <= kMaxResetSteps ? StepSection(step) : SectionOf(kHostKeyKey, -1);
  ini.WriteString(section, kHostKeyKey.Name, hostKey);
}

const char* ResetMethodName(ResetMethod method) {
  return kMethodNames[static_cast<size_t>(method)];
}

bool ParseResetMethod(std::string_view text, ResetMethod& method) {
  for (size_t i = 0; i < std::size(kMethodNames); ++i) {
    if (SameKeyName(text, kMethodNames[i])) {
      method = static_cast<ResetMethod>(i);
      return true;
    }
  }
  return false;
}

ResetStepSettings ResetStep(const Settings& settings, int32_t step) {
  if (step == 1) {
    ResetStepSettings first;
    first.Enabled = true;
    first.HostName = settings.ResetHostName;
    first.Restart = settings.Restart;
    first.Challenges = settings.Challenges;
    first.Answers = settings.Answers;
    return first;
  }
  if (step < 2 || step > kMaxResetSteps) return ResetStepSettings();
  ResetStepSettings further = settings.Steps[static_cast<size_t>(step - 2)];
  if (further.HostName.empty()) further.HostName = settings.ResetHostName;
  return further;
}

std::vector<int32_t> ResetLadder(const Settings& settings) {
  std::vector<int32_t> ladder{1};
  for (int32_t step = 2; step <= kMaxResetSteps; ++step) {
    if (settings.Steps[static_cast<size_t>(step - 2)].Enabled) ladder.push_back(step);
  }
  return ladder;
}

const char* HostCheckName(HostCheck check) {
  return kCheckNames[static_cast<size_t>(check)];
}

bool ParseHostCheck(std::string_view text, HostCheck& check) {
  for (size_t i = 0; i < std::size(kCheckNames); ++i) {
    if (SameKeyName(text, kCheckNames[i])) {
      check = static_cast<HostCheck>(i);
      return true;
    }
  }
  return false;
}

CheckTarget HostSettings::Target(std::string resolvedAddress) const {
  CheckTarget target;
  target.Check = Check;
  target.Address = std::move(resolvedAddress);
  target.Port = Port != 0 ? Port : kDefaultCheckPort;
  target.Query = Query;
  target.Url = Url;
  return target;
}

int32_t RestartSettings::EffectivePort() const {
  if (Port != 0) return Port;
  return Method == ResetMethod::Ssh ? kSshPort : kTelnetPort;
}

}  // namespace pingard
