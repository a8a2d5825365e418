// What the settings dialogs decide without their widgets, written once for
// the Qt dialog and the Windows one: what a page offers (from the build's
// Capabilities), which field refuses "OK" first and with what text, the
// settings the accepted fields stand for, and the script editor's rules.
// A dialog fills a DialogEntry from its widgets, asks FirstRefusal, shows the
// refusal's page and field with its text, or hands SettingsFromEntry to its
// owner. No Qt and no <windows.h> here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "ui/model/capabilities.h"

namespace pingard {

// A number the original dialog does not have: the name its refusal gives
// and its range.
struct NumberRange {
  const char* Name;
  int32_t Least;
  int32_t Most;
};
inline constexpr int32_t kMostSeconds = std::numeric_limits<int32_t>::max();
inline constexpr NumberRange kPortRange{"Port", 0, 65535};
inline constexpr NumberRange kHoldOffRange{"Po úspěšném restartu čekat (s)", 0, kMostSeconds};
inline constexpr NumberRange kMaxPerHourRange{"Nejvýše restartů za hodinu", 0, kMostSeconds};
inline constexpr NumberRange kResumeGraceRange{"Po probuzení z uspání nerestartovat (s)", 0,
                                               kMostSeconds};
inline constexpr NumberRange kVerifyRange{"Restart pomohl, je-li spojení zpět do (s)",
                                          kLeastVerifySeconds, kMostVerifySeconds};
inline constexpr NumberRange kBackoffMaxRange{"Nejdelší odklad dalšího restartu (s)", 0,
                                              kMostBackoffMaxSeconds};

// Whether the text is an integer (as the settings file reads one) within the range.
bool NumberInRange(std::string_view text, const NumberRange& range);
// Why the text is refused: the text that names the field and its range,
// whether it is no integer at all ("abc") or one outside the range.
std::string NumberRefusalText(const NumberRange& range);

// The name of a restart method in the dialogs' list.
const char* MethodCaption(ResetMethod method);

// The fields a refusal can point at.
enum class DialogField {
  ShownTimeout,  // the time-out of the host page on show
  MaxTimeouts,
  Interval,
  HostTimeout,  // another host page's time-out (Refusal::Host)
  HistoryDays,
  HistorySize,
  MetricsListen,
  Port,
  HoldOff,
  MaxPerHour,
  ResumeGraceSeconds,
  VerifySeconds,
  BackoffMaxSeconds,
  QuietHours,
  Script,
  // The checks page: a host row's port and URL (Refusal::Host), the k of n,
  // and the degraded link's numbers.
  CheckPort,
  CheckUrl,
  MinHostsDown,
  DegradedWindow,
  DegradedLossPercent,
  DegradedRttMs,
  DegradedResetAfterSeconds,
};

// The pages of the dialogs, in their order: the original fields, the history
// and notifications (only the notifications without history), the restart
// method, the checks (their titles in settings_texts.h).
enum class DialogPage { Watch, Notify, Restart, Checks };
DialogPage PageOf(DialogField field);
// The caption of the second page's tab.
const char* NotifyPageTitle(const Capabilities& can);

// The first field that refuses "OK": the dialog shows its page (and host
// tab) with the focus in it, and the box with Text (caption "Error"): the
// invalid-value text and a line that names the field and its range, for
// letters in a number field as for a number outside its range.
struct Refusal {
  DialogField Field;
  // The host tab (0-based) of ShownTimeout and HostTimeout, the host row of
  // CheckPort and CheckUrl.
  int Host = -1;
  std::string Text;
  // The ladder step whose fields the restart page shows for Port and Script.
  int Step = 1;

  bool operator==(const Refusal&) const = default;
};

// The values of one host page while the dialog is open.
struct TPingRec {
  std::string Address;
  bool DoReset = false;
  int32_t Timeout = 0;
  std::string DisplayName;  // the bytes as the file holds them, not as the page shows them

