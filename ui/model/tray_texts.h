// The tray program's own Czech texts beyond the original two menu items, and
// the tooltip composed from its facts: written once for both windows (UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/monitor_events.h"
#include "core/settings.h"
#include "ui/model/local_time.h"
#include "ui/model/tray_facts.h"
#include "ui/model/tray_view.h"

namespace pingard {

// The main window's title and the About box's product line, the main menu,
// the About box's title.
inline constexpr const char* kProductName = "Kelvra Pingard";
inline constexpr const char* kMainMenuCaption = "Kelvra";
inline constexpr const char* kAboutTitle = "O programu";
inline constexpr const char* kSettingsCaption = "Nastavení...";
inline constexpr const char* kAboutCaption = "O programu...";
inline constexpr const char* kHistoryCaption = "Historie";
inline constexpr const char* kResetNowCaption = "Restartovat zařízení teď";
inline constexpr const char* kCancelResetCaption = "Zrušit restart";
inline constexpr const char* kPauseResetsCaption = "Pozastavit restarty na 1 hodinu";
inline constexpr const char* kResumeResetsCaption = "Obnovit restarty";
inline constexpr const char* kHideCaption = "Skrýt";
inline constexpr const char* kToggleCaption = "Skrýt/Zobrazit";
inline constexpr const char* kExitCaption = "Ukončit";
// Before the names of the hosts that do not answer (tooltip, notification).
inline constexpr const char* kSilentHostsPrefix = "Neodpovídá: ";

// "Restartovat zařízení teď (krok 2)": "restart now" with a step of the
// ladder other than the first (the first's is kResetNowCaption).
std::string ResetNowStepCaption(int32_t step);

// "Restart pomohl, spojení je zpět po 1 min 32 s." / "Restart nepomohl.",
// with " (krok 2)" after "Restart" for a step other than the first.
std::string VerdictText(const ResetJudgement& judgement);

// "Pingard", then one line each for the hosts, the degraded link's
// (DegradedText, while it is degraded), where the trace found the break
// (during a link outage), the loss and the last reset (its outcome,
// with " – pomohl" / " – nepomohl" once a "Reset OK" was judged), and while
// restarts are paused a line that says until when; lines joined by '\n'.
// maxUnits, when not 0, is how many UTF-16 units the tooltip may hold (127
// on Windows): the names of the hosts that do not answer give way to their
// number first, then the loss line, then the heading, then (while a break
// line is shown, which says more of the outage) the hosts' line, then the
// break line, so the last reset's outcome always stays; only an outcome
// longer than the whole limit is cut, with "…" at its end.
std::string TrayToolTipText(const TrayStatusFacts& facts, const LocalClock& clock,
                            size_t maxUnits = 0);

// "Restarty pozastaveny do 14:05": the status line and the tooltip while paused.
std::string ResetsPausedText(WallMs until, const LocalClock& clock);

// "Spojení je zhoršené: ztráta 35 %", with ", medián odezvy 850 ms" after it
// when the median is judged (medianShown: [Degraded] RttMs above 0) and
// known: the degraded notification's summary and the tooltip's line.
std::string DegradedText(const DegradedState& state, bool medianShown);
// "Zhoršení skončilo po 5 min 3 s.": the notice of a degraded stretch's end.
std::string DegradedEndedText(WallMs duration);

// How the main window shows the host's check (see HostCheckShown): the
// tooltip "Kontrola: ping (ICMP)", "Kontrola: TCP, port 443", "Kontrola:
// DNS, dotaz lab.example" (the root: "."), "Kontrola: HTTP, http://…", and
// " (TCP)", " (DNS)", " (HTTP)" after the name of a host not pinged. The
// check is the one in force (HostIdentity::Check), its fields the host's settings.
HostCheckShown HostCheckShownFor(HostCheck check, const HostSettings& host);

// How many UTF-16 units the UTF-8 text takes (what a Windows tooltip counts).
size_t Utf16Units(const std::string& utf8);

}  // namespace pingard
