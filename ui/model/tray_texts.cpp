/*
 * Turns the gathered facts into the Czech lines shown to the user and fits the tooltip into a
 * length limit. TrayToolTipText makes one string per topic, joins the non-empty ones and gives up
 * lines in a fixed order until the result fits. Lengths are counted in UTF-16 units although the
 * strings are UTF-8, so Utf16Units measures and CutToUnits cuts between characters. Nothing is
 * kept between calls, and times are converted by the clock handed in.
 */
#include "ui/model/tray_texts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/legacy_text.h"
#include "core/recovery_texts.h"
#include "core/url_parts.h"
#include "ui/model/duration_text.h"
#include "ui/model/settings_texts.h"

namespace pingard {

namespace {

// Without probes there is no ratio, and the early return keeps the division below off zero.
// Otherwise the percentage is rounded: 3 lost of 400 is 0.75 and reads as less than 1, 3 of 200 is
// 1.5 and reads as 2.
std::string LossText(int64_t probes, int64_t lost) {
  if (probes == 0) return "Ztráta za 10 min: zatím bez výsledků";
  const double percent = 100.0 * static_cast<double>(lost) / static_cast<double>(probes);
  // A few lost probes among many must not read as no loss at all.
  const std::string value = (lost > 0 && percent < 1.0)
                                ? std::string("méně než 1")
                                : std::to_string(static_cast<int64_t>(std::lround(percent)));
  return "Ztráta za 10 min: " + value + " %";
}

// Without names only the count of silent hosts is given, the shorter form the tooltip falls back
// to.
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

// A running session hides the last one's result. The verdict is added only once there is one, so a
// restart not yet judged ends with its outcome text.
std::string ResetText(const TrayStatusFacts& facts, const LocalClock& clock) {
  if (facts.ResetSince) return "Restart probíhá od " + TimeOfDayText(clock(*facts.ResetSince));
  if (facts.LastResetTime) {
    std::string text = "Poslední restart: " + MomentText(clock(*facts.LastResetTime)) + ", " +
                       DisplayTextUtf8(facts.LastResetText);
    if (facts.LastResetVerdict) {
      text += *facts.LastResetVerdict == RecoveryVerdict::Helped ? " – pomohl" : " – nepomohl";
    }
    return text;
  }
  return "Poslední restart: zatím žádný";
}

// "Přerušení za zařízením, poslední odpovídající 100.64.0.1, krok 3".
std::string BreakLine(const TrayStatusFacts& facts) {
  return facts.BreakText.empty() ? std::string()
                                 : std::string("Přerušení ").append(facts.BreakText);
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
    // A stray continuation byte counts as one byte long so that the loop still advances. A
    // four-byte character costs two units and is left out whole when only one remains.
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
    // "é" has two bytes and counts once; a four-byte emoji counts here and once more below, two in
    // all.
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte or an ASCII one
    if (byte >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

std::string ResetNowStepCaption(int32_t step) {
  return std::string(kResetNowCaption).append(StepSuffix(step));
}

std::string VerdictText(const ResetJudgement& judgement) {
  std::string text = std::string("Restart").append(StepSuffix(judgement.Step));
  if (judgement.Verdict == RecoveryVerdict::NotHelped) return text.append(" nepomohl.");
  return text.append(" pomohl, spojení je zpět po ")
      .append(PlainDurationText(judgement.RecoveryMs))
      .append(".");
}

std::string DegradedText(const DegradedState& state, bool medianShown) {
  std::string text = "Spojení je zhoršené: ztráta " + std::to_string(state.LossPercent) + " %";
  if (medianShown && state.MedianMs >= 0) {
    text += ", medián odezvy " + std::to_string(state.MedianMs) + " ms";
  }
  return text;
}

std::string DegradedEndedText(WallMs duration) {
  return "Zhoršení skončilo po " + PlainDurationText(duration) + ".";
}

HostCheckShown HostCheckShownFor(HostCheck check, const HostSettings& host) {
  // "Kontrola: " from the dialog's caption of the list.
  std::string toolTip = std::string(settings_text::kHostCheck) + " " + CheckCaption(check);
  switch (check) {
    case HostCheck::Icmp:
      return HostCheckShown{std::string(), toolTip};
    case HostCheck::Tcp:
      // Port 0 is shown as kDefaultCheckPort; an empty DNS query below is shown as the root name.
      toolTip += ", port " + std::to_string(host.Port == 0 ? kDefaultCheckPort : host.Port);
      break;
    case HostCheck::Dns:
      toolTip += ", dotaz " + (host.Query.empty() ? std::string(".") : DisplayTextUtf8(host.Query));
      break;
    case HostCheck::Http:
      // The user info is stripped so that a name or password in the URL does not appear in the
      // tooltip.
      if (!host.Url.empty()) toolTip += ", " + DisplayTextUtf8(UrlWithoutUserInfo(host.Url));
      break;
  }
  return HostCheckShown{std::string(" (") + CheckCaption(check) + ")", toolTip};
}

std::string TrayToolTipText(const TrayStatusFacts& facts, const LocalClock& clock,
                            size_t maxUnits) {
  enum Line : size_t { kHeading, kHosts, kDegraded, kBreak, kLoss, kReset, kPause };
  std::vector<std::string> lines{
      "Pingard",
      HostsText(facts, true),
      facts.Degraded ? DegradedText(*facts.Degraded, facts.DegradedMedianShown) : std::string(),
      BreakLine(facts),
      LossText(facts.RecentProbes, facts.RecentLost),
      ResetText(facts, clock),
      facts.PausedUntil ? ResetsPausedText(*facts.PausedUntil, clock) : std::string()};
  // A limit of 0 means no limit. The lines are joined afresh at each call, so each check sees what
  // was cleared before it.
  const auto fits = [&] { return maxUnits == 0 || Utf16Units(Join(lines)) <= maxUnits; };
  if (fits()) return Join(lines);
  lines[kHosts] = HostsText(facts, false);
  if (fits()) return Join(lines);
  lines[kLoss].clear();
  if (fits()) return Join(lines);
  lines[kHeading].clear();
  if (fits()) return Join(lines);
  lines[kDegraded].clear();
  if (fits()) return Join(lines);
  if (!lines[kBreak].empty()) {
    // Where the break lies says more of the outage than how many hosts are silent.
    lines[kHosts].clear();
    if (fits()) return Join(lines);
    // Clearing the hosts was not enough, so the break goes instead and the short hosts line
    // returns.
    lines[kBreak].clear();
    lines[kHosts] = HostsText(facts, false);
    if (fits()) return Join(lines);
  }
  // Only the reset's line is left too long: the rest stays whole and the
  // outcome is cut.
  lines[kReset].clear();
  const std::string rest = Join(lines);
  const size_t restUnits = Utf16Units(rest) + (rest.empty() ? 0 : 1);
  const std::string ellipsis = "…";
  // restUnits includes the newline that sets off the reset line, and one more unit goes to the
  // ellipsis. With a limit of 127 and 40 units of other lines, restUnits is 41 and the outcome
  // gets 85: 40 + 1 + 85 + 1 = 127. When not even one unit would be left for it, the other lines
  // are returned alone, cut if needed.
  if (restUnits + 1 >= maxUnits) return CutToUnits(rest, maxUnits);
  lines[kReset] = CutToUnits(ResetText(facts, clock), maxUnits - restUnits - 1) + ellipsis;
  return Join(lines);
}

std::string ResetsPausedText(WallMs until, const LocalClock& clock) {
  return "Restarty pozastaveny do " + HourMinuteText(clock(until));
}

}  // namespace pingard
