#include "core/settings.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/profile_file.h"
#include "platform/safe_files.h"

namespace pingard {

namespace {

// ---- where every setting lives in watchdog.ini ------------------------------
//
// The only place that names the file's sections and keys. Host keys live in
// the sections Host1..Host4: their section here is the prefix the row number
// (1-based) completes. ChallengeN and AnswerN: the name here followed by N.

enum class Key {
  MaxTimeouts,
  PingInterval,
  ResetHostName,
  ChallengesCount,
  Challenge,
  Answer,
  DisplayName,
  HostName,
  HostNameAsDialogWrites,
  Timeout,
  TimeoutDoReset,
  HistoryEnabled,
  HistoryRetentionDays,
  HistoryMaxSizeMiB,
  NotifyEnabled,
  MetricsListen,
  Method,
  Port,
  User,
  Password,
  IdentityFile,
  Command,
  HostKey,
  Url,
  HttpMethod,
  Body,
  ContentType,
  TlsFingerprint,
  HoldOffSeconds,
  MaxPerHour,
  ResumeGrace,
  ResumeGraceSeconds,
};

struct KeyEntry {
  Key Id;
  const char* Section;
  bool PerHost;  // Section is the prefix of Host1..Host4
  const char* Name;
  // The reader's default of an integer key. Text keys: see DefaultText.
  // TimeoutDoReset: per row, kDefaultResetEnabled.
  int32_t DefaultNumber;
  const char* DefaultText;  // nullptr: the edition's value for the row (DisplayName)
  // Integer values that would switch the watchdog off are read as the
  // default, with a warning: nullptr where every number is accepted.
  bool (*Allowed)(int32_t);
  int32_t Least;  // the least allowed value, for the warning's text
  int32_t Most = std::numeric_limits<int32_t>::max();  // the greatest, likewise
};

constexpr const char* kConstants = "Constants";
constexpr const char* kResetHost = "ResetHost";
constexpr const char* kHost = "Host";
constexpr const char* kHistory = "History";
constexpr const char* kNotify = "Notify";
constexpr const char* kMetrics = "Metrics";
constexpr const char* kResetGuard = "ResetGuard";

constexpr KeyEntry kKeys[] = {
    {Key::MaxTimeouts, kConstants, false, "MaxTimeouts", kDefaultMaxTimeouts, nullptr, nullptr, 0},
    {Key::PingInterval, kConstants, false, "PingInterval", kDefaultPingInterval, nullptr,
     PingIntervalAllowed, kLeastPingInterval},
    {Key::ResetHostName, kResetHost, false, "Hostname", 0, kDefaultResetHost, nullptr, 0},
    // 0 makes start-up write the default script.
    {Key::ChallengesCount, kResetHost, false, "ChallengesCount", 0, nullptr, nullptr, 0},
    {Key::Challenge, kResetHost, false, "Challenge", 0, "", nullptr, 0},
    {Key::Answer, kResetHost, false, "Answer", 0, "", nullptr, 0},
    {Key::DisplayName, kHost, true, "DisplayName", 0, nullptr, nullptr, 0},
    // Empty: the edition's default address of the row.
    {Key::HostName, kHost, true, "Hostname", 0, "", nullptr, 0},
    // Deliberately spelled differently from start-up's "Hostname" above: this
    // is how the settings dialog writes the host's address. Key names are
    // matched without regard to case, so both are one key, but a section the
    // dialog writes first gets a line "HostName=", and files in use carry
    // either spelling. Keep both; do not "fix" this one.
    {Key::HostNameAsDialogWrites, kHost, true, "HostName", 0, "", nullptr, 0},
    {Key::Timeout, kHost, true, "Timeout", kDefaultProbeTimeout, nullptr, ProbeTimeoutAllowed,
     kLeastProbeTimeout},
    {Key::TimeoutDoReset, kHost, true, "TimeoutDoReset", 0, nullptr, nullptr, 0},
    // Added beside the original keys: read when present, never written back
    // by start-up, and written by the dialog only when the file has them or
    // the value is not the default (see kAddedKeys).
    {Key::HistoryEnabled, kHistory, false, "Enabled", kDefaultHistoryEnabled ? 1 : 0, nullptr,
     nullptr, 0},
    {Key::HistoryRetentionDays, kHistory, false, "RetentionDays", kDefaultHistoryRetentionDays,
     nullptr, HistoryRetentionAllowed, kLeastHistoryRetentionDays},
    {Key::HistoryMaxSizeMiB, kHistory, false, "MaxSizeMiB", kDefaultHistoryMaxSizeMiB, nullptr,
     HistoryMaxSizeAllowed, kLeastHistoryMaxSizeMiB},
    {Key::NotifyEnabled, kNotify, false, "Enabled", 1, nullptr, nullptr, 0},
    {Key::MetricsListen, kMetrics, false, "Listen", 0, "", nullptr, 0},
    // How the device is restarted: the method and what it needs. Added like
    // the keys above; with none of them the device is restarted over telnet.
    {Key::Method, kResetHost, false, "Method", 0, "telnet", nullptr, 0},
    {Key::Port, kResetHost, false, "Port", 0, nullptr, PortAllowed, 0, 65535},
    {Key::User, kResetHost, false, "User", 0, "", nullptr, 0},
    {Key::Password, kResetHost, false, "Password", 0, "", nullptr, 0},
    {Key::IdentityFile, kResetHost, false, "IdentityFile", 0, "", nullptr, 0},
    {Key::Command, kResetHost, false, "Command", 0, "", nullptr, 0},
    {Key::HostKey, kResetHost, false, "HostKey", 0, "", nullptr, 0},
    {Key::Url, kResetHost, false, "Url", 0, "", nullptr, 0},
    {Key::HttpMethod, kResetHost, false, "HttpMethod", 0, "POST", nullptr, 0},
    {Key::Body, kResetHost, false, "Body", 0, "", nullptr, 0},
    {Key::ContentType, kResetHost, false, "ContentType", 0, "", nullptr, 0},
    {Key::TlsFingerprint, kResetHost, false, "TlsFingerprint", 0, "", nullptr, 0},
    // When the reset rule may start a session.
    {Key::HoldOffSeconds, kResetGuard, false, "HoldOffSeconds", kDefaultHoldOffSeconds, nullptr,
     NotNegative, 0},
    {Key::MaxPerHour, kResetGuard, false, "MaxPerHour", kDefaultMaxResetsPerHour, nullptr,
     NotNegative, 0},
    {Key::ResumeGrace, kResetGuard, false, "ResumeGrace", 1, nullptr, nullptr, 0},
    {Key::ResumeGraceSeconds, kResetGuard, false, "ResumeGraceSeconds", kDefaultResumeGraceSeconds,
     nullptr, NotNegative, 0},
};

constexpr std::array<bool, kHostCount> kDefaultResetEnabled = {true, true, true, false};

// The script written when ChallengesCount reads 0: {ChallengeN, AnswerN}.
constexpr std::array<std::pair<const char*, const char*>, 3> kDefaultScript = {{
    {"password:", "tulvexon"},
    {"Command>", "reset system"},
    {"(y/n)?", "y"},
}};

// ---- the orders in which the file is written ---------------------------------

// Start-up: each of these is read, put in force and written back before the
// next one is read.
constexpr std::pair<Key, SettingsGroup> kStartupConstants[] = {
    {Key::MaxTimeouts, SettingsGroup::MaxTimeouts},
    {Key::PingInterval, SettingsGroup::PingInterval},
    {Key::ResetHostName, SettingsGroup::ResetHostName},
};
// Start-up: one host's write-back after its address and time-out are read.
constexpr Key kStartupHostWriteBack[] = {Key::HostName, Key::Timeout, Key::TimeoutDoReset};

// The settings dialog's save, in three groups, each put in force before it
// is written.
constexpr Key kDialogConstants[] = {Key::MaxTimeouts, Key::PingInterval};
constexpr Key kDialogResetHost[] = {Key::ResetHostName};
constexpr Key kDialogHost[] = {Key::HostNameAsDialogWrites, Key::DisplayName, Key::Timeout,
                               Key::TimeoutDoReset};

// The restart method's keys and the guard rails, in the order the dialog
// writes them.
constexpr Key kRestartKeys[] = {
    Key::Method,         Key::Port,       Key::User,        Key::Password,
    Key::IdentityFile,   Key::Command,    Key::HostKey,     Key::Url,
    Key::HttpMethod,     Key::Body,       Key::ContentType, Key::TlsFingerprint,
    Key::HoldOffSeconds, Key::MaxPerHour, Key::ResumeGrace, Key::ResumeGraceSeconds};

// The keys added beside the original ones, in the order the dialog writes them.
constexpr Key kAddedKeys[] = {Key::HistoryEnabled, Key::HistoryRetentionDays,
                              Key::HistoryMaxSizeMiB, Key::NotifyEnabled, Key::MetricsListen};

constexpr const char* kMethodNames[] = {"telnet", "ssh", "http", "command"};
constexpr const char* kHttpMethods[] = {"POST", "GET"};

// ---------------------------------------------------------------------------

// A count of steps beyond the last one named in the file plays the same as
// this many (see ReadScript).
constexpr int64_t kPlainStepLimit = 1000;

const KeyEntry& Entry(Key key) {
  return *std::find_if(std::begin(kKeys), std::end(kKeys),
                       [key](const KeyEntry& entry) { return entry.Id == key; });
}

std::string SectionOf(const KeyEntry& entry, int32_t host) {
  if (!entry.PerHost) return entry.Section;
  return entry.Section + std::to_string(host + 1);
}

std::string StepKey(Key key, int64_t step) {
  return Entry(key).Name + std::to_string(step);
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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

// The text member of the restart settings a text key holds.
template <typename Restart>
auto& TextOf(Restart& restart, Key key) {
  switch (key) {
    case Key::User:
      return restart.User;
    case Key::Password:
      return restart.Password;
    case Key::IdentityFile:
      return restart.IdentityFile;
    case Key::Command:
      return restart.Command;
    case Key::HostKey:
      return restart.HostKey;
    case Key::Url:
      return restart.Url;
    case Key::Body:
      return restart.Body;
    case Key::ContentType:
      return restart.ContentType;
    default:
      return restart.TlsFingerprint;
  }
}

// "Pingard: watchdog.ini: [ResetHost] Method=rsh is not allowed (telnet, ssh,
// http, command); using telnet"
template <size_t N>
void WarnChoice(const SettingsWarning& warn, const KeyEntry& entry, const std::string& value,
                const char* const (&choices)[N]) {
  if (!warn) return;
  std::string list;
  for (const char* choice : choices) list += (list.empty() ? "" : ", ") + std::string(choice);
  warn(std::string("Pingard: watchdog.ini: [") + entry.Section + "] " + entry.Name + "=" + value +
       " is not allowed (" + list + "); using " + entry.DefaultText);
}

// The integer of an integer key, or its default when the file's value is not
// a number, or (said through warn) one the watchdog cannot work with.
int32_t ReadNumber(const TIniFile& ini, const KeyEntry& entry, int32_t host,
                   const SettingsWarning& warn) {
  const std::string section = SectionOf(entry, host);
  const int32_t value = ini.ReadInteger(section, entry.Name, entry.DefaultNumber);
  if (entry.Allowed == nullptr || entry.Allowed(value)) return value;
  // Such a value would switch the watchdog off (a worker that never probes
  // again, a probe that never ends or never succeeds): it is read like one
  // that is not a number at all.
  if (warn) {
    warn("Pingard: watchdog.ini: [" + section + "] " + entry.Name + "=" + std::to_string(value) +
         " is not allowed (" + std::to_string(entry.Least) + " to " + std::to_string(entry.Most) +
         "); using " + std::to_string(entry.DefaultNumber));
  }
  return entry.DefaultNumber;
}

void Read(const TIniFile& ini, Key key, int32_t host, const EditionDefaults& defaults,
          Settings& settings, const SettingsWarning& warn) {
  const KeyEntry& entry = Entry(key);
  const std::string section = SectionOf(entry, host);
  const size_t row = static_cast<size_t>(host);
  switch (key) {
    case Key::MaxTimeouts:
      settings.MaxTimeouts = ReadNumber(ini, entry, host, warn);
      break;
    case Key::PingInterval:
      settings.PingInterval = ReadNumber(ini, entry, host, warn);
      break;
    case Key::ResetHostName:
      settings.ResetHostName = ini.ReadString(section, entry.Name, entry.DefaultText);
      break;
    case Key::DisplayName:
      settings.Hosts[row].DisplayName =
          ini.ReadString(section, entry.Name, defaults.DisplayNames[row]);
      break;
    case Key::HostName:
    case Key::HostNameAsDialogWrites:
      settings.Hosts[row].Address = ini.ReadString(section, entry.Name, entry.DefaultText);
      break;
    case Key::Timeout:
      settings.Hosts[row].Timeout = ReadNumber(ini, entry, host, warn);
      break;
    case Key::TimeoutDoReset:
      settings.Hosts[row].ResetEnabled =
          ini.ReadBool(section, entry.Name, kDefaultResetEnabled[row]);
      break;
    case Key::HistoryEnabled:
      settings.HistoryEnabled = ini.ReadBool(section, entry.Name, entry.DefaultNumber != 0);
      break;
    case Key::HistoryRetentionDays:
      settings.HistoryRetentionDays = ReadNumber(ini, entry, host, warn);
      break;
    case Key::HistoryMaxSizeMiB:
      settings.HistoryMaxSizeMiB = ReadNumber(ini, entry, host, warn);
      break;
    case Key::NotifyEnabled:
      settings.NotifyEnabled = ini.ReadBool(section, entry.Name, entry.DefaultNumber != 0);
      break;
    case Key::MetricsListen:
      settings.MetricsListen = ini.ReadString(section, entry.Name, entry.DefaultText);
      break;
    case Key::Method: {
      const std::string text = ini.ReadString(section, entry.Name, entry.DefaultText);
      if (!ParseResetMethod(text, settings.Restart.Method)) {
        WarnChoice(warn, entry, text, kMethodNames);
        settings.Restart.Method = ResetMethod::Telnet;
      }
      break;
    }
    case Key::Port:
      settings.Restart.Port = ReadNumber(ini, entry, host, warn);
      break;
    case Key::User:
    case Key::Password:
    case Key::IdentityFile:
    case Key::Command:
    case Key::HostKey:
    case Key::Url:
    case Key::Body:
    case Key::ContentType:
    case Key::TlsFingerprint:
      TextOf(settings.Restart, key) = ini.ReadString(section, entry.Name, entry.DefaultText);
      break;
    case Key::HttpMethod: {
      std::string text = ini.ReadString(section, entry.Name, entry.DefaultText);
      for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      if (std::find_if(std::begin(kHttpMethods), std::end(kHttpMethods),
                       [&](const char* name) { return text == name; }) == std::end(kHttpMethods)) {
        WarnChoice(warn, entry, text, kHttpMethods);
        text = entry.DefaultText;
      }
      settings.Restart.HttpMethod = text;
      break;
    }
    case Key::HoldOffSeconds:
      settings.Guard.HoldOffSeconds = ReadNumber(ini, entry, host, warn);
      break;
    case Key::MaxPerHour:
      settings.Guard.MaxPerHour = ReadNumber(ini, entry, host, warn);
      break;
    case Key::ResumeGrace:
      settings.Guard.ResumeGrace = ini.ReadBool(section, entry.Name, entry.DefaultNumber != 0);
      break;
    case Key::ResumeGraceSeconds:
      settings.Guard.ResumeGraceSeconds = ReadNumber(ini, entry, host, warn);
      break;
    case Key::ChallengesCount:
    case Key::Challenge:
    case Key::Answer:
      break;  // the script: ReadScript
  }
}

void Write(TIniFile& ini, Key key, int32_t host, const Settings& settings) {
  const KeyEntry& entry = Entry(key);
  const std::string section = SectionOf(entry, host);
  const size_t row = static_cast<size_t>(host);
  switch (key) {
    case Key::MaxTimeouts:
      ini.WriteInteger(section, entry.Name, settings.MaxTimeouts);
      break;
    case Key::PingInterval:
      ini.WriteInteger(section, entry.Name, settings.PingInterval);
      break;
    case Key::ResetHostName:
      ini.WriteString(section, entry.Name, settings.ResetHostName);
      break;
    case Key::DisplayName:
      ini.WriteString(section, entry.Name, settings.Hosts[row].DisplayName);
      break;
    case Key::HostName:
    case Key::HostNameAsDialogWrites:
      ini.WriteString(section, entry.Name, settings.Hosts[row].Address);
      break;
    case Key::Timeout:
      ini.WriteInteger(section, entry.Name, settings.Hosts[row].Timeout);
      break;
    case Key::TimeoutDoReset:
      ini.WriteBool(section, entry.Name, settings.Hosts[row].ResetEnabled);
      break;
    case Key::HistoryEnabled:
      ini.WriteBool(section, entry.Name, settings.HistoryEnabled);
      break;
    case Key::HistoryRetentionDays:
      ini.WriteInteger(section, entry.Name, settings.HistoryRetentionDays);
      break;
    case Key::HistoryMaxSizeMiB:
      ini.WriteInteger(section, entry.Name, settings.HistoryMaxSizeMiB);
      break;
    case Key::NotifyEnabled:
      ini.WriteBool(section, entry.Name, settings.NotifyEnabled);
      break;
    case Key::MetricsListen:
      ini.WriteString(section, entry.Name, settings.MetricsListen);
      break;
    case Key::Method:
      ini.WriteString(section, entry.Name, ResetMethodName(settings.Restart.Method));
      break;
    case Key::Port:
      ini.WriteInteger(section, entry.Name, settings.Restart.Port);
      break;
    case Key::User:
    case Key::Password:
    case Key::IdentityFile:
    case Key::Command:
    case Key::HostKey:
    case Key::Url:
    case Key::Body:
    case Key::ContentType:
    case Key::TlsFingerprint:
      ini.WriteString(section, entry.Name, TextOf(settings.Restart, key));
      break;
    case Key::HttpMethod:
      ini.WriteString(section, entry.Name, settings.Restart.HttpMethod);
      break;
    case Key::HoldOffSeconds:
      ini.WriteInteger(section, entry.Name, settings.Guard.HoldOffSeconds);
      break;
    case Key::MaxPerHour:
      ini.WriteInteger(section, entry.Name, settings.Guard.MaxPerHour);
      break;
    case Key::ResumeGrace:
      ini.WriteBool(section, entry.Name, settings.Guard.ResumeGrace);
      break;
    case Key::ResumeGraceSeconds:
      ini.WriteInteger(section, entry.Name, settings.Guard.ResumeGraceSeconds);
      break;
    case Key::ChallengesCount:
    case Key::Challenge:
    case Key::Answer:
      break;  // the script: ReadScript
  }
}

// The steps of a script of count steps as the file holds them.
void ReadScriptSteps(const TIniFile& ini, int32_t count, Settings& settings) {
  settings.Challenges.clear();
  settings.Answers.clear();
  if (count <= 0) return;
  const KeyEntry& countEntry = Entry(Key::ChallengesCount);
  const std::string section = SectionOf(countEntry, -1);
  // Steps past the last one named in the file all read as empty, and a
  // session stops at the first empty prompt, which never comes. So any number
  // of them beyond the first plays the same: the list is cut there (but never
  // below kPlainStepLimit steps), and a count of two thousand million neither
  // fills the memory nor keeps start-up reading.
  const IniSnapshot snapshot = ini.Snapshot();
  const KeyEntry& challenge = Entry(Key::Challenge);
  const KeyEntry& answer = Entry(Key::Answer);
  int64_t lastNamed = 0;
  for (const std::string& key : snapshot.ReadKeys(section)) {
    lastNamed =
        std::max({lastNamed, StepNumberOf(key, challenge.Name), StepNumberOf(key, answer.Name)});
  }
  const int64_t steps = std::min<int64_t>(count, std::max(lastNamed + 1, kPlainStepLimit));
  for (int64_t step = 1; step <= steps; ++step) {
    settings.Challenges.push_back(
        snapshot.ReadString(section, StepKey(Key::Challenge, step), challenge.DefaultText));
    settings.Answers.push_back(
        snapshot.ReadString(section, StepKey(Key::Answer, step), answer.DefaultText));
  }
}

int32_t ReadStepCount(const TIniFile& ini) {
  const KeyEntry& countEntry = Entry(Key::ChallengesCount);
  return ini.ReadInteger(SectionOf(countEntry, -1), countEntry.Name, countEntry.DefaultNumber);
}

// ChallengesCount, then the given steps.
void WriteScript(TIniFile& ini, const std::vector<std::string>& challenges,
                 const std::vector<std::string>& answers) {
  const KeyEntry& countEntry = Entry(Key::ChallengesCount);
  const std::string section = SectionOf(countEntry, -1);
  ini.WriteInteger(section, countEntry.Name, static_cast<int32_t>(challenges.size()));
  for (size_t step = 0; step < challenges.size(); ++step) {
    const auto number = static_cast<int64_t>(step) + 1;
    ini.WriteString(section, StepKey(Key::Challenge, number), challenges[step]);
    ini.WriteString(section, StepKey(Key::Answer, number),
                    step < answers.size() ? answers[step] : std::string());
  }
}

// ChallengesCount, with the default script written when it reads 0, then the
// steps. The steps are never written back.
void ReadScript(TIniFile& ini, Settings& settings) {
  int32_t count = ReadStepCount(ini);
  if (count == 0) {
    std::vector<std::string> challenges;
    std::vector<std::string> answers;
    for (const auto& [challenge, answer] : kDefaultScript) {
      challenges.emplace_back(challenge);
      answers.emplace_back(answer);
    }
    WriteScript(ini, challenges, answers);
    count = static_cast<int32_t>(kDefaultScript.size());
  }
  ReadScriptSteps(ini, count, settings);
}

// Whether an added key holds something other than its default in settings.
bool DiffersFromDefault(Key key, const Settings& settings) {
  const Settings defaults;
  switch (key) {
    case Key::HistoryEnabled:
      return settings.HistoryEnabled != defaults.HistoryEnabled;
    case Key::HistoryRetentionDays:
      return settings.HistoryRetentionDays != defaults.HistoryRetentionDays;
    case Key::HistoryMaxSizeMiB:
      return settings.HistoryMaxSizeMiB != defaults.HistoryMaxSizeMiB;
    case Key::NotifyEnabled:
      return settings.NotifyEnabled != defaults.NotifyEnabled;
    case Key::MetricsListen:
      return settings.MetricsListen != defaults.MetricsListen;
    case Key::Method:
      return settings.Restart.Method != defaults.Restart.Method;
    case Key::Port:
      return settings.Restart.Port != defaults.Restart.Port;
    case Key::User:
    case Key::Password:
    case Key::IdentityFile:
    case Key::Command:
    case Key::HostKey:
    case Key::Url:
    case Key::Body:
    case Key::ContentType:
    case Key::TlsFingerprint:
      return TextOf(settings.Restart, key) != TextOf(defaults.Restart, key);
    case Key::HttpMethod:
      return settings.Restart.HttpMethod != defaults.Restart.HttpMethod;
    case Key::HoldOffSeconds:
      return settings.Guard.HoldOffSeconds != defaults.Guard.HoldOffSeconds;
    case Key::MaxPerHour:
      return settings.Guard.MaxPerHour != defaults.Guard.MaxPerHour;
    case Key::ResumeGrace:
      return settings.Guard.ResumeGrace != defaults.Guard.ResumeGrace;
    case Key::ResumeGraceSeconds:
      return settings.Guard.ResumeGraceSeconds != defaults.Guard.ResumeGraceSeconds;
    default:
      return true;
  }
}

bool SameKeyName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The added keys the dialog writes: those the file has, and those whose value
// is not the default, so that a file that never had them stays as it was.
template <size_t N>
void WriteAddedKeys(TIniFile& ini, const Settings& settings, const Key (&keys)[N]) {
  const IniSnapshot snapshot = ini.Snapshot();
  for (const Key key : keys) {
    const KeyEntry& entry = Entry(key);
    const std::vector<std::string> present = snapshot.ReadKeys(entry.Section);
    const bool inFile = std::any_of(present.begin(), present.end(), [&](const std::string& name) {
      return SameKeyName(name, entry.Name);
    });
    if (inFile || DiffersFromDefault(key, settings)) Write(ini, key, -1, settings);
  }
}

}  // namespace

void ReadStartupSettings(TIniFile& ini, const EditionDefaults& defaults, Settings& settings,
                         const ApplySettingsGroup& apply, const SettingsWarning& warn) {
  for (const auto& [key, part] : kStartupConstants) {
    Read(ini, key, -1, defaults, settings, warn);
    apply(part, -1);
    Write(ini, key, -1, settings);
  }

  ReadScript(ini, settings);
  apply(SettingsGroup::Script, -1);

  // All four names are read and shown before the first is written back.
  for (int32_t host = 0; host < kHostCount; ++host) {
    Read(ini, Key::DisplayName, host, defaults, settings, warn);
  }
  apply(SettingsGroup::DisplayNames, -1);
  for (int32_t host = 0; host < kHostCount; ++host) {
    Write(ini, Key::DisplayName, host, settings);
  }

  // Written back only with the host's address (ReadStartupHost).
  for (int32_t host = 0; host < kHostCount; ++host) {
    Read(ini, Key::TimeoutDoReset, host, defaults, settings, warn);
  }
  apply(SettingsGroup::ResetEnabled, -1);

  // Read only: start-up never adds them to the file.
  for (const Key key : kRestartKeys) Read(ini, key, -1, defaults, settings, warn);
  apply(SettingsGroup::Restart, -1);
  for (const Key key : kAddedKeys) Read(ini, key, -1, defaults, settings, warn);
  apply(SettingsGroup::Added, -1);
  const std::string exposed = PasswordExposureWarning(ini, settings);
  if (warn && !exposed.empty()) warn(exposed);
}

void ReadStartupHost(TIniFile& ini, const EditionDefaults& defaults, int32_t host,
                     Settings& settings, const SettingsWarning& warn) {
  Read(ini, Key::HostName, host, defaults, settings, warn);
  Read(ini, Key::Timeout, host, defaults, settings, warn);
  std::string& address = settings.Hosts[static_cast<size_t>(host)].Address;
  if (address.empty()) address = defaults.HostAddresses[static_cast<size_t>(host)];
  for (const Key key : kStartupHostWriteBack) Write(ini, key, host, settings);
}

void WriteDialogSettings(TIniFile& ini, const Settings& settings, const Settings& inForce,
                         const ApplySettingsGroup& apply) {
  apply(SettingsGroup::MaxTimeouts, -1);
  apply(SettingsGroup::PingInterval, -1);
  for (const Key key : kDialogConstants) Write(ini, key, -1, settings);

  apply(SettingsGroup::ResetHostName, -1);
  for (const Key key : kDialogResetHost) Write(ini, key, -1, settings);

  for (int32_t host = 0; host < kHostCount; ++host) {
    apply(SettingsGroup::Host, host);
    for (const Key key : kDialogHost) Write(ini, key, host, settings);
  }

  // The script only when it was changed, so that an unchanged one leaves the
  // file's keys as they are.
  const bool scriptChanged =
      settings.Challenges != inForce.Challenges || settings.Answers != inForce.Answers;
  apply(SettingsGroup::Script, -1);
  if (scriptChanged) WriteScript(ini, settings.Challenges, settings.Answers);

  apply(SettingsGroup::Restart, -1);
  WriteAddedKeys(ini, settings, kRestartKeys);

  apply(SettingsGroup::Added, -1);
  WriteAddedKeys(ini, settings, kAddedKeys);
}

Settings ReadResetSettings(const TIniFile& ini, const SettingsWarning& warn) {
  Settings settings;
  const EditionDefaults unused{};
  Read(ini, Key::ResetHostName, -1, unused, settings, warn);
  const int32_t count = ReadStepCount(ini);
  if (count == 0) {
    for (const auto& [challenge, answer] : kDefaultScript) {
      settings.Challenges.emplace_back(challenge);
      settings.Answers.emplace_back(answer);
    }
  } else {
    ReadScriptSteps(ini, count, settings);
  }
  for (const Key key : kRestartKeys) Read(ini, key, -1, unused, settings, warn);
  return settings;
}

std::string PasswordExposureWarning(const TIniFile& ini, const Settings& settings) {
  // The device's password is kept in the file; a file others can read gives
  // it away (a file the program creates is the user's alone).
  if (settings.Restart.Password.empty() || !FileReadableByOthers(ini.FileName())) return {};
  return "Pingard: warning: other users may read watchdog.ini, which holds the device's password; "
         "make it readable by you alone (chmod 600 watchdog.ini)";
}

void WriteResetHostKey(TIniFile& ini, const std::string& hostKey) {
  const KeyEntry& entry = Entry(Key::HostKey);
  ini.WriteString(SectionOf(entry, -1), entry.Name, hostKey);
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

int32_t RestartSettings::EffectivePort() const {
  if (Port != 0) return Port;
  return Method == ResetMethod::Ssh ? kSshPort : kTelnetPort;
}

}  // namespace pingard
