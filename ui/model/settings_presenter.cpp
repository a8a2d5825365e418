#include "ui/model/settings_presenter.h"

#include <algorithm>

#include "core/defaults.h"
#include "core/legacy_text.h"
#include "core/listen_address.h"
#include "ui/model/integer_text.h"
#include "ui/model/message_texts.h"
#include "ui/model/settings_texts.h"

namespace pingard {

namespace {

int32_t IntegerIn(const std::string& text) {
  int32_t value = 0;
  ParseIntegerText(text, value);
  return value;
}

// A number of the dialog: refused, whether it is no integer at all ("abc",
// empty) or one that is not allowed (allowed nullptr: any integer is), with
// the text that names the field and its range.
std::optional<Refusal> CheckNumber(DialogField field, const std::string& text,
                                   bool (*allowed)(int32_t), const std::string& refusalText) {
  int32_t value = 0;
  if (ParseIntegerText(text, value) && (allowed == nullptr || allowed(value))) return std::nullopt;
  return Refusal{field, -1, refusalText};
}

std::optional<Refusal> CheckRestartNumber(DialogField field, const std::string& text,
                                          const NumberRange& range) {
  if (NumberInRange(text, range)) return std::nullopt;
  return Refusal{field, -1, NumberRefusalText(range)};
}

// An address for the metrics: empty (off), or one the programs can listen on
// at their next start.
bool MetricsListenAllowed(const std::string& text) {
  std::string why;
  return text.empty() || ReadListenAddress(text, why).has_value();
}

}  // namespace

bool NumberInRange(std::string_view text, const NumberRange& range) {
  int32_t value = 0;
  return ParseIntegerText(text, value) && value >= range.Least && value <= range.Most;
}

std::string NumberRefusalText(const NumberRange& range) {
  return FieldRangeText(range.Name, range.Least, range.Most);
}

const char* MethodCaption(ResetMethod method) {
  switch (method) {
    case ResetMethod::Telnet:
      return "Telnet (skript)";
    case ResetMethod::Ssh:
      return "SSH";
    case ResetMethod::Http:
      return "HTTP";
    case ResetMethod::Command:
      return "Příkaz";
  }
  return "";
}

DialogPage PageOf(DialogField field) {
  switch (field) {
    case DialogField::ShownTimeout:
    case DialogField::MaxTimeouts:
    case DialogField::Interval:
    case DialogField::HostTimeout:
      return DialogPage::Watch;
    case DialogField::HistoryDays:
    case DialogField::HistorySize:
    case DialogField::MetricsListen:
      return DialogPage::Notify;
    case DialogField::Port:
    case DialogField::HoldOff:
    case DialogField::MaxPerHour:
    case DialogField::ResumeGraceSeconds:
    case DialogField::Script:
      return DialogPage::Restart;
  }
  return DialogPage::Watch;
}

const char* NotifyPageTitle(const Capabilities& can) {
  return can.History ? settings_text::kNotifyPage : settings_text::kNotifyPageWithoutHistory;
}

DialogEntry EntryFromSettings(const Settings& settings) {
  DialogEntry e;
  e.Interval = std::to_string(settings.PingInterval);
  e.MaxTimeouts = std::to_string(settings.MaxTimeouts);
  e.ResetHost = settings.ResetHostName;
  for (int n = 0; n < kHostCount; ++n) {
    const HostSettings& host = settings.Hosts[n];
    e.Hosts[n] = TPingRec{host.Address, host.ResetEnabled, host.Timeout, host.DisplayName};
  }
  e.ShownHost = 0;
  e.ShownTimeout = std::to_string(settings.Hosts[0].Timeout);

  e.HistoryEnabled = settings.HistoryEnabled;
  e.HistoryDays = std::to_string(settings.HistoryRetentionDays);
  e.HistorySize = std::to_string(settings.HistoryMaxSizeMiB);
  e.NotifyEnabled = settings.NotifyEnabled;
  e.MetricsListen = settings.MetricsListen;

  const RestartSettings& r = settings.Restart;
  e.Method = r.Method;
  e.Port = std::to_string(r.Port);
  e.Url = r.Url;
  e.HttpMethod = r.HttpMethod;
  e.User = r.User;
  e.Password = r.Password;
  e.IdentityFile = r.IdentityFile;
  e.Command = r.Command;
  e.Body = r.Body;
  e.ContentType = r.ContentType;
  e.TlsFingerprint = r.TlsFingerprint;
  e.Challenges = settings.Challenges;
  e.Answers = settings.Answers;
  e.Answers.resize(e.Challenges.size());
  e.ShownSteps = settings.Challenges.size();

  const ResetGuardSettings& g = settings.Guard;
  e.HoldOff = std::to_string(g.HoldOffSeconds);
  e.MaxPerHour = std::to_string(g.MaxPerHour);
  e.ResumeGrace = g.ResumeGrace;
  e.ResumeGraceSeconds = std::to_string(g.ResumeGraceSeconds);
  return e;
}

std::optional<Refusal> ShownTimeoutRefusal(const std::string& timeout, int host) {
  std::optional<Refusal> refusal = CheckNumber(DialogField::ShownTimeout, timeout,
                                               ProbeTimeoutAllowed, ProbeTimeoutRangeText(host));
  if (refusal) refusal->Host = host;
  return refusal;
}

std::optional<Refusal> FirstRefusal(const DialogEntry& entry, const Capabilities& can) {
  // A maximum of 0 or less stays allowed: it makes resets come sooner, it does
  // not stop the watchdog.
  if (auto refusal = ShownTimeoutRefusal(entry.ShownTimeout, entry.ShownHost)) return refusal;
  if (auto refusal = CheckNumber(DialogField::MaxTimeouts, entry.MaxTimeouts, nullptr,
                                 MaxTimeoutsRangeText())) {
    return refusal;
  }
  if (auto refusal = CheckNumber(DialogField::Interval, entry.Interval, PingIntervalAllowed,
                                 IntervalRangeText())) {
    return refusal;
  }
  for (int n = 0; n < kHostCount; ++n) {
    if (!ProbeTimeoutAllowed(entry.Hosts[n].Timeout)) {
      return Refusal{DialogField::HostTimeout, n, ProbeTimeoutRangeText(n)};
    }
  }

  // While history is off its numbers cannot be edited: what they hold is kept.
  if (can.History && entry.HistoryEnabled) {
    if (auto refusal = CheckNumber(DialogField::HistoryDays, entry.HistoryDays,
                                   HistoryRetentionAllowed, RetentionRangeText())) {
      return refusal;
    }
    if (auto refusal = CheckNumber(DialogField::HistorySize, entry.HistorySize,
                                   HistoryMaxSizeAllowed, HistorySizeRangeText())) {
      return refusal;
    }
  }
  if (can.Metrics && !MetricsListenAllowed(entry.MetricsListen)) {
    return Refusal{DialogField::MetricsListen, -1, MetricsListenText()};
  }

  if (PortShown(entry.Method, can)) {
    if (auto refusal = CheckRestartNumber(DialogField::Port, entry.Port, kPortRange)) {
      return refusal;
    }
  }
  if (auto refusal = CheckRestartNumber(DialogField::HoldOff, entry.HoldOff, kHoldOffRange)) {
    return refusal;
  }
  if (auto refusal =
          CheckRestartNumber(DialogField::MaxPerHour, entry.MaxPerHour, kMaxPerHourRange)) {
    return refusal;
  }
  // The seconds only count while the grace is on.
  if (entry.ResumeGrace) {
    if (auto refusal = CheckRestartNumber(DialogField::ResumeGraceSeconds, entry.ResumeGraceSeconds,
                                          kResumeGraceRange)) {
      return refusal;
    }
  }
  // A telnet script emptied here would make the next start write the default
  // one; a file without a script may stay without one.
  if (entry.Method == ResetMethod::Telnet && entry.Challenges.empty() && entry.ShownSteps > 0) {
    return Refusal{DialogField::Script, -1, EmptyScriptText()};
  }
  return std::nullopt;
}

Settings SettingsFromEntry(const Settings& inForce, const DialogEntry& entry,
                           const Capabilities& can) {
  Settings settings = inForce;
  settings.MaxTimeouts = IntegerIn(entry.MaxTimeouts);
  settings.PingInterval = IntegerIn(entry.Interval);
  settings.ResetHostName = entry.ResetHost;
  for (int n = 0; n < kHostCount; ++n) {
    const TPingRec& record = entry.Hosts[n];
    HostSettings& host = settings.Hosts[n];
    host.Address = record.Address;
    host.DisplayName = record.DisplayName;
    host.Timeout = record.Timeout;
    host.ResetEnabled = record.DoReset;
  }

  int32_t number = 0;
  if (can.History) {
    settings.HistoryEnabled = entry.HistoryEnabled;
    if (ParseIntegerText(entry.HistoryDays, number) && HistoryRetentionAllowed(number)) {
      settings.HistoryRetentionDays = number;
    }
    if (ParseIntegerText(entry.HistorySize, number) && HistoryMaxSizeAllowed(number)) {
      settings.HistoryMaxSizeMiB = number;
    }
  }
  settings.NotifyEnabled = entry.NotifyEnabled;
  if (can.Metrics) settings.MetricsListen = entry.MetricsListen;

  RestartSettings& r = settings.Restart;
  r.Method = entry.Method;
  if (ParseIntegerText(entry.Port, number) && PortAllowed(number)) r.Port = number;
  r.Url = entry.Url;
  r.HttpMethod = entry.HttpMethod;
  r.User = entry.User;
  r.Password = entry.Password;
  r.Command = entry.Command;
  if (can.Ssh) {
    r.IdentityFile = entry.IdentityFile;
    if (entry.HostKey) r.HostKey = *entry.HostKey;
  }
  r.Body = entry.Body;
  r.ContentType = entry.ContentType;
  r.TlsFingerprint = entry.TlsFingerprint;

  ResetGuardSettings& g = settings.Guard;
  if (ParseIntegerText(entry.HoldOff, number) && NotNegative(number)) g.HoldOffSeconds = number;
  if (ParseIntegerText(entry.MaxPerHour, number) && NotNegative(number)) g.MaxPerHour = number;
  g.ResumeGrace = entry.ResumeGrace;
  if (ParseIntegerText(entry.ResumeGraceSeconds, number) && NotNegative(number)) {
    g.ResumeGraceSeconds = number;
  }

  // An empty list (only another method's page can leave one) keeps the script.
  if (!entry.Challenges.empty()) {
    settings.Challenges = entry.Challenges;
    settings.Answers = entry.Answers;
  }
  return settings;
}

std::string FieldBytes(const std::string& text, const std::string& shown) {
  return text == DisplayTextUtf8(shown) ? shown : text;
}

std::vector<ResetMethod> OfferedMethods(ResetMethod inForce, const Capabilities& can) {
  std::vector<ResetMethod> methods{ResetMethod::Telnet};
  if (can.Ssh || inForce == ResetMethod::Ssh) methods.push_back(ResetMethod::Ssh);
  methods.push_back(ResetMethod::Http);
  methods.push_back(ResetMethod::Command);
  return methods;
}

bool MethodFieldsShown(ResetMethod method, const Capabilities& can) {
  return method != ResetMethod::Ssh || can.Ssh;
}

bool PortShown(ResetMethod method, const Capabilities& can) {
  return method == ResetMethod::Telnet || (method == ResetMethod::Ssh && can.Ssh);
}

ScriptButtons ScriptButtonsFor(int selected, int steps) {
  const bool any = selected >= 0 && selected < steps;
  return ScriptButtons{any, any && selected > 0, any && selected < steps - 1};
}

int AddedStepRow(int selected, int steps) {
  return selected >= 0 && selected < steps ? selected + 1 : steps;
}

int SelectedAfterRemoval(int row, int stepsLeft) {
  if (stepsLeft <= 0) return -1;
  return std::min(row, stepsLeft - 1);
}

int MoveTarget(int selected, int delta, int steps) {
  const int target = selected + delta;
  if (selected < 0 || selected >= steps || target < 0 || target >= steps) return -1;
  return target;
}

std::string ListedAnswer(const std::string& answer, bool answersShown) {
  if (answersShown || answer.empty()) return answer;
  std::string mask;
  for (int n = 0; n < 8; ++n) mask += "\u2022";
  return mask;
}

}  // namespace pingard
