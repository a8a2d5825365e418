// The tray tooltip of the Windows program says what the Qt program's says.
// Run with the system's time zone UTC (TZ=UTC for Wine).
#include "ui/win32/tray_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pingard::win32 {
namespace {

// 5.3.2026 13:03:07 UTC.
constexpr WallMs kNow = 1772715787000;

struct ToolTipCase {
  const char* Name;
  TrayStatusFacts Facts;
  std::string Expected;
};

void PrintTo(const ToolTipCase& c, std::ostream* os) {
  *os << c.Name;
}

TrayStatusFacts Facts(bool any, std::vector<std::string> silent, int64_t probes, int64_t lost) {
  TrayStatusFacts facts;
  facts.AnyResult = any;
  facts.Silent = std::move(silent);
  facts.RecentProbes = probes;
  facts.RecentLost = lost;
  return facts;
}

TrayStatusFacts WithReset(TrayStatusFacts facts, std::optional<WallMs> since,
                          std::optional<WallMs> last, std::string text,
                          std::optional<WallMs> paused = std::nullopt) {
  facts.ResetSince = since;
  facts.LastResetTime = last;
  facts.LastResetText = std::move(text);
  facts.PausedUntil = paused;
  return facts;
}

class ToolTipTest : public testing::TestWithParam<ToolTipCase> {};

TEST_P(ToolTipTest, SaysWhatTheQtProgramSays) {
  EXPECT_EQ(TrayToolTipText(GetParam().Facts), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToolTipTest,
    testing::Values(
        ToolTipCase{"NothingYet", Facts(false, {}, 0, 0),
                    "Pingard\nZatím žádné výsledky\nZtráta za 10 min: zatím bez výsledků\n"
                    "Poslední restart: zatím žádný"},
        ToolTipCase{"AllAnswer", Facts(true, {}, 200, 50),
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 25 %\n"
                    "Poslední restart: zatím žádný"},
        // A name from a file written on a Czech Windows system (Windows-1250).
        ToolTipCase{"SilentNames",
                    Facts(true,
                          {"gw",
                           "P\xF8\xED"
                           "bram"},
                          600, 1),
                    "Pingard\nNeodpovídá: gw, Příbram\nZtráta za 10 min: méně než 1 %\n"
                    "Poslední restart: zatím žádný"},
        ToolTipCase{"ResetUnderWay", WithReset(Facts(true, {}, 10, 0), kNow, std::nullopt, ""),
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 0 %\n"
                    "Restart probíhá od 13:03:07"},
        ToolTipCase{
            "LastResetAndPause",
            WithReset(Facts(true, {}, 10, 0), std::nullopt, kNow, "Reset OK", kNow + 3600 * 1000),
            "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 0 %\n"
            "Poslední restart: 5.3.2026 13:03:07, Reset OK\n"
            "Restarty pozastaveny do 14:03"}),
    [](const testing::TestParamInfo<ToolTipCase>& param) { return param.param.Name; });

}  // namespace
}  // namespace pingard::win32
