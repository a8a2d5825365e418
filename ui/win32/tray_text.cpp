#include "ui/win32/tray_text.h"

#include <windows.h>

#include <cmath>
#include <cstdio>

#include "core/legacy_text.h"

namespace pingard::win32 {

namespace {

// FILETIME counts 100 ns from 1601-01-01; WallMs counts ms from 1970-01-01.
constexpr int64_t kFileTimeOf1970 = 116444736000000000LL;

SYSTEMTIME LocalTime(WallMs time) {
  const auto ticks = static_cast<uint64_t>(time * 10000 + kFileTimeOf1970);
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utcTime{};
  SYSTEMTIME local{};
  FileTimeToSystemTime(&utc, &utcTime);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &local)) local = utcTime;
  return local;
}

std::string Format(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string LossText(int64_t probes, int64_t lost) {
  if (probes == 0) return "Ztráta za 10 min: zatím bez výsledků";
  const double percent = 100.0 * static_cast<double>(lost) / static_cast<double>(probes);
  // A few lost probes among many must not read as no loss at all.
  const std::string value = (lost > 0 && percent < 1.0)
                                ? std::string("méně než 1")
                                : std::to_string(static_cast<int64_t>(std::lround(percent)));
  return std::string("Ztráta za 10 min: ").append(value).append(" %");
}

}  // namespace

std::string LocalMomentText(WallMs time) {
  const SYSTEMTIME t = LocalTime(time);
  return Format("%u.%u.%u %u:%02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute, t.wSecond);
}

std::string LocalTimeOfDayText(WallMs time) {
  const SYSTEMTIME t = LocalTime(time);
  return Format("%u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
}

std::string LocalHourMinuteText(WallMs time) {
  const SYSTEMTIME t = LocalTime(time);
  return Format("%u:%02u", t.wHour, t.wMinute);
}

std::string TrayToolTipText(const TrayStatusFacts& facts) {
  std::string text = "Pingard\n";
  if (!facts.AnyResult) {
    text += "Zatím žádné výsledky";
  } else if (facts.Silent.empty()) {
    text += "Všechny adresy odpovídají";
  } else {
    text += "Neodpovídá: ";
    for (size_t n = 0; n < facts.Silent.size(); ++n) {
      if (n > 0) text += ", ";
      text += DisplayTextUtf8(facts.Silent[n]);
    }
  }
  text.append("\n").append(LossText(facts.RecentProbes, facts.RecentLost)).append("\n");
  if (facts.ResetSince) {
    text.append("Restart probíhá od ").append(LocalTimeOfDayText(*facts.ResetSince));
  } else if (facts.LastResetTime) {
    text += std::string("Poslední restart: ")
                .append(LocalMomentText(*facts.LastResetTime))
                .append(", ")
                .append(facts.LastResetText);
  } else {
    text += "Poslední restart: zatím žádný";
  }
  if (facts.PausedUntil) text.append("\n").append(ResetsPausedText(*facts.PausedUntil));
  return text;
}

std::string ResetsPausedText(WallMs until) {
  return std::string("Restarty pozastaveny do ").append(LocalHourMinuteText(until));
}

}  // namespace pingard::win32
