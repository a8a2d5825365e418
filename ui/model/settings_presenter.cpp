/*
 * Carries the settings into the dialog's fields and back, and decides in between whether what was
 * typed may be kept. EntryFromSettings fills a DialogEntry, FirstRefusal walks it and returns the
 * first wrong field, and SettingsFromEntry lays it over the settings in force. FirstRefusal has to
 * pass the entry before the result is put in force, because a few numbers are taken over
 * unchecked. Step 1 keeps its device in DialogEntry::ResetHost, so steps are read and written
 * through EntryStep and SetEntryStep. The remaining functions are small rules for what the dialog
 * offers and shows.
 */
#include "ui/model/settings_presenter.h"

#include <algorithm>
#include <cctype>

#include "core/defaults.h"
#include "core/legacy_text.h"
#include "core/listen_address.h"
#include "core/quiet_hours.h"
#include "ui/model/integer_text.h"
#include "ui/model/message_texts.h"
#include "ui/model/settings_texts.h"

namespace pingard {

namespace {

// Does not tell a failed read from a real number, so callers use it on text already accepted by
// FirstRefusal or by NumberInRange.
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
  // -1 means that no host row is concerned; ShownTimeoutRefusal puts its own host in afterwards.
  return Refusal{field, -1, refusalText};
}

std::optional<Refusal> CheckRestartNumber(DialogField field, const std::string& text,
                                          const NumberRange& range) {
  if (NumberInRange(text, range)) return std::nullopt;
  return Refusal{field, -1, NumberRefusalText(range)};
}

// Where a ladder step's fields are in DialogEntry::Steps; a step out of range
// is step 1.
size_t StepIndex(int step) {
  // Step 2 gives index 1. Settings::Steps is counted differently: it has no place for step 1, so
  // there step 2 is index 0.
  return step >= 2 && step <= kMaxResetSteps ? static_cast<size_t>(step - 1) : 0;
}

// A step's fields as the dialog shows them (numbers in decimal, texts as their bytes).
StepEntry StepEntryOf(const ResetStepSettings& step) {
  const RestartSettings& r = step.Restart;
  StepEntry s;
  s.Enabled = step.Enabled;
  s.Device = step.HostName;
  s.Method = r.Method;
  s.Port = std::to_string(r.Port);
  s.Url = r.Url;
  s.HttpMethod = r.HttpMethod;
  s.User = r.User;
  s.Password = r.Password;
  s.IdentityFile = r.IdentityFile;
  s.Command = r.Command;
  s.Body = r.Body;
  s.ContentType = r.ContentType;
  s.TlsFingerprint = r.TlsFingerprint;
  s.Challenges = step.Challenges;
  s.Answers = step.Answers;
  // One answer for each challenge: missing answers become empty and surplus ones are dropped, so a
  // row number is valid in both lists.
  s.Answers.resize(s.Challenges.size());
  // Remembers the length at filling time; StepRefusal needs it to tell a script emptied in the
  // dialog from one that was empty before.
  s.ShownSteps = step.Challenges.size();
  return s;
}

// The accepted fields of a step put into its settings.
void PutStep(const StepEntry& s, const Capabilities& can, RestartSettings& r,
             std::vector<std::string>& challenges, std::vector<std::string>& answers) {
  int32_t number = 0;
  r.Method = s.Method;
  // The port is tested again because FirstRefusal passes over it when the method shows no port or
  // the step is disabled. Unusable text then leaves the old port in place.
  if (ParseIntegerText(s.Port, number) && PortAllowed(number)) r.Port = number;
  r.Url = s.Url;
  r.HttpMethod = s.HttpMethod;
  r.User = s.User;
  r.Password = s.Password;
  r.Command = s.Command;
  // A build without SSH leaves the stored identity file and host key alone, so saving there does
  // not lose them.
  if (can.Ssh) {
    r.IdentityFile = s.IdentityFile;
    // StepEntryOf leaves HostKey unset, so the stored key is replaced only when something has put
    // a new one into the entry since.
    if (s.HostKey) r.HostKey = *s.HostKey;
  }
  r.Body = s.Body;
  r.ContentType = s.ContentType;
  r.TlsFingerprint = s.TlsFingerprint;
  // An empty list (only another method's page can leave one) keeps the script.
  if (!s.Challenges.empty()) {
    // Both lists are replaced together, since an answer belongs to the challenge with the same
    // index.
    challenges = s.Challenges;
    answers = s.Answers;
  }
}

// A step's own fields: its port (where the method has one) and its script.
std::optional<Refusal> StepRefusal(const StepEntry& s, int step, const Capabilities& can) {
  // A port the method does not show is not checked: the user would be sent to a field that is not
  // there.
  if (PortShown(s.Method, can) && !NumberInRange(s.Port, kPortRange)) {
    return Refusal{DialogField::Port, -1, NumberRefusalText(kPortRange), step};
  }
  // A telnet script emptied here would make the next start write the default
  // one; a file without a script may stay without one.
  if (s.Method == ResetMethod::Telnet && s.Challenges.empty() && s.ShownSteps > 0) {
    return Refusal{DialogField::Script, -1, EmptyScriptText(), step};
  }
  return std::nullopt;
}

// An address for the metrics: empty (off), or one the programs can listen on
// at their next start.
bool MetricsListenAllowed(const std::string& text) {
  // Only whether the address reads matters here; the reason is dropped, and the refusal uses
  // MetricsListenText instead.
  std::string why;
  return text.empty() || ReadListenAddress(text, why).has_value();
}

// The checks page's numbers, named by their captions.
constexpr NumberRange kMinHostsDownRange{settings_text::kMinHostsDown, 0, kHostCount};
// Both ends of these ranges are allowed. FirstRefusal and SettingsFromEntry share them, so a value
// is refused and taken over by the same limits.
constexpr NumberRange kDegradedWindowRange{settings_text::kDegradedWindow, 3, 1000};
constexpr NumberRange kDegradedLossRange{settings_text::kDegradedLossPercent, 1, 100};
constexpr NumberRange kDegradedRttRange{settings_text::kDegradedRttMs, 0, 60000};
// The longest wait, 86400 seconds, is 24 hours.
constexpr NumberRange kDegradedResetAfterRange{settings_text::kDegradedResetAfterSeconds, 1, 86400};

// A URL an http check can fetch: its scheme http:// or https:// in any case.
bool CheckUrlAllowed(const std::string& url) {
  std::string scheme = url.substr(0, url.find("://") + 3);
  // The lambda takes an unsigned char because tolower is undefined for negative values, which
  // bytes above 127 can be in a plain char.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return url.find("://") != std::string::npos && (scheme == "http://" || scheme == "https://");
}

// A host row's field of its check.
std::optional<Refusal> CheckRowRefusal(const CheckEntry& c, int host) {
  // Only the field used by the row's check is looked at, so a bad port left behind on a row now
  // checked by ping does not hold up saving. A DNS query is accepted as it stands.
  switch (CheckParameterOf(c.Check)) {
    case CheckParameter::Port:
      if (!NumberInRange(c.Port, kPortRange)) {
        return Refusal{DialogField::CheckPort, host, CheckPortRangeText(host)};
      }
      break;
    case CheckParameter::Url:
      if (!CheckUrlAllowed(c.Url)) return Refusal{DialogField::CheckUrl, host, CheckUrlText(host)};
      break;
    case CheckParameter::Query:
    case CheckParameter::None:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Both ends count as inside: with kPortRange "0" and "65535" pass, while "65536", "-1" and "abc"
// do not.
bool NumberInRange(std::string_view text, const NumberRange& range) {
  int32_t value = 0;
  return ParseIntegerText(text, value) && value >= range.Least && value <= range.Most;
}

// The text is the same for a number out of range and for no number at all: in both cases it names
// the field and its limits.
std::string NumberRefusalText(const NumberRange& range) {
  // A range named by its field's caption drops the caption's colon.
  std::string name = range.Name;
  if (!name.empty() && name.back() == ':') name.pop_back();
  return FieldRangeText(name, range.Least, range.Most);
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
  // Reached only by a value that is none of the enumerators, as the switch has a case for each
  // method it offers.
  return "";
}

// Tells which page holds a refused field. CheckPort, the port of a host row, is on Checks, while
// Port, that of a ladder step, is on Restart. A new DialogField needs a case here, or it falls
// through to Watch.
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
    case DialogField::VerifySeconds:
    case DialogField::BackoffMaxSeconds:
    case DialogField::QuietHours:
    case DialogField::Script:
      return DialogPage::Restart;
    case DialogField::CheckPort:
    case DialogField::CheckUrl:
    case DialogField::MinHostsDown:
    case DialogField::DegradedWindow:
    case DialogField::DegradedLossPercent:
    case DialogField::DegradedRttMs:
    case DialogField::DegradedResetAfterSeconds:
      return DialogPage::Checks;
  }
  return DialogPage::Watch;
}

const char* NotifyPageTitle(const Capabilities& can) {
  return can.History ? settings_text::kNotifyPage : settings_text::kNotifyPageWithoutHistory;
}

// The way back is SettingsFromEntry: a setting added to one of them belongs in the other too, or
// the dialog would show it without saving it or save it without showing it.
DialogEntry EntryFromSettings(const Settings& settings) {
  DialogEntry e;
  e.Interval = std::to_string(settings.PingInterval);
  e.MaxTimeouts = std::to_string(settings.MaxTimeouts);
  e.ResetHost = settings.ResetHostName;
  for (int n = 0; n < kHostCount; ++n) {
    const HostSettings& host = settings.Hosts[n];
    e.Hosts[n] = TPingRec{host.Address, host.ResetEnabled, host.Timeout, host.DisplayName};
  }
  // The shown host's timeout is held twice, as a number in Hosts and as editable text in
  // ShownTimeout; both start from host 0.
  e.ShownHost = 0;
  e.ShownTimeout = std::to_string(settings.Hosts[0].Timeout);

  e.HistoryEnabled = settings.HistoryEnabled;
  e.HistoryDays = std::to_string(settings.HistoryRetentionDays);
  e.HistorySize = std::to_string(settings.HistoryMaxSizeMiB);
  e.NotifyEnabled = settings.NotifyEnabled;
  e.MetricsListen = settings.MetricsListen;

  // Step 1 is put together by ResetStep, the further ones come straight from Settings::Steps,
  // where step 2 is element 0.
  for (int step = 1; step <= kMaxResetSteps; ++step) {
    // A further step's own fields, a Hostname it lacks left empty.
    SetEntryStep(e, step,
                 StepEntryOf(step == 1 ? ResetStep(settings, 1)
                                       : settings.Steps[static_cast<size_t>(step - 2)]));
  }
  e.ShownStep = 1;

  const ResetGuardSettings& g = settings.Guard;
  e.HoldOff = std::to_string(g.HoldOffSeconds);
  e.MaxPerHour = std::to_string(g.MaxPerHour);
  e.ResumeGrace = g.ResumeGrace;
  e.ResumeGraceSeconds = std::to_string(g.ResumeGraceSeconds);
  e.VerifySeconds = std::to_string(g.VerifySeconds);
  e.BackoffMaxSeconds = std::to_string(g.BackoffMaxSeconds);
  e.SkipWhenBeyond = g.SkipWhenBeyond;
  e.QuietHours = g.QuietHours;

  for (int n = 0; n < kHostCount; ++n) {
    const HostSettings& host = settings.Hosts[n];
    e.Checks[n] = CheckEntry{host.Check, std::to_string(host.Port), host.Query, host.Url};
  }
  e.MinHostsDown = std::to_string(settings.MinHostsDown);
  const DegradedSettings& d = settings.Degraded;
  e.DegradedWindow = std::to_string(d.Window);
  e.DegradedLossPercent = std::to_string(d.LossPercent);
  e.DegradedRttMs = std::to_string(d.RttMs);
  e.DegradedReset = d.Reset;
  e.DegradedResetAfterSeconds = std::to_string(d.ResetAfterSeconds);
  return e;
}

// Returns a copy, with step 1 completed: it is enabled whatever its slot says, and its device is
// the reset host. Changes to the copy reach the entry only through SetEntryStep.
StepEntry EntryStep(const DialogEntry& e, int step) {
  StepEntry s = e.Steps[StepIndex(step)];
  if (StepIndex(step) == 0) {
    s.Enabled = true;
    s.Device = e.ResetHost;
  }
  return s;
}

void SetEntryStep(DialogEntry& e, int step, const StepEntry& s) {
  StepEntry& stored = e.Steps[StepIndex(step)];
  stored = s;
  // Step 1 cannot be switched off, and its device has one home, ResetHost. A Device handed in for
  // it is dropped here, so a changed reset host has to be written to ResetHost itself.
  if (StepIndex(step) == 0) {
    stored.Enabled = true;
    stored.Device.clear();
  }
}

std::vector<std::string> StepChoices() {
  std::vector<std::string> choices;
  for (int step = 1; step <= kMaxResetSteps; ++step) {
    choices.push_back(settings_text::StepCaption(step));
  }
  return choices;
}

// Step 1 answers false, as does a number outside the ladder; StepIndex maps those same numbers to
// slot 0.
bool StepHasOwnDevice(int step) {
  return step >= 2 && step <= kMaxResetSteps;
}

std::optional<Refusal> ShownTimeoutRefusal(const std::string& timeout, int host) {
  std::optional<Refusal> refusal = CheckNumber(DialogField::ShownTimeout, timeout,
                                               ProbeTimeoutAllowed, ProbeTimeoutRangeText(host));
  // CheckNumber knows no hosts; the row is added here so that the refusal points at the host whose
  // timeout was typed.
  if (refusal) refusal->Host = host;
  return refusal;
}

// Stops at the first wrong field, going through the watch, notification, restart and checks pages
// in that order. Fields that are hidden or out of use are passed over, and SettingsFromEntry copes
// with whatever they hold.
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

