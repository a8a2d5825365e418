// The settings dialogs' own Czech texts (UTF-8): the captions, page and frame
// titles, buttons and notes, written once for the Qt dialog and the Windows
// one. Neither dialog uses "&" mnemonics, so both show these as they are.
#pragma once

#include <string>

#include "ui/model/settings_presenter.h"

namespace pingard::settings_text {

inline constexpr const char* kTitle = "Nastavení";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kCancel = "Storno";

// "Sledování": the original dialog's fields.
inline constexpr const char* kWatchPage = "Sledování";
inline constexpr const char* kConstants = "Konstanty:";
inline constexpr const char* kInterval = "Interval pro zkoušení spojení [ms]:";
inline constexpr const char* kMaxTimeouts = "Maximální dovolený počet výpadků:";
inline constexpr const char* kResetGroup = "Restartování zařízení:";
inline constexpr const char* kResetHost = "Adresa restartovaného zařízení:";
inline constexpr const char* kHosts = "Hlídané IP adresy:";
inline constexpr const char* kAdrIP = "IP adresa:";
inline constexpr const char* kAdrDisp = "Zobrazované jméno:";
inline constexpr const char* kAdrTO = "Jak dlouho čekat na odezvu [ms]:";
inline constexpr const char* kAdrReset = "Adresa je testována:";
// The host tab's title: "Adresa 1" for the first (host 0).
std::string HostTabTitle(int host);

// The second page, its title as NotifyPageTitle picks it.
inline constexpr const char* kNotifyPage = "Historie a upozornění";
inline constexpr const char* kNotifyPageWithoutHistory = "Upozornění";
inline constexpr const char* kHistoryGroup = "Historie:";
inline constexpr const char* kHistory = "Ukládat historii";
inline constexpr const char* kHistoryDays = "Uchovávat historii (dní):";
inline constexpr const char* kHistorySize = "Největší velikost historie (MiB):";
inline constexpr const char* kNotifyGroup = "Upozornění:";
inline constexpr const char* kNotify = "Zobrazovat upozornění";
inline constexpr const char* kMetricsGroup = "Metriky:";
inline constexpr const char* kMetricsListen = "Metriky pro Prometheus (adresa:port):";
inline constexpr const char* kMetricsListenCue = "vypnuto";
// Where the build has neither history nor metrics, the page says why.
inline constexpr const char* kLeftOutNote =
    "Historie a metriky pro Prometheus nejsou ve verzi pro Windows k dispozici; "
    "jejich nastavení v souboru watchdog.ini zůstává beze změny.";

// "Restart zařízení" (method names: MethodCaption).
inline constexpr const char* kRestartPage = "Restart zařízení";
inline constexpr const char* kMethodGroup = "Způsob restartu:";
inline constexpr const char* kMethod = "Způsob:";
inline constexpr const char* kDevice = "Zařízení:";
// After the reset host on the device row.
inline constexpr const char* kDeviceSuffix = " (zadává se na stránce Sledování)";
inline constexpr const char* kPort = "Port (0 = obvyklý):";
inline constexpr const char* kUrl = "Adresa URL:";
inline constexpr const char* kUrlCue = "http://… nebo https://…";
inline constexpr const char* kHttpMethod = "Metoda HTTP:";
inline constexpr const char* kUser = "Uživatel:";
inline constexpr const char* kPassword = "Heslo:";
inline constexpr const char* kShowPassword = "Zobrazit";
inline constexpr const char* kIdentityFile = "Soubor s klíčem:";
inline constexpr const char* kChooseIdentityFile = "Soubor s klíčem";
inline constexpr const char* kChooseFile = "…";
inline constexpr const char* kCommand = "Příkaz:";
inline constexpr const char* kHostKey = "Otisk klíče zařízení:";
inline constexpr const char* kHostKeyCue = "zjistí se při prvním spojení";
inline constexpr const char* kBody = "Tělo požadavku:";
inline constexpr const char* kContentType = "Typ obsahu:";
inline constexpr const char* kTlsFingerprint = "Otisk certifikátu (TLS):";
inline constexpr const char* kTlsFingerprintCue = "prázdné: obvyklé ověření certifikátu";
// Where SSH is the method in force but the build cannot restart over it.
inline constexpr const char* kSshNote =
    "Restart přes SSH není ve verzi pro Windows k dispozici. Nastavení SSH "
    "v souboru watchdog.ini zůstává beze změny; zvolte jiný způsob restartu.";

// The ladder: the step the page shows, and whether a further one is used.
inline constexpr const char* kStep = "Krok:";
// "Krok 1".."Krok 3": the step list's entries.
std::string StepCaption(int step);
inline constexpr const char* kUseStep = "Použít tento krok";
// Steps 2 and 3 have their own device (step 1's is the first page's).
inline constexpr const char* kStepDevice = "Zařízení:";
inline constexpr const char* kStepNote =
    "Když restart selže nebo nepomůže, použije se příště další krok.";

// The button that tries the step shown without restarting anything.
inline constexpr const char* kCheck = "Vyzkoušet";
inline constexpr const char* kCheckOk = "Zkouška proběhla, restart by měl projít.";

// The telnet script editor.
inline constexpr const char* kChallengeColumn = "Výzva";
inline constexpr const char* kAnswerColumn = "Odpověď";
inline constexpr const char* kChallenge = "Výzva:";
inline constexpr const char* kAnswer = "Odpověď:";
inline constexpr const char* kScriptAdd = "Přidat";
inline constexpr const char* kScriptRemove = "Odebrat";
inline constexpr const char* kScriptUp = "Nahoru";
inline constexpr const char* kScriptDown = "Dolů";
inline constexpr const char* kShowAnswers = "Zobrazit odpovědi";

// The guard rails.
inline constexpr const char* kGuardGroup = "Ochrana před opakovanými restarty:";
inline constexpr const char* kHoldOff = "Po úspěšném restartu čekat (s):";
inline constexpr const char* kMaxPerHour = "Nejvýše restartů za hodinu (0 = bez omezení):";
inline constexpr const char* kResumeGrace = "Po probuzení z uspání nerestartovat (s):";
inline constexpr const char* kVerifySeconds = "Restart pomohl, je-li spojení zpět do (s):";
inline constexpr const char* kBackoffMaxSeconds =
    "Nejdelší odklad dalšího restartu (s) (0 = bez odkladu):";
inline constexpr const char* kSkipWhenBeyond = "Nerestartovat, je-li přerušení až za zařízením";
inline constexpr const char* kQuietHours = "Klidové hodiny (bez automatického restartu):";
inline constexpr const char* kQuietHoursCue = "např. 22:00-06:30,12:00-12:15";

// "Kontroly": how each host is probed, how many hosts make the link down,
// and when it is degraded. The host rows are titled as the host tabs.
inline constexpr const char* kChecksPage = "Kontroly";
inline constexpr const char* kHostCheck = "Kontrola:";
// The check list's entries (CheckCaption), in the order of HostCheck.
inline constexpr const char* kCheckIcmp = "ping (ICMP)";
inline constexpr const char* kCheckTcp = "TCP";
inline constexpr const char* kCheckDns = "DNS";
inline constexpr const char* kCheckHttp = "HTTP";
// Each beside the check that uses it (CheckParameterOf).
inline constexpr const char* kCheckPort = "Port:";
inline constexpr const char* kCheckQuery = "Dotaz:";
inline constexpr const char* kCheckUrl = "URL:";
inline constexpr const char* kMinHostsDown =
    "Restartovat, když neodpovídá alespoň (hostitelů, 0 = všichni):";
inline constexpr const char* kDegradedGroup = "Zhoršené spojení";
inline constexpr const char* kDegradedWindow = "Okno (sond):";
inline constexpr const char* kDegradedLossPercent = "Ztráta alespoň (%):";
inline constexpr const char* kDegradedRttMs = "Medián odezvy alespoň (ms, 0 = nesledovat):";
inline constexpr const char* kDegradedReset = "Restartovat při zhoršeném spojení";
inline constexpr const char* kDegradedResetAfterSeconds = "Restartovat po (s):";

}  // namespace pingard::settings_text

namespace pingard {

// The caption a refusal's field is shown under or beside, as the dialogs
// write it (one of the texts above); the script, which has its columns
// instead, has none (nullptr).
const char* FieldCaption(DialogField field);

// A check's entry in the check list (kCheckIcmp..kCheckHttp).
const char* CheckCaption(HostCheck check);

}  // namespace pingard
