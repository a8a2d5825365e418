// The texts of the message boxes, apart from the Qt boxes that show them: the
// Windows program shows the same texts in its own boxes.
#include "ui/model/message_texts.h"

#include <cstdint>
#include <limits>

#include "core/defaults.h"
#include "core/settings.h"
#include "core/url_parts.h"
#include "ui/model/settings_texts.h"

namespace pingard {

namespace {

// The host tab's title.
std::string PageName(int page) {
  return settings_text::HostTabTitle(page);
}

std::string RangeText(int32_t least) {
  return std::to_string(least) + " až " + std::to_string(std::numeric_limits<int32_t>::max()) +
         " ms.";
}

}  // namespace

std::string IntervalRangeText() {
  return std::string(kInvalidValueText) + "\nInterval pro zkoušení spojení musí být " +
         RangeText(kLeastPingInterval);
}

std::string MaxTimeoutsRangeText() {
  return FieldRangeText("Maximální dovolený počet výpadků", std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max());
}

std::string ProbeTimeoutRangeText(int page) {
  return std::string(kInvalidValueText) + "\nČekání na odezvu (" + PageName(page) + ") musí být " +
         RangeText(kLeastProbeTimeout);
}

std::string RetentionRangeText() {
  return FieldRangeText("Uchovávat historii (dní)", kLeastHistoryRetentionDays,
                        std::numeric_limits<int32_t>::max());
}

std::string HistorySizeRangeText() {
  return FieldRangeText("Největší velikost historie (MiB)", kLeastHistoryMaxSizeMiB,
                        std::numeric_limits<int32_t>::max());
}

std::string EmptyScriptText() {
  return std::string(kInvalidValueText) + "\nSkript pro telnet musí mít aspoň jeden krok.";
}

std::string QuietHoursText() {
  return std::string(kInvalidValueText) +
         "\nKlidové hodiny: zadejte úseky dne jako 22:00-06:30, více jich oddělte čárkou, nebo "
         "nechte pole prázdné.";
}

std::string FieldRangeText(const std::string& field, int64_t least, int64_t most) {
  return std::string(kInvalidValueText) + "\n" + field + " musí být " + std::to_string(least) +
         " až " + std::to_string(most) + ".";
}

namespace {

// A field's caption without its colon, then the host row it is in.
std::string InRow(const char* caption, int host) {
  std::string name = caption;
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name + " (" + PageName(host) + ")";
}

}  // namespace

std::string CheckPortRangeText(int host) {
  return FieldRangeText(InRow(settings_text::kCheckPort, host), 0, 65535);
}

std::string CheckUrlText(int host) {
  return std::string(kInvalidValueText) + "\n" + InRow(settings_text::kCheckUrl, host) +
         ": zadejte adresu, která začíná http:// nebo https://.";
}

std::string MetricsListenText() {
  return std::string(kInvalidValueText) +
         "\nMetriky pro Prometheus: zadejte adresu:port (například 127.0.0.1:9101), nebo "
         "nechte pole prázdné.";
}

std::string ResetNowQuestion(const Settings& settings, int32_t step) {
  const ResetStepSettings deviceStep = ResetStep(settings, step);
  const RestartSettings& restart = deviceStep.Restart;
  std::string device;
  switch (restart.Method) {
    case ResetMethod::Telnet:
    case ResetMethod::Ssh:
      device = deviceStep.HostName;
      break;
    case ResetMethod::Http:
      device = UrlHost(restart.Url);
      break;
    case ResetMethod::Command:
      return "Zařízení se restartuje příkazem " + restart.Command + ". Pokračovat?";
  }
  if (device.empty()) return "Zařízení se restartuje. Pokračovat?";
  return "Zařízení " + device + " se restartuje. Pokračovat?";
}

}  // namespace pingard