  // Step 1's port is checked ahead of the guard's numbers and its script after them, so this part
  // does not call StepRefusal.
  const StepEntry first = EntryStep(entry, 1);
  if (PortShown(first.Method, can)) {
    if (auto refusal = CheckRestartNumber(DialogField::Port, first.Port, kPortRange)) {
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
  if (auto refusal =
          CheckRestartNumber(DialogField::VerifySeconds, entry.VerifySeconds, kVerifyRange)) {
    return refusal;
  }
  if (auto refusal = CheckRestartNumber(DialogField::BackoffMaxSeconds, entry.BackoffMaxSeconds,
                                        kBackoffMaxRange)) {
    return refusal;
  }
  if (!ParseQuietHours(entry.QuietHours)) {
    return Refusal{DialogField::QuietHours, -1, QuietHoursText()};
  }
  // Step 1's port has passed above, so the script is all that can still be refused here.
  if (auto refusal = StepRefusal(first, 1, can); refusal && refusal->Field == DialogField::Script) {
    return refusal;
  }
  // The further steps only while they are used: a step left out keeps its fields.
  for (int step = 2; step <= kMaxResetSteps; ++step) {
    const StepEntry further = EntryStep(entry, step);
    if (!further.Enabled) continue;
    if (auto refusal = StepRefusal(further, step, can)) return refusal;
  }

  for (int n = 0; n < kHostCount; ++n) {
    if (auto refusal = CheckRowRefusal(entry.Checks[n], n)) return refusal;
  }
  if (auto refusal =
          CheckRestartNumber(DialogField::MinHostsDown, entry.MinHostsDown, kMinHostsDownRange)) {
    return refusal;
  }
  if (auto refusal = CheckRestartNumber(DialogField::DegradedWindow, entry.DegradedWindow,
                                        kDegradedWindowRange)) {
    return refusal;
  }
  if (auto refusal = CheckRestartNumber(DialogField::DegradedLossPercent, entry.DegradedLossPercent,
                                        kDegradedLossRange)) {
    return refusal;
  }
  if (auto refusal =
          CheckRestartNumber(DialogField::DegradedRttMs, entry.DegradedRttMs, kDegradedRttRange)) {
    return refusal;
  }
  // While the delay is not in use its text may be anything; SettingsFromEntry takes it over only
  // if it lies in the range.
  if (DegradedResetAfterEnabled(entry)) {
    if (auto refusal =
            CheckRestartNumber(DialogField::DegradedResetAfterSeconds,
                               entry.DegradedResetAfterSeconds, kDegradedResetAfterRange)) {
      return refusal;
    }
  }
  return std::nullopt;
}

Settings SettingsFromEntry(const Settings& inForce, const DialogEntry& entry,
                           const Capabilities& can) {
  // Starting from a copy of the settings in force keeps whatever the dialog has no field for, and
  // gives unusable fields a value to fall back on.
  Settings settings = inForce;
  // These two are taken over without a range test, so they rely on FirstRefusal having passed the
  // entry.
  settings.MaxTimeouts = IntegerIn(entry.MaxTimeouts);
  settings.PingInterval = IntegerIn(entry.Interval);
  settings.ResetHostName = entry.ResetHost;
  for (int n = 0; n < kHostCount; ++n) {
    const TPingRec& record = entry.Hosts[n];
    HostSettings& host = settings.Hosts[n];
    host.Address = record.Address;
    host.DisplayName = record.DisplayName;
    // ShownTimeout is not read here: an edited timeout has to be in Hosts before this call, or the
    // old number is saved.
    host.Timeout = record.Timeout;
    host.ResetEnabled = record.DoReset;
  }

  // Shared by the reads below; each one uses it only after its own parse has succeeded.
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

  PutStep(EntryStep(entry, 1), can, settings.Restart, settings.Challenges, settings.Answers);
  for (int step = 2; step <= kMaxResetSteps; ++step) {
    const StepEntry fields = EntryStep(entry, step);
    ResetStepSettings& further = settings.Steps[static_cast<size_t>(step - 2)];
    // A disabled step's fields are stored as well, so switching it on again later brings them
    // back.
    further.Enabled = fields.Enabled;
    further.HostName = fields.Device;
    PutStep(fields, can, further.Restart, further.Challenges, further.Answers);
  }

  ResetGuardSettings& g = settings.Guard;
  if (ParseIntegerText(entry.HoldOff, number) && NotNegative(number)) g.HoldOffSeconds = number;
  if (ParseIntegerText(entry.MaxPerHour, number) && NotNegative(number)) g.MaxPerHour = number;
  g.ResumeGrace = entry.ResumeGrace;
  // With the grace off FirstRefusal did not look at these seconds, so text that does not fit keeps
  // the number in force.
  if (ParseIntegerText(entry.ResumeGraceSeconds, number) && NotNegative(number)) {
    g.ResumeGraceSeconds = number;
  }
  if (NumberInRange(entry.VerifySeconds, kVerifyRange)) {
    g.VerifySeconds = IntegerIn(entry.VerifySeconds);
  }
  if (NumberInRange(entry.BackoffMaxSeconds, kBackoffMaxRange)) {
    g.BackoffMaxSeconds = IntegerIn(entry.BackoffMaxSeconds);
  }
  g.SkipWhenBeyond = entry.SkipWhenBeyond;
  if (ParseQuietHours(entry.QuietHours)) g.QuietHours = entry.QuietHours;

  for (int n = 0; n < kHostCount; ++n) {
    const CheckEntry& c = entry.Checks[n];
    HostSettings& host = settings.Hosts[n];
    host.Check = c.Check;
    // Only the parameter of the chosen check is written. A host moved from tcp port 443 to ping
    // keeps 443 in its settings, and it is shown again when tcp is chosen once more.
    switch (CheckParameterOf(c.Check)) {
      case CheckParameter::Port:
        if (NumberInRange(c.Port, kPortRange)) host.Port = IntegerIn(c.Port);
        break;
      case CheckParameter::Query:
        host.Query = c.Query;
        break;
      case CheckParameter::Url:
        if (CheckUrlAllowed(c.Url)) host.Url = c.Url;
        break;
      case CheckParameter::None:
        break;
    }
  }
  if (NumberInRange(entry.MinHostsDown, kMinHostsDownRange)) {
    settings.MinHostsDown = IntegerIn(entry.MinHostsDown);
  }
  DegradedSettings& d = settings.Degraded;
  if (NumberInRange(entry.DegradedWindow, kDegradedWindowRange)) {
    d.Window = IntegerIn(entry.DegradedWindow);
  }
  if (NumberInRange(entry.DegradedLossPercent, kDegradedLossRange)) {
    d.LossPercent = IntegerIn(entry.DegradedLossPercent);
  }
  if (NumberInRange(entry.DegradedRttMs, kDegradedRttRange))
    d.RttMs = IntegerIn(entry.DegradedRttMs);
  d.Reset = entry.DegradedReset;
  if (NumberInRange(entry.DegradedResetAfterSeconds, kDegradedResetAfterRange)) {
    d.ResetAfterSeconds = IntegerIn(entry.DegradedResetAfterSeconds);
  }
  return settings;
}

ResetStepSettings StepFromEntry(const Settings& inForce, const DialogEntry& entry, int step,
                                const Capabilities& can) {
  // Converts the whole entry and then picks one step, so the step is just what saving the dialog
  // would give, with nothing saved.
  return ResetStep(SettingsFromEntry(inForce, entry, can), step);
}

std::string FieldBytes(const std::string& text, const std::string& shown) {
  // A field left as it was shown gives back the original bytes, not their UTF-8 form, so saving
  // does not rewrite text nobody touched. Edited text is taken as typed.
  return text == DisplayTextUtf8(shown) ? shown : text;
}

std::vector<ResetMethod> OfferedMethods(ResetMethod inForce, const Capabilities& can) {
  std::vector<ResetMethod> methods{ResetMethod::Telnet};
  // SSH stays in the list when it is the method in force, even in a build without it; otherwise
  // the list would have no entry for the current method.
  if (can.Ssh || inForce == ResetMethod::Ssh) methods.push_back(ResetMethod::Ssh);
  methods.push_back(ResetMethod::Http);
  methods.push_back(ResetMethod::Command);
  return methods;
}

bool MethodFieldsShown(ResetMethod method, const Capabilities& can) {
  return method != ResetMethod::Ssh || can.Ssh;
}

// FirstRefusal and StepRefusal ask this too, so a port is checked exactly where it is shown.
bool PortShown(ResetMethod method, const Capabilities& can) {
  return method == ResetMethod::Telnet || (method == ResetMethod::Ssh && can.Ssh);
}

std::vector<HostCheck> OfferedChecks() {
  return {HostCheck::Icmp, HostCheck::Tcp, HostCheck::Dns, HostCheck::Http};
}

// Checking and saving both go by this mapping, so the field that is checked is the one that is
// saved.
CheckParameter CheckParameterOf(HostCheck check) {
  switch (check) {
    case HostCheck::Icmp:
      return CheckParameter::None;
    case HostCheck::Tcp:
      return CheckParameter::Port;
    case HostCheck::Dns:
      return CheckParameter::Query;
    case HostCheck::Http:
      return CheckParameter::Url;
  }
  return CheckParameter::None;
}

ScriptButtons ScriptButtonsFor(int selected, int steps) {
  // With three steps, row 0 gives true, false, true and row 2 gives true, true, false; with
  // nothing selected (-1) all three are false.
  const bool any = selected >= 0 && selected < steps;
  return ScriptButtons{any, any && selected > 0, any && selected < steps - 1};
}

int AddedStepRow(int selected, int steps) {
  // A new step goes right below the selected one: row 1 of 3 gives 2. Without a valid selection it
  // goes to the end, row 3.
  return selected >= 0 && selected < steps ? selected + 1 : steps;
}

int SelectedAfterRemoval(int row, int stepsLeft) {
  if (stepsLeft <= 0) return -1;
  // The step that moved up into the removed row is selected next. After removing the last of
  // three, row 2, two are left and the result is 1; an empty list gives -1.
  return std::min(row, stepsLeft - 1);
}

int MoveTarget(int selected, int delta, int steps) {
  const int target = selected + delta;
  // -1 means that nothing moves: no valid selection, or a target past either end, such as row 2 of
  // 3 moved by 1.
  if (selected < 0 || selected >= steps || target < 0 || target >= steps) return -1;
  return target;
}

std::string ListedAnswer(const std::string& answer, bool answersShown) {
  // An empty answer stays empty even when masked, so the list still shows which steps send
  // nothing.
  if (answersShown || answer.empty()) return answer;
  std::string mask;
  // The mask is eight bullets whatever the answer's length, so the length is not given away.
  for (int n = 0; n < 8; ++n) mask += "\u2022";
  return mask;
}

}  // namespace pingard
