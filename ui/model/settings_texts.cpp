/*
 * Turns host and step numbers, dialog fields and check kinds into the Czech captions the dialogs
 * show. The lookups return pointers to constant literals, so callers must not free them.
 */
#include "ui/model/settings_texts.h"

namespace pingard {

std::string settings_text::HostTabTitle(int host) {
  // No range check: the -1 that Refusal::Host defaults to would give "Adresa 0".
  return "Adresa " + std::to_string(host + 1);
}

std::string settings_text::StepCaption(int step) {
  // Steps already count from 1, so nothing is added, unlike for hosts: 3 gives "Krok 3".
  return "Krok " + std::to_string(step);
}

const char* FieldCaption(DialogField field) {
  namespace t = settings_text;
  switch (field) {
    case DialogField::ShownTimeout:
    case DialogField::HostTimeout:
      // One caption serves both fields; only Refusal::Host tells which tab is meant.
      return t::kAdrTO;
    case DialogField::MaxTimeouts:
      return t::kMaxTimeouts;
    case DialogField::Interval:
      return t::kInterval;
    case DialogField::HistoryDays:
      return t::kHistoryDays;
    case DialogField::HistorySize:
      return t::kHistorySize;
    case DialogField::MetricsListen:
      return t::kMetricsListen;
    case DialogField::Port:
      return t::kPort;
    case DialogField::HoldOff:
      return t::kHoldOff;
    case DialogField::MaxPerHour:
      return t::kMaxPerHour;
    case DialogField::ResumeGraceSeconds:
      return t::kResumeGrace;
    case DialogField::VerifySeconds:
      return t::kVerifySeconds;
    case DialogField::BackoffMaxSeconds:
      return t::kBackoffMaxSeconds;
    case DialogField::QuietHours:
      return t::kQuietHours;
    case DialogField::Script:
      // Callers must test for null before making a string of the result.
      return nullptr;
    case DialogField::CheckPort:
      return t::kCheckPort;
    case DialogField::CheckUrl:
      return t::kCheckUrl;
    case DialogField::MinHostsDown:
      return t::kMinHostsDown;
    case DialogField::DegradedWindow:
      return t::kDegradedWindow;
    case DialogField::DegradedLossPercent:
      return t::kDegradedLossPercent;
    case DialogField::DegradedRttMs:
      return t::kDegradedRttMs;
    case DialogField::DegradedResetAfterSeconds:
      return t::kDegradedResetAfterSeconds;
  }
  // Reached only by a value outside the enumerators, since each one returns above.
  return nullptr;
}

const char* CheckCaption(HostCheck check) {
  namespace t = settings_text;
  switch (check) {
    case HostCheck::Icmp:
      return t::kCheckIcmp;
    case HostCheck::Tcp:
      return t::kCheckTcp;
    case HostCheck::Dns:
      return t::kCheckDns;
    case HostCheck::Http:
      return t::kCheckHttp;
  }
  // A value not matched above reads as ping, so the result is never null, unlike FieldCaption's.
  return t::kCheckIcmp;
}

}  // namespace pingard
