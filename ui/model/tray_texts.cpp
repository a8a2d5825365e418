#include "ui/model/tray_texts.h"

#include <cmath>
#include <vector>

#include "core/legacy_text.h"

namespace pingard {

namespace {

std::string LossText(int64_t probes, int64_t lost) {
  if (probes == 0) return "Ztráta za 10 min: zatím bez výsledků";
  const double percent = 100.0 * static_cast<double>(lost) / static_cast<double>(probes);
  // A few lost probes among many must not read as no loss at all.
  const std::string value = (lost > 0 && percent < 1.0)
                                ? std::string("méně než 1")
                                : std::to_string(static_cast<int64_t>(std::lround(percent)));
  return "Ztráta za 10 min: " + value + " %";
}

std::string HostsText(const TrayStatusFacts& facts, bool names) {
  if (!facts.AnyResult) return "Zatím žádné výsledky";
  if (facts.Silent.empty()) return "Všechny adresy odpovídají";
  if (!names) {
    return kSilentHostsPrefix + std::to_string(facts.Silent.size()) + " ze " +
           std::to_string(kHostCount) + " adres";
  }
  std::string text = kSilentHostsPrefix;
  for (size_t n = 0; n < facts.Silent.size(); ++n) {
    if (n > 0) text += ", ";
    text += DisplayTextUtf8(facts.Silent[n]);
  }
  return text;
}

std::string ResetText(const TrayStatusFacts& facts, const LocalClock& clock) {
  if (facts.ResetSince) return "Restart probíhá od " + TimeOfDayText(clock(*facts.ResetSince));
  if (facts.LastResetTime) {
    return "Poslední restart: " + MomentText(clock(*facts.LastResetTime)) + ", " +
           DisplayTextUtf8(facts.LastResetText);
  }
  return "Poslední restart: zatím žádný";
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// The longest start of text that fits units, whole characters only.
std::string CutToUnits(const std::string& text, size_t units) {
  size_t used = 0;
  size_t end = 0;
  while (end < text.size()) {
    const auto lead = static_cast<unsigned char>(text[end]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
    const size_t cost = length == 4 ? 2 : 1;
    if (used + cost > units) break;
    used += cost;
    end += length;
  }
  return text.substr(0, end);
}

}  // namespace

size_t Utf16Units(const std::string& utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte or an ASCII one
    if (byte >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

std::string TrayToolTipText(const TrayStatusFacts& facts, const LocalClock& clock,
                            size_t maxUnits) {
  std::vector<std::string> lines{"Pingard", HostsText(facts, true),
                                 LossText(facts.RecentProbes, facts.RecentLost),
                                 ResetText(facts, clock)};
  if (facts.PausedUntil) lines.push_back(ResetsPausedText(*facts.PausedUntil, clock));
  const auto fits = [&] { return maxUnits == 0 || Utf16Units(Join(lines)) <= maxUnits; };
  if (fits()) return Join(lines);
  lines[1] = HostsText(facts, false);
  if (fits()) return Join(lines);
  lines[2].clear();
  if (fits()) return Join(lines);
  lines[0].clear();
  if (fits()) return Join(lines);
  // Only the reset's line is left too long: the rest stays whole and the
  // outcome is cut.
  lines[3].clear();
  const std::string rest = Join(lines);
  const size_t restUnits = Utf16Units(rest) + (rest.empty() ? 0 : 1);
  const std::string ellipsis = "…";
  if (restUnits + 1 >= maxUnits) return CutToUnits(rest, maxUnits);
  const std::string reset =
      CutToUnits(ResetText(facts, clock), maxUnits - restUnits - 1) + ellipsis;
  lines[3] = reset;
  // The reset's line came after the hosts' and before the pause's.
  std::vector<std::string> ordered{lines[1], lines[3]};
  if (facts.PausedUntil) ordered.push_back(lines[4]);
  return Join(ordered);
}

std::string ResetsPausedText(WallMs until, const LocalClock& clock) {
  return "Restarty pozastaveny do " + HourMinuteText(clock(until));
}

}  // namespace pingard
