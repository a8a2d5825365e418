#include "core/settings.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/profile_file.h"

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
  NotifyEnabled,
  MetricsListen,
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
};

constexpr const char* kConstants = "Constants";
constexpr const char* kResetHost = "ResetHost";
constexpr const char* kHost = "Host";
constexpr const char* kHistory = "History";
constexpr const char* kNotify = "Notify";
constexpr const char* kMetrics = "Metrics";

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
    {Key::HistoryEnabled, kHistory, false, "Enabled", 1, nullptr, nullptr, 0},
    {Key::HistoryRetentionDays, kHistory, false, "RetentionDays", kDefaultHistoryRetentionDays,
     nullptr, HistoryRetentionAllowed, kLeastHistoryRetentionDays},
    {Key::NotifyEnabled, kNotify, false, "Enabled", 1, nullptr, nullptr, 0},
    {Key::MetricsListen, kMetrics, false, "Listen", 0, "", nullptr, 0},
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
constexpr std::pair<Key, SettingsPart> kStartupConstants[] = {
    {Key::MaxTimeouts, SettingsPart::MaxTimeouts},
    {Key::PingInterval, SettingsPart::PingInterval},
    {Key::ResetHostName, SettingsPart::ResetHostName},
};
// Start-up: one host's write-back after its address and time-out are read.
constexpr Key kStartupHostWriteBack[] = {Key::HostName, Key::Timeout, Key::TimeoutDoReset};

// The settings dialog's save, in three groups, each put in force before it
// is written.
constexpr Key kDialogConstants[] = {Key::MaxTimeouts, Key::PingInterval};
constexpr Key kDialogResetHost[] = {Key::ResetHostName};
constexpr Key kDialogHost[] = {Key::HostNameAsDialogWrites, Key::DisplayName, Key::Timeout,
                               Key::TimeoutDoReset};

// The keys added beside the original ones, in the order the dialog writes them.
constexpr Key kAddedKeys[] = {Key::HistoryEnabled, Key::HistoryRetentionDays, Key::NotifyEnabled,
                              Key::MetricsListen};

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
         " is not allowed (" + std::to_string(entry.Least) + " to " +
         std::to_string(std::numeric_limits<int32_t>::max()) + "); using " +
         std::to_string(entry.DefaultNumber));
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
    case Key::NotifyEnabled:
      settings.NotifyEnabled = ini.ReadBool(section, entry.Name, entry.DefaultNumber != 0);
      break;
    case Key::MetricsListen:
      settings.MetricsListen = ini.ReadString(section, entry.Name, entry.DefaultText);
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
    case Key::NotifyEnabled:
      ini.WriteBool(section, entry.Name, settings.NotifyEnabled);
      break;
    case Key::MetricsListen:
      ini.WriteString(section, entry.Name, settings.MetricsListen);
      break;
    case Key::ChallengesCount:
    case Key::Challenge:
    case Key::Answer:
      break;  // the script: ReadScript
  }
}

// ChallengesCount, with the default script written when it reads 0, then the
// steps. The steps are never written back.
void ReadScript(TIniFile& ini, Settings& settings) {
  const KeyEntry& countEntry = Entry(Key::ChallengesCount);
  const std::string section = SectionOf(countEntry, -1);
  int32_t count = ini.ReadInteger(section, countEntry.Name, countEntry.DefaultNumber);
  if (count == 0) {
    count = static_cast<int32_t>(kDefaultScript.size());
    ini.WriteInteger(section, countEntry.Name, count);
    for (size_t step = 0; step < kDefaultScript.size(); ++step) {
      ini.WriteString(section, StepKey(Key::Challenge, static_cast<int64_t>(step) + 1),
                      kDefaultScript[step].first);
      ini.WriteString(section, StepKey(Key::Answer, static_cast<int64_t>(step) + 1),
                      kDefaultScript[step].second);
    }
  }

  settings.Challenges.clear();
  settings.Answers.clear();
  if (count <= 0) return;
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

// Whether an added key holds something other than its default in settings.
bool DiffersFromDefault(Key key, const Settings& settings) {
  const Settings defaults;
  switch (key) {
    case Key::HistoryEnabled:
      return settings.HistoryEnabled != defaults.HistoryEnabled;
    case Key::HistoryRetentionDays:
      return settings.HistoryRetentionDays != defaults.HistoryRetentionDays;
    case Key::NotifyEnabled:
      return settings.NotifyEnabled != defaults.NotifyEnabled;
    case Key::MetricsListen:
      return settings.MetricsListen != defaults.MetricsListen;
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
void WriteAddedKeys(TIniFile& ini, const Settings& settings) {
  const IniSnapshot snapshot = ini.Snapshot();
  for (const Key key : kAddedKeys) {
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
                         const ApplySettingsPart& apply, const SettingsWarning& warn) {
  for (const auto& [key, part] : kStartupConstants) {
    Read(ini, key, -1, defaults, settings, warn);
    apply(part, -1);
    Write(ini, key, -1, settings);
  }

  ReadScript(ini, settings);
  apply(SettingsPart::Script, -1);

  // All four names are read and shown before the first is written back.
  for (int32_t host = 0; host < kHostCount; ++host) {
    Read(ini, Key::DisplayName, host, defaults, settings, warn);
  }
  apply(SettingsPart::DisplayNames, -1);
  for (int32_t host = 0; host < kHostCount; ++host) {
    Write(ini, Key::DisplayName, host, settings);
  }

  // Written back only with the host's address (ReadStartupHost).
  for (int32_t host = 0; host < kHostCount; ++host) {
    Read(ini, Key::TimeoutDoReset, host, defaults, settings, warn);
  }
  apply(SettingsPart::ResetEnabled, -1);

  // Read only: start-up never adds them to the file.
  for (const Key key : kAddedKeys) Read(ini, key, -1, defaults, settings, warn);
  apply(SettingsPart::Added, -1);
}

void ReadStartupHost(TIniFile& ini, const EditionDefaults& defaults, int32_t host,
                     Settings& settings, const SettingsWarning& warn) {
  Read(ini, Key::HostName, host, defaults, settings, warn);
  Read(ini, Key::Timeout, host, defaults, settings, warn);
  std::string& address = settings.Hosts[static_cast<size_t>(host)].Address;
  if (address.empty()) address = defaults.HostAddresses[static_cast<size_t>(host)];
  for (const Key key : kStartupHostWriteBack) Write(ini, key, host, settings);
}

void WriteDialogSettings(TIniFile& ini, const Settings& settings, const ApplySettingsPart& apply) {
  apply(SettingsPart::MaxTimeouts, -1);
  apply(SettingsPart::PingInterval, -1);
  for (const Key key : kDialogConstants) Write(ini, key, -1, settings);

  apply(SettingsPart::ResetHostName, -1);
  for (const Key key : kDialogResetHost) Write(ini, key, -1, settings);

  for (int32_t host = 0; host < kHostCount; ++host) {
    apply(SettingsPart::Host, host);
    for (const Key key : kDialogHost) Write(ini, key, host, settings);
  }

  apply(SettingsPart::Added, -1);
  WriteAddedKeys(ini, settings);
}

}  // namespace pingard
