// The tray program's own Czech texts beyond the original two menu items, and
// the tooltip composed from its facts: written once for both windows (UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/monitor_events.h"
#include "ui/model/local_time.h"
#include "ui/model/tray_facts.h"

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

// "Pingard", then one line each for the hosts, where the trace found the
// break (during a link outage), the loss and the last reset (its outcome,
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

// How many UTF-16 units the UTF-8 text takes (what a Windows tooltip counts).
size_t Utf16Units(const std::string& utf8);

}  // namespace pingard
