#include "ui/win32/settings_dialog_checks.h"

#include "core/defaults.h"
#include "core/legacy_text.h"
#include "ui/model/integer_text.h"
#include "ui/model/message_boxes.h"
#include "ui/model/message_texts.h"
#include "ui/model/settings_checks.h"

namespace pingard::win32 {

namespace {

int32_t IntegerIn(const std::string& text) {
  int32_t value = 0;
  ParseIntegerText(text, value);
  return value;
}

// Not an integer: the bare "Nesprávná hodnota!"; else, when refused, the
// text that names the field and its range.
std::optional<Refusal> CheckNumber(DialogField field, const std::string& text,
                                   bool (*allowed)(int32_t), const std::string& rangeText) {
  int32_t value = 0;
  if (!ParseIntegerText(text, value)) return Refusal{field, -1, kInvalidValueText};
  if (allowed != nullptr && !allowed(value)) return Refusal{field, -1, rangeText};
  return std::nullopt;
}

std::optional<Refusal> CheckRestartNumber(DialogField field, const std::string& text,
                                          const NumberRange& range) {
  if (NumberInRange(text, range)) return std::nullopt;
  return Refusal{field, -1, NumberRefusalText(text, range)};
}

}  // namespace

DialogPage PageOf(DialogField field) {
  switch (field) {
    case DialogField::ShownTimeout:
    case DialogField::MaxTimeouts:
    case DialogField::Interval:
    case DialogField::HostTimeout:
    case DialogField::HostAddress:
      return DialogPage::Watch;
    case DialogField::Port:
    case DialogField::HoldOff:
    case DialogField::MaxPerHour:
    case DialogField::ResumeGraceSeconds:
    case DialogField::Script:
      return DialogPage::Restart;
  }
  return DialogPage::Watch;
}

std::optional<Refusal> ShownTimeoutRefusal(const std::string& timeout, int host) {
  std::optional<Refusal> refusal = CheckNumber(DialogField::ShownTimeout, timeout,
                                               ProbeTimeoutAllowed, ProbeTimeoutRangeText(host));
  if (refusal) refusal->Host = host;
  return refusal;
}

std::optional<Refusal> FirstRefusal(const DialogEntry& entry) {
  // A maximum of 0 or less stays allowed: it makes resets come sooner, it does
  // not stop the watchdog.
  if (auto refusal = ShownTimeoutRefusal(entry.ShownTimeout, entry.ShownHost)) return refusal;
  if (auto refusal = CheckNumber(DialogField::MaxTimeouts, entry.MaxTimeouts, nullptr, "")) {
    return refusal;
  }
  if (auto refusal = CheckNumber(DialogField::Interval, entry.Interval, PingIntervalAllowed,
                                 IntervalRangeText())) {
    return refusal;
  }

  for (int n = 0; n < kHostCount; ++n) {
    const HostEntry& host = entry.Hosts[n];
    if (!ProbeTimeoutAllowed(host.Timeout)) {
      return Refusal{DialogField::HostTimeout, n, ProbeTimeoutRangeText(n)};
    }
    if (IsBlankAddress(host.Address))
      return Refusal{DialogField::HostAddress, n, EmptyAddressText(n)};
  }

  if (entry.PortShown) {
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
  if (entry.ResumeGrace) {
    if (auto refusal = CheckRestartNumber(DialogField::ResumeGraceSeconds, entry.ResumeGraceSeconds,
                                          kResumeGraceRange)) {
      return refusal;
    }
  }
  // A script emptied here would make the next start write the default one.
  if (RefusesEmptyScript(entry.Method, entry.Challenges.size(), entry.ShownSteps)) {
    return Refusal{DialogField::Script, -1, EmptyScriptText()};
  }
  return std::nullopt;
}

Settings SettingsFromEntry(const Settings& inForce, const DialogEntry& entry) {
  Settings settings = inForce;
  settings.MaxTimeouts = IntegerIn(entry.MaxTimeouts);
  settings.PingInterval = IntegerIn(entry.Interval);
  settings.ResetHostName = entry.ResetHost;
  for (int n = 0; n < kHostCount; ++n) {
    const HostEntry& record = entry.Hosts[n];
    HostSettings& host = settings.Hosts[n];
    host.Address = record.Address;
    host.DisplayName = record.DisplayName;
    host.Timeout = record.Timeout;
    host.ResetEnabled = record.DoReset;
  }
  settings.NotifyEnabled = entry.NotifyEnabled;

  RestartSettings& r = settings.Restart;
  r.Method = entry.Method;
  int32_t number = 0;
  if (ParseIntegerText(entry.Port, number) && PortAllowed(number)) r.Port = number;
  r.Url = entry.Url;
  r.HttpMethod = entry.HttpMethod;
  r.User = entry.User;
  r.Password = entry.Password;
  r.Command = entry.Command;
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

std::vector<ResetMethod> OfferedMethods(ResetMethod inForce) {
  std::vector<ResetMethod> methods{ResetMethod::Telnet};
  if (inForce == ResetMethod::Ssh) methods.push_back(ResetMethod::Ssh);
  methods.push_back(ResetMethod::Http);
  methods.push_back(ResetMethod::Command);
  return methods;
}

}  // namespace pingard::win32