  bool operator==(const TPingRec&) const = default;
};

// The method's fields of one ladder step while the dialog is open: the
// restart page shows one step at a time in one set of widgets.
struct StepEntry {
  // Step 1 is always used; steps 2 and 3 only when their kUseStep box is on.
  bool Enabled = false;
  // Steps 2 and 3: the step's device ([ResetStepN] Hostname); step 1's is
  // the reset host of the first page.
  std::string Device;
  ResetMethod Method = ResetMethod::Telnet;
  std::string Port;
  std::string Url;
  std::string HttpMethod = "POST";
  std::string User;
  std::string Password;
  std::string IdentityFile;
  std::string Command;
  // Empty: the field was left alone, and the key in force at "OK" stays (the
  // program may have learnt the device's key while the dialog was open).
  std::optional<std::string> HostKey;
  std::string Body;
  std::string ContentType;
  std::string TlsFingerprint;
  // The script as the editor holds it (bytes); the script the dialog was
  // filled with had ShownSteps steps.
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
  size_t ShownSteps = 0;

  bool operator==(const StepEntry&) const = default;
};

// One host row of the checks page while the dialog is open: the check
// chosen and the fields of every check (a field the chosen check does not
// use keeps what it holds, and is neither checked nor handed back).
struct CheckEntry {
  HostCheck Check = HostCheck::Icmp;
  std::string Port;   // tcp
  std::string Query;  // dns: the file's bytes until edited
  std::string Url;    // http

  bool operator==(const CheckEntry&) const = default;
};

// What the dialog holds at "OK". Text fields hold what is typed (UTF-8);
// those filled from the file hold the file's bytes while their text is left
// as it was shown (see FieldBytes). A field a dialog does not have keeps what
// EntryFromSettings put in; one the build cannot use (Capabilities) is not
// looked at: the setting in force passes through.
struct DialogEntry {
  std::string Interval;
  std::string MaxTimeouts;
  std::string ResetHost;
  int ShownHost = 0;         // the host tab on show
  std::string ShownTimeout;  // its time-out field
  // Every host tab's record; the one on show with its fields stored in.
  std::array<TPingRec, kHostCount> Hosts;

  bool HistoryEnabled = true;
  std::string HistoryDays;
  std::string HistorySize;
  bool NotifyEnabled = true;
  std::string MetricsListen;

  // The restart page's ladder: Steps[0] is step 1, always used, its device
  // the reset host above (its Enabled and Device are not read).
  std::array<StepEntry, kMaxResetSteps> Steps;
  int ShownStep = 1;  // the step the restart page shows

  std::string HoldOff;
  std::string MaxPerHour;
  bool ResumeGrace = true;
  std::string ResumeGraceSeconds;
  std::string VerifySeconds;
  std::string BackoffMaxSeconds;
  bool SkipWhenBeyond = false;
  std::string QuietHours;

