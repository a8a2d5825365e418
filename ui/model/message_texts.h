// The texts of the message boxes, shown by the Qt boxes and the Windows
// program's own boxes alike.
#pragma once

#include <cstdint>
#include <string>

namespace pingard {

struct Settings;

inline constexpr const char* kInvalidValueText = "Nesprávná hodnota!";
inline constexpr const char* kInvalidValueCaption = "Error";
inline constexpr const char* kGeneralErrorCaption = "Pingard";
// A question's buttons.
inline constexpr const char* kYesCaption = "Ano";
inline constexpr const char* kNoCaption = "Ne";

// The texts of the OutOfRange box. page is the host page (0..3); the box names
// it as its tab does ("Adresa 1".."Adresa 4").
std::string IntervalRangeText();
// Any integer is allowed here: only letters or an empty field are refused.
std::string MaxTimeoutsRangeText();
std::string ProbeTimeoutRangeText(int page);
std::string RetentionRangeText();
std::string HistorySizeRangeText();
std::string MetricsListenText();
// "Restart now": the question that names the device of the step (the reset
// host, the host of the URL for http, the command for command), and the
// notice while a session runs.
std::string ResetNowQuestion(const Settings& settings, int32_t step = 1);
inline constexpr const char* kResetRunningText = "Restart už probíhá.";
// A telnet script may not be left without a step.
std::string EmptyScriptText();
// Quiet hours that are not windows of the day ("22:00-06:30,12:00-12:15").
std::string QuietHoursText();
// The checks page: a host row's tcp port out of its range, an http URL
// without its scheme (host 0..3, named as its tab).
std::string CheckPortRangeText(int host);
std::string CheckUrlText(int host);
// "Nesprávná hodnota!" and the field with the numbers it may hold.
std::string FieldRangeText(const std::string& field, int64_t least, int64_t most);

}  // namespace pingard
