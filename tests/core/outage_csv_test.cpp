#include "core/outage_csv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

namespace pingard {
namespace {

// Sets TZ for the test's life, and restores what was there.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

struct TimeCase {
  const char* Zone;
  WallMs Time;
  const char* Text;
  const char* Spreadsheet;  // the same moment without its offset
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.Zone << " " << c.Text;
}

class LocalTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LocalTimes, IsoWithOffsetOrPlainToTheSecond) {
  const ScopedZone zone(GetParam().Zone);
  EXPECT_EQ(LocalIsoTime(GetParam().Time), GetParam().Text);
  EXPECT_EQ(LocalSpreadsheetTime(GetParam().Time), GetParam().Spreadsheet);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalTimes,
    ::testing::Values(
        // 2026-12-16 03:26:28.999 UTC: winter time, the milliseconds dropped.
        TimeCase{"Europe/Prague", 1'797'391'588'999, "2026-12-16T04:26:28+01:00",
                 "2026-12-16 04:26:28"},
        // 2026-07-01 10:00:00 UTC: summer time.
        TimeCase{"Europe/Prague", 1'782'900'000'000, "2026-07-01T12:00:00+02:00",
                 "2026-07-01 12:00:00"},
        // 2026-03-29 00:59:59 and 01:00:00 UTC: the clocks go from 02:00 to 03:00.
        TimeCase{"Europe/Prague", 1'774'745'999'000, "2026-03-29T01:59:59+01:00",
                 "2026-03-29 01:59:59"},
        TimeCase{"Europe/Prague", 1'774'746'000'000, "2026-03-29T03:00:00+02:00",
                 "2026-03-29 03:00:00"},
        TimeCase{"UTC", 0, "1970-01-01T00:00:00+00:00", "1970-01-01 00:00:00"},
        // Before 1970: the second that holds the moment.
        TimeCase{"UTC", -1, "1969-12-31T23:59:59+00:00", "1969-12-31 23:59:59"},
        // Half-hour zones west of Greenwich.
        TimeCase{"America/St_Johns", 1'797'391'588'000, "2026-12-15T23:56:28-03:30",
                 "2026-12-15 23:56:28"}));

OutageRecord Outage(WallMs start, std::optional<WallMs> end, bool link,
                    std::vector<std::string> hosts, int32_t resets, std::string lastReset) {
  OutageRecord outage;
  outage.Start = start;
  outage.End = end;
  outage.Link = link;
  outage.Hosts = std::move(hosts);
  outage.Resets = resets;
  outage.LastReset = std::move(lastReset);
  return outage;
}

OutageRecord Degraded(OutageRecord outage) {
  outage.Degraded = true;
  return outage;
}

struct LineCase {
  const char* Name;
  char Separator;
  OutageRecord Outage;
  const char* Line;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.Name;
}

class CsvLines : public ::testing::TestWithParam<LineCase> {};

constexpr WallMs kStart = 1'797'391'588'000;  // 2026-12-16T04:26:28+01:00
constexpr WallMs kNow = kStart + 100'000;

TEST_P(CsvLines, QuotedWhereNeeded) {
  const ScopedZone zone("Europe/Prague");
  OutageCsvForm form = ConsoleOutageCsv();
  form.Separator = GetParam().Separator;
  EXPECT_EQ(OutageCsvLine(GetParam().Outage, form, kNow), GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvLines,
    ::testing::Values(
        LineCase{"PlainLink", ',',
                 Outage(kStart, kStart + 65'000, true, {"gw", "isp"}, 1, "Reset OK"),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:27:33+01:00,65,link,gw|isp,1,Reset OK,"},
        LineCase{"DegradedStretch", ',',
                 Degraded(Outage(kStart, kStart + 303'000, false, {"gw", "isp"}, 1, "Reset OK")),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:31:31+01:00,303,degraded,gw|isp,1,"
                 "Reset OK,"},
        // The seconds as written: 28.999 to 30.000 is written as 28 to 30.
        LineCase{"DurationOfTheWrittenTimes", ',',
                 Outage(kStart + 999, kStart + 2'000, false, {"a"}, 0, ""),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:26:30+01:00,2,host,a,0,,"},
        LineCase{"OpenRunsUpToNow", ',', Outage(kStart, std::nullopt, false, {"a"}, 0, ""),
                 "2026-12-16T04:26:28+01:00,,100,host,a,0,,"},
        LineCase{"SeparatorInAField", ',',
                 Outage(kStart, kStart, false, {"a,b"}, 2, "Unable to reset, step 2"),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,host,\"a,b\",2,"
                 "\"Unable to reset, step 2\","},
        LineCase{
            "QuotesDoubled", ',', Outage(kStart, kStart, false, {"say \"hi\""}, 0, ""),
            "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,host,\"say \"\"hi\"\"\",0,,"},
        LineCase{"LineBreaksQuoted", ',', Outage(kStart, kStart, false, {"a\nb", "c\rd"}, 0, ""),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,host,\"a\nb|c\rd\",0,,"},
        // With ';' a comma needs no quotes, a semicolon does.
        LineCase{"SemicolonSeparator", ';',
                 Outage(kStart, kStart + 1'000, true, {"a,b", "c;d"}, 0, "x"),
                 "2026-12-16T04:26:28+01:00;2026-12-16T04:26:29+01:00;1;link;\"a,b|c;d\";0;x;"},
        LineCase{"Utf8PassesThrough", ',', Outage(kStart, kStart, false, {"Brána č. 1"}, 0, ""),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,host,Brána č. 1,0,,"},
        // A text a spreadsheet would take for a formula gets an apostrophe in
        // front, each name on its own and the last reset's text; the numbers
        // and times never do.
        LineCase{"FormulasNeutralised", ',',
                 Outage(kStart, kStart, true, {"=1+1", "+x", "-y", "@SUM(A1)", "ok"}, 0,
                        "=HYPERLINK(\"x\")"),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,link,"
                 "'=1+1|'+x|'-y|'@SUM(A1)|ok,0,\"'=HYPERLINK(\"\"x\"\")\","},
        LineCase{"TabAndCarriageReturnFirstNeutralised", ';',
                 Outage(kStart, kStart, false, {"\tx", "\r=y"}, 0, "-"),
                 "2026-12-16T04:26:28+01:00;2026-12-16T04:26:28+01:00;0;host;\"'\tx|'\r=y\";0;'-;"},
        LineCase{
            "FormulaCharactersInsideStayAsTheyAre", ',',
            Outage(kStart, kStart, false, {"a=b", "c-d@e"}, 0, "Reset OK"),
            "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,host,a=b|c-d@e,0,Reset OK,"},
        // A name's own '|' and '\\' are escaped: the separator stays unambiguous.
        LineCase{
            "BarAndBackslashInANameEscaped", ',',
            Outage(kStart, kStart, false, {"a|b", "c\\d", "e"}, 0, "x|y"),
            "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,host,a\\|b|c\\\\d|e,0,x|y,"},
        // Bytes that are not UTF-8 are Windows-1250, decoded as the window shows them.
        LineCase{"Windows1250Decoded", ',',
                 Outage(kStart, kStart, false, {"Br\xe1na \xe8. 1", "\x8a\x9e"}, 1,
                        "Unable to reset \xe8"),
                 "2026-12-16T04:26:28+01:00,2026-12-16T04:26:28+01:00,0,host,Brána č. 1|Šž,1,"
                 "Unable to reset č,"},
        // Before 1970 the start is written as it is: never an apostrophe.
        LineCase{"EarlyTimesStayNumbers", ',', Outage(-2'000, -1'000, false, {"a"}, 0, ""),
                 "1970-01-01T00:59:58+01:00,1970-01-01T00:59:59+01:00,1,host,a,0,,"}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return param.param.Name; });

TEST(OutageCsv, HeaderThenOneLinePerOutage) {
  const ScopedZone zone("Europe/Prague");
  EXPECT_EQ(OutageCsvHeader(ConsoleOutageCsv()),
            "start,end,duration_s,scope,hosts,resets,last_reset,last_verdict");
  EXPECT_EQ(OutageCsv({}, ConsoleOutageCsv(), kNow),
            "start,end,duration_s,scope,hosts,resets,last_reset,last_verdict\n");
  EXPECT_EQ(OutageCsv({Outage(kStart, std::nullopt, true, {"a"}, 0, ""),
                       Outage(kStart - 5'000, kStart, false, {"b"}, 1, "Reset OK")},
                      ConsoleOutageCsv(), kNow),
            "start,end,duration_s,scope,hosts,resets,last_reset,last_verdict\n"
            "2026-12-16T04:26:28+01:00,,100,link,a,0,,\n"
            "2026-12-16T04:26:23+01:00,2026-12-16T04:26:28+01:00,5,host,b,1,Reset OK,\n");
}

// Every part of a form is its own: headings (quoted by the separator's
// rule), scope words, moments, separator, line end and byte order mark.
TEST(OutageCsv, AFormOfItsOwn) {
  const ScopedZone zone("Europe/Prague");
  OutageRecord judged = Outage(kStart, kStart + 1'000, true, {"x"}, 1, "Reset OK");
  judged.LastVerdict = RecoveryVerdict::NotHelped;
  const OutageCsvForm form{';',
                           {"a", "b;c", "d", "e", "f", "g", "h\"i"},
                           "L",
                           "H",
                           "D",
                           &LocalSpreadsheetTime,
                           "\r\n",
                           true,
                           {{OutageCsvExtra::Field::LastVerdict, "j;k"}},
                           "Y",
                           "N"};
  EXPECT_EQ(OutageCsv({judged, Outage(kStart, std::nullopt, false, {"y"}, 0, ""),
                       Degraded(Outage(kStart, kStart + 2'000, false, {"z"}, 0, ""))},
                      form, kNow),
            "\xEF\xBB\xBF"
            "a;\"b;c\";d;e;f;g;\"h\"\"i\";\"j;k\"\r\n"
            "2026-12-16 04:26:28;2026-12-16 04:26:29;1;L;x;1;Reset OK;N\r\n"
            "2026-12-16 04:26:28;;100;H;y;0;;\r\n"
            "2026-12-16 04:26:28;2026-12-16 04:26:30;2;D;z;0;;\r\n");
}

// The columns after the seven: the last reset's step and verdict in the
// form's words, and the break's text, quoted and neutralised like the rest.
TEST(OutageCsv, RecoveryColumns) {
  const ScopedZone zone("Europe/Prague");
  const OutageCsvForm spreadsheet{';',
                                  {"a", "b", "c", "d", "e", "f", "g"},
                                  "L",
                                  "H",
                                  "D",
                                  &LocalSpreadsheetTime,
                                  "\n",
                                  false,
                                  {{OutageCsvExtra::Field::LastStep, "Krok"},
                                   {OutageCsvExtra::Field::LastVerdict, "Pomohl"},
                                   {OutageCsvExtra::Field::BreakText, "Místo přerušení"}},
                                  "ano",
                                  "ne"};
  EXPECT_EQ(OutageCsvHeader(spreadsheet), "a;b;c;d;e;f;g;Krok;Pomohl;Místo přerušení");
  const auto outage = [](int32_t step, std::optional<RecoveryVerdict> verdict,
                         std::string breakText) {
    OutageRecord record =
        Outage(kStart, kStart, true, {"x"}, step > 0 ? 1 : 0, step > 0 ? "Reset OK" : "");
    record.LastStep = step;
    record.LastVerdict = verdict;
    record.BreakText = std::move(breakText);
    return record;
  };
  const struct {
    const char* Name;
    OutageRecord Outage;
    const char* Console;      // after the seven common fields
    const char* Spreadsheet;  // likewise
  } cases[] = {
      {"NoResetNoBreak", outage(0, std::nullopt, ""), "", ";;"},
      {"HelpedAtStepTwo",
       outage(2, RecoveryVerdict::Helped, "za zařízením, poslední odpovídající 100.64.0.1, krok 3"),
       "helped", "2;ano;za zařízením, poslední odpovídající 100.64.0.1, krok 3"},
      {"NotHelped", outage(1, RecoveryVerdict::NotHelped, ""), "not_helped", "1;ne;"},
      {"NotJudgedYet", outage(3, std::nullopt, "nezjištěno, žádná odpověď"), "",
       "3;;nezjištěno, žádná odpověď"},
      {"BreakTextQuotedAndNeutralised", outage(1, std::nullopt, "=x;y"), "", "1;;\"'=x;y\""},
  };
  for (const auto& c : cases) {
    const std::string common = c.Outage.LastStep > 0
                                   ? "2026-12-16 04:26:28;2026-12-16 04:26:28;0;L;x;1;Reset OK;"
                                   : "2026-12-16 04:26:28;2026-12-16 04:26:28;0;L;x;0;;";
    EXPECT_EQ(OutageCsvLine(c.Outage, spreadsheet, kNow), common + c.Spreadsheet) << c.Name;
    const std::string line = OutageCsvLine(c.Outage, ConsoleOutageCsv(), kNow);
    EXPECT_EQ(line.substr(line.rfind(',') + 1), c.Console) << c.Name << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 7) << c.Name << ": " << line;
  }
}

}  // namespace
}  // namespace pingard