  // The checks page.
  std::array<CheckEntry, kHostCount> Checks;
  std::string MinHostsDown;
  std::string DegradedWindow;
  std::string DegradedLossPercent;
  std::string DegradedRttMs;
  bool DegradedReset = false;
  std::string DegradedResetAfterSeconds;  // only looked at while DegradedReset is on
};

// The fields of a ladder step (1 to kMaxResetSteps) in the entry, and
// putting them back (step 1's device and Enabled stay as they are: the
// reset host is the first page's, and step 1 is always used).
StepEntry EntryStep(const DialogEntry& entry, int step);
void SetEntryStep(DialogEntry& entry, int step, const StepEntry& fields);

// The restart page's choice of step, in its order: "Krok 1".."Krok 3".
std::vector<std::string> StepChoices();
// Whether the step shows the kUseStep box (steps 2 and 3) and its own
// device field (step 1 only shows the first page's reset host).
bool StepHasOwnDevice(int step);

// The entry a dialog is filled with: the settings in force as the fields
// show them (numbers in decimal, texts as their bytes).
DialogEntry EntryFromSettings(const Settings& settings);

// The checks of "OK", in this order: the host tab on show's time-out,
// MaxTimeouts and the interval (an integer, within their ranges), every host tab's time-out, the
// history page's numbers and the metrics address, the restart page's numbers (step 1's port,
// the guard rails), the quiet hours, step 1's script, then each further step that is used: its
// port and its script, then the checks page: each host row's field of its check (a tcp port
// 0..65535, an http URL that begins http:// or https://; a dns query is any text), the k of n
// (0..kHostCount) and the degraded link's numbers (the restart delay only while its box is on).
// The
// addresses, display names and the reset host are not checked: any text, an empty one too, is
// applied. Empty: everything is accepted.
std::optional<Refusal> FirstRefusal(const DialogEntry& entry, const Capabilities& can);

// Whether a host tab's time-out field may be left (another tab is chosen):
// empty when it may.
std::optional<Refusal> ShownTimeoutRefusal(const std::string& timeout, int host);

// The settings "OK" hands over: inForce (what the dialog does not show, or
// the build cannot use, passes through as it is) with the accepted fields
// put in.
Settings SettingsFromEntry(const Settings& inForce, const DialogEntry& entry,
                           const Capabilities& can);

// The ladder step the dialog's fields stand for, as a dry run takes it:
// inForce with the entry's fields put in (SettingsFromEntry), step 1 to 3.
ResetStepSettings StepFromEntry(const Settings& inForce, const DialogEntry& entry, int step,
                                const Capabilities& can);

// The bytes a field filled with shown (bytes from the file) stands for: the
// same bytes while the field's text (UTF-8) is what they show (a legacy code
// page's too), else the text.
std::string FieldBytes(const std::string& text, const std::string& shown);

// The methods the dialogs offer, in their order. SSH is offered where the
// build can restart over it, and elsewhere only while it is the method in
// force, so that the file's choice and keys are not lost.
std::vector<ResetMethod> OfferedMethods(ResetMethod inForce, const Capabilities& can);
// Whether the method's page shows its fields (an SSH the build cannot use
// shows a note instead), and the port among them. A port not shown is kept
// as it was.
bool MethodFieldsShown(ResetMethod method, const Capabilities& can);
bool PortShown(ResetMethod method, const Capabilities& can);

// The checks page: the checks its lists offer, in their order (captions:
// CheckCaption), and the one field beside the list each check uses (shown
// or enabled while it is chosen; None: ping has none).
std::vector<HostCheck> OfferedChecks();
enum class CheckParameter { None, Port, Query, Url };
CheckParameter CheckParameterOf(HostCheck check);
// Whether the degraded link's restart delay may be edited (kDegradedReset on).
inline bool DegradedResetAfterEnabled(const DialogEntry& entry) {
  return entry.DegradedReset;
}

// The telnet script editor: a list of steps, at most one selected (-1: none).
// Adding is always possible; the other buttons need a selected step that can move.
struct ScriptButtons {
  bool Remove = false;
  bool Up = false;
  bool Down = false;

  bool operator==(const ScriptButtons&) const = default;
};
ScriptButtons ScriptButtonsFor(int selected, int steps);
// Where adding puts the new, empty step (then selected): after the
// selected one, at the end when none is.
int AddedStepRow(int selected, int steps);
// The step selected after "Odebrat" took the one at row out, stepsLeft
// remaining: the one that took its place, else the new last one; -1 when
// none is left.
int SelectedAfterRemoval(int row, int stepsLeft);
// Where moving up (-1) or down (+1) takes the selected step; -1: it cannot.
int MoveTarget(int selected, int delta, int steps);
// An answer as the list shows it: a mask of fixed length (it does not tell
// how long the answer is) unless the answers are shown (kShowAnswers).
std::string ListedAnswer(const std::string& answer, bool answersShown);

}  // namespace pingard
