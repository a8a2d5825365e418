// What the Windows settings dialog decides without its windows: which field
// refuses "OK" first and with what text, and the settings the accepted fields
// stand for. The texts are the Qt dialog's (ui/message_boxes.h); this file
// needs neither Qt nor Windows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace pingard::win32 {

// The fields a refusal can point at.
enum class DialogField {
  ShownTimeout,  // the time-out of the host page on show
  MaxTimeouts,
  Interval,
  HostTimeout,  // a host page's time-out (Refusal::Host)
  HostAddress,  // a host page's address (Refusal::Host)
  Port,
  HoldOff,
  MaxPerHour,
  ResumeGraceSeconds,
  Script,
};

// The page of the dialog a field is on.
enum class DialogPage { Watch, Notify, Restart };
DialogPage PageOf(DialogField field);

// The first field that refuses "OK": the page shows it with the focus in it
// and the box with Text (caption "Error").
struct Refusal {
  DialogField Field;
  int Host = -1;  // the host page (0-based) of HostTimeout and HostAddress
  std::string Text;

  bool operator==(const Refusal&) const = default;
};

// One host page's record while the dialog is open.
struct HostEntry {
  std::string Address;
  std::string DisplayName;  // the bytes as the file holds them
  int32_t Timeout = 0;
  bool DoReset = false;
};

// What the dialog holds at "OK". Text fields hold what is typed (UTF-8);
// those filled from the file hold the file's bytes while their text is left
// as it was shown (see FieldBytes).
struct DialogEntry {
  std::string Interval;
  std::string MaxTimeouts;
  std::string ResetHost;
  int ShownHost = 0;         // the host page on show
  std::string ShownTimeout;  // its time-out field
  // Every page's record, that of the page on show with its fields stored in.
  std::array<HostEntry, kHostCount> Hosts;
  bool NotifyEnabled = true;

  ResetMethod Method = ResetMethod::Telnet;
  bool PortShown = true;  // a port the page does not show is kept as it was
  std::string Port;
  std::string Url;
  std::string HttpMethod = "POST";
  std::string User;
  std::string Password;
  std::string Command;
  std::string Body;
  std::string ContentType;
  std::string TlsFingerprint;
  // The script as the list holds it (bytes); the script shown when the
  // dialog was filled had ShownSteps steps.
  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
  size_t ShownSteps = 0;

  std::string HoldOff;
  std::string MaxPerHour;
  bool ResumeGrace = true;
  std::string ResumeGraceSeconds;
};

// The checks of "OK" in the Qt dialog's order: the page on show's time-out,
// MaxTimeouts, the interval, every host page's time-out and address, the
// restart page's numbers and its script. Empty: everything is accepted.
std::optional<Refusal> FirstRefusal(const DialogEntry& entry);

// Whether a host page's time-out field may be left (the page is changed):
// empty when it may.
std::optional<Refusal> ShownTimeoutRefusal(const std::string& timeout, int host);

// The settings "OK" hands over: inForce (what the dialog does not show, the
// history and /metrics among them, passes through as it is) with the
// accepted fields put in.
Settings SettingsFromEntry(const Settings& inForce, const DialogEntry& entry);

// The bytes a field filled with shown (bytes from the file) stands for: the
// same bytes while the field's text (UTF-8) is what they show (a legacy code
// page's too), else the text.
std::string FieldBytes(const std::string& text, const std::string& shown);

// The methods the Windows dialog offers, in its order: SSH only when it is
// the method in force (the Windows build cannot restart over SSH; the choice
// is kept so that a file's value and keys are not lost). Their names are
// MethodCaption's (ui/settings_checks.h).
std::vector<ResetMethod> OfferedMethods(ResetMethod inForce);

}  // namespace pingard::win32
