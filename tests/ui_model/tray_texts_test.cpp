// The tray tooltip of both windows, from one table, on a clock one hour east
// of UTC (Prague in March).
#include "ui/model/tray_texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pingard {
namespace {

// 5.3.2026 14:03:07 on that clock.
constexpr WallMs kNow = 1772715787000;

CalendarTime Prague(WallMs time) {
  return OffsetLocalTime(time, 3600);
}

struct ToolTipCase {
  const char* Name;
  TrayStatusFacts Facts;
  size_t Limit;  // 0: none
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

TrayStatusFacts Facts(std::vector<std::string> silent, int64_t probes, int64_t lost) {
  return Facts(true, std::move(silent), probes, lost);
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

TrayStatusFacts Judged(TrayStatusFacts facts, RecoveryVerdict verdict) {
  facts.LastResetVerdict = verdict;
  return facts;
}

TrayStatusFacts Broken(TrayStatusFacts facts, std::string breakText) {
  facts.BreakText = std::move(breakText);
  return facts;
}

TrayStatusFacts Paused(TrayStatusFacts facts, WallMs until) {
  facts.PausedUntil = until;
  return facts;
}

// Degraded: 35 % lost, a median of 850 ms; medianShown: [Degraded] RttMs above 0.
TrayStatusFacts Degraded(TrayStatusFacts facts, bool medianShown, int32_t medianMs = 850) {
  facts.Degraded = DegradedState{true, kNow, 35, medianMs, {0, 1}};
  facts.DegradedMedianShown = medianShown;
  return facts;
}

class ToolTipTest : public testing::TestWithParam<ToolTipCase> {};

TEST_P(ToolTipTest, ComposesTheLines) {
  const ToolTipCase& c = GetParam();
  const std::string text = TrayToolTipText(c.Facts, &Prague, c.Limit);
  EXPECT_EQ(text, c.Expected);
  if (c.Limit != 0) {
    EXPECT_LE(Utf16Units(text), c.Limit) << text;
  }
}

// Names as long as the file allows them, and an outcome that names a device.
const std::vector<std::string> kLongNames = {"Brána do internetu v kanceláři",
                                             "Přístupový bod ve třídě 2.B", "DNS poskytovatele"};
const std::string kCannotConnect = "Unable to reset, cannot connect to 127.100.100.1";
const std::vector<std::string> kLinkHosts = {"gw", "dns", "quad9"};
const std::string kBeyond = "za zařízením, poslední odpovídající 100.64.0.1, krok 3";
const std::string kBeyondV6 =
    "za zařízením, poslední odpovídající 2001:db8:ffff:ffff:ffff:ffff:ffff:1, krok 8";

INSTANTIATE_TEST_SUITE_P(
    Table, ToolTipTest,
    testing::Values(
        ToolTipCase{"BeforeTheFirstResult", TrayStatusFacts{}, 0,
                    "Pingard\nZatím žádné výsledky\nZtráta za 10 min: zatím bez výsledků\n"
                    "Poslední restart: zatím žádný"},
        ToolTipCase{"AllAnswer", Facts({}, 1200, 0), 0,
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 0 %\n"
                    "Poslední restart: zatím žádný"},
        ToolTipCase{"AllAnswerAQuarterLost", Facts({}, 200, 50), 0,
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 25 %\n"
                    "Poslední restart: zatím žádný"},
        ToolTipCase{"OneLostAmongMany", Facts({}, 1200, 1), 0,
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: méně než 1 %\n"
                    "Poslední restart: zatím žádný"},
        // Names from a file written on a Czech Windows system (Windows-1250).
        ToolTipCase{"SilentNamesWindows1250",
                    Facts({"gw",
                           "P\xF8\xED"
                           "bram"},
                          600, 1),
                    0,
                    "Pingard\nNeodpovídá: gw, Příbram\nZtráta za 10 min: méně než 1 %\n"
                    "Poslední restart: zatím žádný"},
        ToolTipCase{"TwoSilentOneOfThemWindows1250",
                    WithReset(Facts({"gw", "P\xF8\xEDstupov\xFD bod"}, 1200, 300), std::nullopt,
                              kNow - 3600 * 1000, "Reset OK"),
                    0,
                    "Pingard\nNeodpovídá: gw, Přístupový bod\nZtráta za 10 min: 25 %\n"
                    "Poslední restart: 5.3.2026 13:03:07, Reset OK"},
        ToolTipCase{"ResetUnderWay", WithReset(Facts({}, 10, 0), kNow, std::nullopt, ""), 0,
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 0 %\n"
                    "Restart probíhá od 14:03:07"},
        ToolTipCase{"ResetUnderWayAfterAFailedOne",
                    WithReset(Facts({"gw", "dns", "quad9"}, 400, 400), kNow, kNow - 86400 * 1000,
                              "Unable to reset, invalid response in step #2"),
                    0,
                    "Pingard\nNeodpovídá: gw, dns, quad9\nZtráta za 10 min: 100 %\n"
                    "Restart probíhá od 14:03:07"},
        ToolTipCase{"LastResetFailed",
                    WithReset(Facts({"AP"}, 8, 3), std::nullopt, kNow,
                              "Unable to reset, cannot connect to 10.0.0.1"),
                    0,
                    "Pingard\nNeodpovídá: AP\nZtráta za 10 min: 38 %\n"
                    "Poslední restart: 5.3.2026 14:03:07, Unable to reset, cannot connect to "
                    "10.0.0.1"},
        ToolTipCase{"LastResetAndPause",
                    WithReset(Facts({}, 10, 0), std::nullopt, kNow, "Reset OK", kNow + 3600 * 1000),
                    0,
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 0 %\n"
                    "Poslední restart: 5.3.2026 14:03:07, Reset OK\n"
                    "Restarty pozastaveny do 15:03"},
        ToolTipCase{"RestartsPaused", Paused(Facts({"AP"}, 8, 0), kNow + 3600 * 1000), 0,
                    "Pingard\nNeodpovídá: AP\nZtráta za 10 min: 0 %\n"
                    "Poslední restart: zatím žádný\nRestarty pozastaveny do 15:03"},
        ToolTipCase{
            "RestartsPausedBeforeTenInTheMorning",
            Paused(WithReset(Facts({}, 8, 0), kNow, std::nullopt, ""), kNow - 5 * 3600 * 1000), 0,
            "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 0 %\n"
            "Restart probíhá od 14:03:07\nRestarty pozastaveny do 9:03"},
        // The Windows tooltip holds 127 units. What fits stays as it is.
        ToolTipCase{"FitsTheWindowsLimitAsItIs",
                    WithReset(Facts({"AP"}, 8, 3), std::nullopt, kNow,
                              "Unable to reset, cannot connect to 10.0.0.1"),
                    127,
                    "Pingard\nNeodpovídá: AP\nZtráta za 10 min: 38 %\n"
                    "Poslední restart: 5.3.2026 14:03:07, Unable to reset, cannot connect to "
                    "10.0.0.1"},
        // Long names give way to their number first.
        ToolTipCase{"LongNamesGiveWayToTheirNumber",
                    WithReset(Facts(kLongNames, 400, 300), std::nullopt, kNow, "Reset OK"), 127,
                    "Pingard\nNeodpovídá: 3 ze 4 adres\nZtráta za 10 min: 75 %\n"
                    "Poslední restart: 5.3.2026 14:03:07, Reset OK"},
        // Then the loss line goes, and the outcome stays whole.
        ToolTipCase{"ThenTheLossLineGoes",
                    WithReset(Facts(kLongNames, 400, 300), std::nullopt, kNow, kCannotConnect), 127,
                    "Pingard\nNeodpovídá: 3 ze 4 adres\nPoslední restart: 5.3.2026 14:03:07, " +
                        kCannotConnect},
        ToolTipCase{"ThenTheHeading",
                    WithReset(Facts(kLongNames, 400, 300), std::nullopt, kNow,
                              "Unable to reset, cannot connect to brana-kancelar.skola.example"),
                    127,
                    "Neodpovídá: 3 ze 4 adres\nPoslední restart: 5.3.2026 14:03:07, Unable to "
                    "reset, cannot connect to brana-kancelar.skola.example"},
        // Only an outcome longer than the whole tooltip is cut.
        ToolTipCase{"AnOutcomeLongerThanTheLimitIsCut",
                    WithReset(Facts({}, 10, 0), std::nullopt, kNow,
                              "Unable to reset, cannot connect to " + std::string(120, 'x')),
                    127,
                    "Všechny adresy odpovídají\nPoslední restart: 5.3.2026 14:03:07, Unable to "
                    "reset, cannot connect to " +
                        std::string(127 - 26 - 37 - 35 - 1, 'x') + "…"},
        // A "Reset OK" once judged says whether it helped.
        ToolTipCase{"AResetThatHelped",
                    Judged(WithReset(Facts({}, 10, 0), std::nullopt, kNow, "Reset OK"),
                           RecoveryVerdict::Helped),
                    0,
                    "Pingard\nVšechny adresy odpovídají\nZtráta za 10 min: 0 %\n"
                    "Poslední restart: 5.3.2026 14:03:07, Reset OK – pomohl"},
        // During the outage: where the trace found the break.
        ToolTipCase{
            "AResetThatDidNotHelpAndWhereTheBreakIs",
            Broken(Judged(WithReset(Facts(kLinkHosts, 400, 400), std::nullopt, kNow, "Reset OK"),
                          RecoveryVerdict::NotHelped),
                   kBeyond),
            0,
            "Pingard\nNeodpovídá: gw, dns, quad9\nPřerušení " + kBeyond +
                "\nZtráta za 10 min: 100 %\n"
                "Poslední restart: 5.3.2026 14:03:07, Reset OK – nepomohl"},
        // On Windows the hosts' line gives way to the break's, the outcome with
        // its verdict stays whole.
        ToolTipCase{
            "TheBreakLineOutlastsTheHostsLine",
            Broken(Judged(WithReset(Facts(kLinkHosts, 400, 400), std::nullopt, kNow, "Reset OK"),
                          RecoveryVerdict::NotHelped),
                   kBeyond),
            127,
            "Přerušení " + kBeyond + "\nPoslední restart: 5.3.2026 14:03:07, Reset OK – nepomohl"},
        ToolTipCase{
            "ABreakLineThatCannotFitGoesAndTheHostsLineComesBack",
            Broken(Judged(WithReset(Facts(kLinkHosts, 400, 400), std::nullopt, kNow, "Reset OK"),
                          RecoveryVerdict::NotHelped),
                   kBeyondV6),
            127,
            "Neodpovídá: 3 ze 4 adres\n"
            "Poslední restart: 5.3.2026 14:03:07, Reset OK – nepomohl"},
        // While the link is degraded, a line says so (with the median where
        // it is judged and known), below the hosts' line.
        ToolTipCase{"ADegradedLink", Degraded(Facts({}, 600, 210), false), 0,
                    "Pingard\nVšechny adresy odpovídají\nSpojení je zhoršené: ztráta 35 %\n"
                    "Ztráta za 10 min: 35 %\nPoslední restart: zatím žádný"},
        ToolTipCase{"ADegradedLinkWithItsMedian", Degraded(Facts({"AP"}, 600, 210), true), 0,
                    "Pingard\nNeodpovídá: AP\nSpojení je zhoršené: ztráta 35 %, medián odezvy "
                    "850 ms\nZtráta za 10 min: 35 %\nPoslední restart: zatím žádný"},
        ToolTipCase{"ADegradedLinkWithoutAnAnswerHasNoMedian",
                    Degraded(Facts({}, 600, 210), true, -1), 0,
                    "Pingard\nVšechny adresy odpovídají\nSpojení je zhoršené: ztráta 35 %\n"
                    "Ztráta za 10 min: 35 %\nPoslední restart: zatím žádný"},
        // On Windows the degraded line outlasts the loss line and the
        // heading, and gives way before the outcome.
        ToolTipCase{
            "TheDegradedLineOutlastsTheLossLine",
            Degraded(WithReset(Facts(kLongNames, 400, 300), std::nullopt, kNow, "Reset OK"), false),
            127,
            "Pingard\nNeodpovídá: 3 ze 4 adres\nSpojení je zhoršené: ztráta 35 %\n"
            "Poslední restart: 5.3.2026 14:03:07, Reset OK"},
        ToolTipCase{
            "ThenTheDegradedLineGoes",
            Degraded(WithReset(Facts(kLongNames, 400, 300), std::nullopt, kNow, kCannotConnect),
                     false),
            127,
            "Neodpovídá: 3 ze 4 adres\nPoslední restart: 5.3.2026 14:03:07, " + kCannotConnect},
        ToolTipCase{"ABreakLineBesideAResetUnderWay",
                    Broken(WithReset(Facts(kLinkHosts, 400, 400), kNow, std::nullopt, ""), kBeyond),
                    127,
                    "Pingard\nNeodpovídá: 3 ze 4 adres\nPřerušení " + kBeyond +
                        "\nRestart probíhá od 14:03:07"}),
    [](const testing::TestParamInfo<ToolTipCase>& param) { return param.param.Name; });

struct VerdictCase {
  ResetJudgement Judgement;
  const char* Expected;
};

// The verdict of a session, with the step when it is not the first; the
// time to the link's return in whole seconds, as the other durations.
TEST(VerdictTextTest, SaysWhetherTheRestartHelpedAndHowSoon) {
  const VerdictCase cases[] = {
      {{RecoveryVerdict::Helped, 1, 92'400}, "Restart pomohl, spojení je zpět po 1 min 32 s."},
      {{RecoveryVerdict::Helped, 2, 92'000},
       "Restart (krok 2) pomohl, spojení je zpět po 1 min 32 s."},
      {{RecoveryVerdict::Helped, 1, 400}, "Restart pomohl, spojení je zpět po 0 s."},
      {{RecoveryVerdict::Helped, 3, 180'000}, "Restart (krok 3) pomohl, spojení je zpět po 3 min."},
      {{RecoveryVerdict::NotHelped, 1, 0}, "Restart nepomohl."},
      {{RecoveryVerdict::NotHelped, 3, 0}, "Restart (krok 3) nepomohl."},
  };
  for (const VerdictCase& c : cases) EXPECT_EQ(VerdictText(c.Judgement), c.Expected);
}

// The degraded notification's summary and its end.
TEST(DegradedTextTest, SaysTheLossAndTheMedianWhereItIsJudged) {
  const DegradedState state{true, kNow, 35, 850, {0}};
  EXPECT_EQ(DegradedText(state, false), "Spojení je zhoršené: ztráta 35 %");
  EXPECT_EQ(DegradedText(state, true), "Spojení je zhoršené: ztráta 35 %, medián odezvy 850 ms");
  EXPECT_EQ(DegradedText(DegradedState{true, kNow, 100, -1, {0}}, true),
            "Spojení je zhoršené: ztráta 100 %");
  EXPECT_EQ(DegradedEndedText(303'400), "Zhoršení skončilo po 5 min 3 s.");
  EXPECT_EQ(DegradedEndedText(3'600'000), "Zhoršení skončilo po 1 h.");
}

struct HostCheckCase {
  HostCheck Check;
  int32_t Port;
  const char* Query;
  const char* Url;
  HostCheckShown Expected;
};

// The window's name label: the check in its tooltip, and a suffix after
// the name of a host that is not pinged; the fields of other checks are
// not named.
TEST(HostCheckShownTest, NamesTheCheckAndWhatItAsks) {
  const HostCheckCase cases[] = {
      {HostCheck::Icmp, 80, "x.example", "http://127.0.0.1/", {"", "Kontrola: ping (ICMP)"}},
      {HostCheck::Tcp, 0, "", "", {" (TCP)", "Kontrola: TCP, port 443"}},
      {HostCheck::Tcp, 8080, "x.example", "", {" (TCP)", "Kontrola: TCP, port 8080"}},
      {HostCheck::Dns, 53, "lab.example", "", {" (DNS)", "Kontrola: DNS, dotaz lab.example"}},
      {HostCheck::Dns, 0, "", "", {" (DNS)", "Kontrola: DNS, dotaz ."}},
      {HostCheck::Dns, 0, ".", "", {" (DNS)", "Kontrola: DNS, dotaz ."}},
      // A name from a file written on a Czech Windows system (Windows-1250).
      {HostCheck::Dns, 0, "\x9Akola.example", "", {" (DNS)", "Kontrola: DNS, dotaz škola.example"}},
      {HostCheck::Http,
       443,
       "",
       "https://127.0.0.1:8443/health",
       {" (HTTP)", "Kontrola: HTTP, https://127.0.0.1:8443/health"}},
      {HostCheck::Http, 0, "", "", {" (HTTP)", "Kontrola: HTTP"}},
      // A password in the URL is not shown.
      {HostCheck::Http,
       0,
       "",
       "http://admin:secret@127.0.0.4:8080/status?u=a@b",
       {" (HTTP)", "Kontrola: HTTP, http://127.0.0.4:8080/status?u=a@b"}},
      {HostCheck::Http,
       0,
       "",
       "https://u@127.0.0.4",
       {" (HTTP)", "Kontrola: HTTP, https://127.0.0.4"}},
  };
  for (const HostCheckCase& c : cases) {
    HostSettings host;
    host.Check = c.Check;
    host.Port = c.Port;
    host.Query = c.Query;
    host.Url = c.Url;
    const HostCheckShown shown = HostCheckShownFor(c.Check, host);
    EXPECT_EQ(shown.NameSuffix, c.Expected.NameSuffix) << c.Expected.ToolTip;
    EXPECT_EQ(shown.ToolTip, c.Expected.ToolTip);
  }
}

TEST(ResetNowStepCaptionTest, NamesTheStepAfterTheRestartNowCaption) {
  EXPECT_EQ(ResetNowStepCaption(2), "Restartovat zařízení teď (krok 2)");
  EXPECT_EQ(ResetNowStepCaption(3), "Restartovat zařízení teď (krok 3)");
}

TEST(ToolTipUnitsTest, CountsWhatAWindowsTooltipCounts) {
  EXPECT_EQ(Utf16Units(""), 0u);
  EXPECT_EQ(Utf16Units("Pingard"), 7u);
  EXPECT_EQ(Utf16Units("Příbram"), 7u);           // two-byte letters are one unit each
  EXPECT_EQ(Utf16Units("…"), 1u);                 // three bytes, one unit
  EXPECT_EQ(Utf16Units("\xF0\x9F\x93\xB6"), 2u);  // beyond the BMP: a surrogate pair
}

}  // namespace
}  // namespace pingard
