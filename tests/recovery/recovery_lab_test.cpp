// The recovery loop end to end: the real pingard-headless in this namespace
// watches three hosts of the routed lab's internet (tests/recovery/routed_lab.h)
// and restarts the lab's access point; the cuts are real, and so are the
// traces, the telnet sessions and the restart command.
//
// Nothing here asserts on elapsed time. A run waits for what the program
// writes (watchdog.log, its output) with generous limits; what the waits
// tell apart is read from the program's own records: the order of the
// watchdog.log lines, the times those lines name, history.db.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/history/history_test_support.h"
#include "tests/lab/lab.h"
#include "tests/recovery/lab_watchdog.h"
#include "tests/recovery/routed_lab.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using recoverytest::CountOf;
using recoverytest::LabIni;
using recoverytest::LogLine;
using recoverytest::RoutedLab;
using recoverytest::Shown;
using recoverytest::Texts;
using recoverytest::Watchdog;
using recoverytest::WatchdogLog;

#define REQUIRE_ROUTED_LAB()                                                             \
  if (const std::string missing = recoverytest::MissingForRoutedLab(); !missing.empty()) \
  GTEST_SKIP() << missing

// The limits of the waits, which bound a run that goes wrong; one that goes
// as it should takes a fraction of them.
constexpr int kPatientMs = test::kPatientWaitMs;
constexpr int kLongRunMs = 2 * test::kPatientWaitMs;

std::string Query(const testlab::TempDirectory& dir, const std::string& sql) {
  return history::test::QueryText(dir.Path(), sql);
}

std::optional<int64_t> QueryInt(const testlab::TempDirectory& dir, const std::string& sql) {
  return history::test::QueryInt(dir.Path(), sql);
}

// ---- the lab itself ----------------------------------------------------------------

// What ping says to one probe with the given TTL ("" when nothing came):
// "From 198.18.1.2 ... Time to live exceeded" or "64 bytes from ...".
std::string Hop(const std::string& host, int ttl) {
  const std::string output =
      testlab::RunCommand({"ping", "-n", "-c", "1", "-W", "10", "-t", std::to_string(ttl), host})
          .Output;
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);  // PING ...
  std::getline(lines, line);
  return line;
}

bool ExceededAt(const std::string& host, int ttl, const std::string& router) {
  const std::string said = Hop(host, ttl);
  return said.rfind("From " + router + " ", 0) == 0 &&
         said.find("Time to live exceeded") != std::string::npos;
}

bool Answers(const std::string& host) {
  return Hop(host, 64).rfind("64 bytes from " + host + ":", 0) == 0;
}

// The path a trace sees, and the scripts that mend each cut: what the
// program's cases below rest on.
TEST(RecoveryLab, PathHasTheAccessPointAndTheProviderAsHopsAndTheCutsMend) {
  REQUIRE_ROUTED_LAB();
  RoutedLab lab;
  const std::string host = lab.InternetHosts()[0];
  EXPECT_TRUE(ExceededAt(host, 1, lab.AccessPoint())) << Hop(host, 1);
  EXPECT_TRUE(ExceededAt(host, 2, lab.Provider())) << Hop(host, 2);
  for (const std::string& each : lab.InternetHosts()) EXPECT_TRUE(Answers(each)) << each;

  lab.CutAccessPointUplink();
  EXPECT_TRUE(ExceededAt(host, 1, lab.AccessPoint())) << "the device still answers for itself";
  EXPECT_TRUE(Answers(lab.AccessPoint()));
  ASSERT_EQ(testlab::RunCommand({lab.RestoreAccessPointUplinkScript()}).ExitCode, 0);
  EXPECT_TRUE(test::WaitUntil([&] { return Answers(host); }, kPatientMs));

  lab.CutProviderUplink();
  EXPECT_TRUE(ExceededAt(host, 2, lab.Provider())) << "the provider still answers for itself";
  lab.RestoreProviderUplink();
  EXPECT_TRUE(test::WaitUntil([&] { return Answers(host); }, kPatientMs));
}

// ---- did the restart help ----------------------------------------------------------

// The access point's uplink is cut; its reboot brings it back. One session,
// it helps: watchdog.log says only "Reset OK" (a one-step ladder keeps the
// file as it always was), the history keeps the verdict, the time to the
// link's return and where the trace found the break (at the device: it
// answered, nothing beyond it did).
TEST(RecoveryLab, RestartThatBringsTheLinkBackHelped) {
  REQUIRE_ROUTED_LAB();
  RoutedLab lab;
  lab.SetPowerCycleRestoresUplink(true);
  testlab::TempDirectory dir;
  // The hold-off keeps a second session away however long the reboot takes
  // to show; the test waits for the link, not for the hold-off.
  Watchdog watchdog(dir, LabIni(lab, {"[ResetGuard]", "HoldOffSeconds=60", "VerifySeconds=60"}));
  ASSERT_TRUE(watchdog.WaitForInternet()) << "the lab internet does not answer";

  lab.CutAccessPointUplink();
  ASSERT_TRUE(lab.Device().WaitPowerCycled(kPatientMs))
      << "no restart: " << Shown(WatchdogLog(dir));
  // The link is back: the rows show it, and the verdict has been reached.
  ASSERT_TRUE(watchdog.WaitForInternet()) << "the reboot did not bring the link back";
  ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
  EXPECT_EQ(watchdog.Errors(), "");

  EXPECT_EQ(Texts(WatchdogLog(dir)), std::vector<std::string>{"Reset OK"});
  EXPECT_EQ(lab.Device().FinishedConnections(), 1);
  EXPECT_EQ(QueryInt(dir, "SELECT count(*) FROM reset"), 1);
  EXPECT_EQ(Query(dir, "SELECT outcome || ' ' || step || ' ' || verdict FROM reset"),
            "ok 1 helped");
  const auto recoveryMs = QueryInt(dir, "SELECT recovery_ms FROM reset");
  ASSERT_TRUE(recoveryMs.has_value());
  EXPECT_GE(*recoveryMs, 0);
  EXPECT_LE(*recoveryMs, 60'000) << "helped, so within VerifySeconds";
  EXPECT_EQ(Query(dir, "SELECT break_text FROM outage WHERE break_text IS NOT NULL"),
            "u zařízení, poslední odpovídající " + lab.AccessPoint() + ", krok 1");
  // The same on standard output.
  EXPECT_EQ(watchdog.Lines("break\t"),
            std::vector<std::string>{"break\tat_device\t" + lab.AccessPoint() + "\t1"});
  const std::vector<std::string> verdicts = watchdog.Lines("verdict\t");
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(std::regex_match(verdicts[0], std::regex(R"(verdict\t1\thelped\t\d+\.\d{3})")))
      << verdicts[0];
}

// ---- a break beyond the device -------------------------------------------------------

// The provider's uplink is cut: the access point and the provider router
// answer, nothing beyond them. Every trace finds the provider beyond the
// device; the restarts do not help, and each one that did not help doubles
// the wait before the next (HoldOffSeconds=1 stands for the default minute,
// so the cap of 4 s is 4 minutes).
TEST(RecoveryLab, RestartsForABreakBeyondTheDeviceBackOff) {
  REQUIRE_ROUTED_LAB();
  RoutedLab lab;
  testlab::TempDirectory dir;
  // VerifySeconds far beyond every wait: each restart is judged when the
  // next one starts, so the count of restarts that did not help is exact at
  // every wait.
  Watchdog watchdog(dir, LabIni(lab, {"[ResetGuard]", "HoldOffSeconds=1", "VerifySeconds=600",
                                      "BackoffMaxSeconds=4"}));
  ASSERT_TRUE(watchdog.WaitForInternet()) << "the lab internet does not answer";

  lab.CutProviderUplink();
  ASSERT_TRUE(watchdog.WaitForLog([](const auto& log) { return CountOf(log, "Reset OK") >= 5; },
                                  kLongRunMs))
      << "fewer than 5 restarts: " << Shown(WatchdogLog(dir));
  ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
  EXPECT_EQ(watchdog.Errors(), "");

  // The plain hold-off after the first restart, then 2 s, 4 s and 4 s (the
  // cap): each added wait said once, before the restart it held back.
  const std::vector<LogLine> log = WatchdogLog(dir);
  ASSERT_GE(log.size(), 8u) << Shown(log);
  const std::regex postponed(
      R"(Reset postponed until (\d\d):(\d\d):(\d\d), the last (restart did not help|(\d) restarts did not help))");
  const std::vector<std::string> afterOk = {"", "", "restart did not help",
                                            "2 restarts did not help", "3 restarts did not help"};
  const int64_t waits[] = {0, 0, 2, 4, 4};
  // Time of day in seconds: "until" names no date.
  const int64_t day = 24 * 3600;
  const auto later = [day](int64_t from, int64_t to) { return ((to - from) % day + day) % day; };
  int64_t until = 0;
  size_t at = 0;
  for (int restart = 0; restart < 5; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart + 1));
    if (restart >= 2) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(log[at].Text, m, postponed)) << Shown(log);
      EXPECT_EQ(m[4], afterOk[restart]) << Shown(log);
      // The times the program wrote: "until" lies the wait after the end of
      // the restart before (the stamps have whole seconds), and the next
      // restart came after it. Only lower bounds: a loaded machine makes
      // every step later, never earlier.
      until = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
      const int64_t afterEnd = later(log[at - 1].Seconds % day, until);
      EXPECT_GE(afterEnd, waits[restart] - 1) << Shown(log);
      EXPECT_LT(afterEnd, day / 2) << Shown(log);
      EXPECT_LT(later(until, log[at + 1].Seconds % day), day / 2)
          << "the restart came before its wait ended\n"
          << Shown(log);
      ++at;
    }
    ASSERT_EQ(log[at].Text, "Reset OK") << Shown(log);
    ++at;
  }
  // Counted over ten minutes at that scale (a minute per HoldOffSeconds):
  // the waits put the fifth restart 1 + 2 + 4 + 4 s after the first, so at
  // most four fall into the ten minutes, where the old pace had ten.
  EXPECT_GE(later(log[0].Seconds % day, until), 10) << Shown(log);

  // Each restart reached the device and was judged when the next began (a
  // sixth may have begun before the exit command came); the trace found the
  // provider router beyond the device.
  EXPECT_GE(lab.Device().FinishedConnections(), 5);
  EXPECT_EQ(Query(dir,
                  "SELECT group_concat(outcome || ' ' || verdict, ', ') FROM "
                  "(SELECT * FROM reset ORDER BY id LIMIT 4)"),
            "ok not_helped, ok not_helped, ok not_helped, ok not_helped");
  EXPECT_EQ(Query(dir, "SELECT break_text FROM outage WHERE break_text IS NOT NULL"),
            "za zařízením, poslední odpovídající " + lab.Provider() + ", krok 2");
  // The same on standard output: a break line before each restart, a
  // verdict line for each restart judged.
  const std::vector<std::string> breaks = watchdog.Lines("break\t");
  EXPECT_GE(breaks.size(), 5u);
  for (const std::string& line : breaks) {
    EXPECT_EQ(line, "break\tbeyond_device\t" + lab.Provider() + "\t2");
  }
  const std::vector<std::string> verdicts = watchdog.Lines("verdict\t");
  EXPECT_GE(verdicts.size(), 4u);
  for (const std::string& line : verdicts) EXPECT_EQ(line, "verdict\t1\tnot_helped\t");
}

// The same break with SkipWhenBeyond=1: no restart at all. The skip is said
// once per link outage, however often the rule fires and traces again.
TEST(RecoveryLab, NoRestartWhileTheBreakLiesBeyondTheDeviceWhenAskedSo) {
  REQUIRE_ROUTED_LAB();
  RoutedLab lab;
  testlab::TempDirectory dir;
  Watchdog watchdog(dir, LabIni(lab, {"[ResetGuard]", "HoldOffSeconds=1", "VerifySeconds=60",
                                      "SkipWhenBeyond=1"}));
  ASSERT_TRUE(watchdog.WaitForInternet()) << "the lab internet does not answer";
  const std::string skipped = "Reset skipped, the break is beyond " + lab.Provider();

  const std::string beyond = "break\tbeyond_device\t" + lab.Provider() + "\t2";
  for (size_t outage = 1; outage <= 2; ++outage) {
    SCOPED_TRACE("link outage " + std::to_string(outage));
    const size_t before = watchdog.Lines("break\t").size();
    lab.CutProviderUplink();
    // The first trace is skipped with the line; the next one (the rule
    // fired again) without a word.
    ASSERT_TRUE(watchdog.WaitFor(
        [&] {
          return CountOf(WatchdogLog(dir), skipped) == outage &&
                 watchdog.Lines("break\t").size() >= before + 2;
        },
        kPatientMs))
        << Shown(WatchdogLog(dir));
    const std::vector<std::string> breaks = watchdog.Lines("break\t");
    for (size_t i = before; i < breaks.size(); ++i) EXPECT_EQ(breaks[i], beyond);
    EXPECT_EQ(Texts(WatchdogLog(dir)), std::vector<std::string>(outage, skipped));
    lab.RestoreProviderUplink();
    ASSERT_TRUE(watchdog.WaitForInternet()) << "the link did not come back";
  }
  ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
  EXPECT_EQ(watchdog.Errors(), "");
  // Nothing more once the link was back: a trace under way when it came
  // back reaches its target, which is no break beyond the device.
  EXPECT_EQ(Texts(WatchdogLog(dir)), std::vector<std::string>(2, skipped));
  EXPECT_EQ(lab.Device().FinishedConnections(), 0);
  EXPECT_EQ(watchdog.Lines("status\tTrying to reset"), std::vector<std::string>{});
  EXPECT_EQ(watchdog.Lines("verdict\t"), std::vector<std::string>{});
  EXPECT_EQ(QueryInt(dir, "SELECT count(*) FROM reset"), 0);
}

// ---- escalation ------------------------------------------------------------------------

// Step 1 is the access point's telnet console, whose reboot leaves the cut
// uplink cut; step 2 a command that mends it. With the hold-off shorter than
// the verification (as the defaults have it), step 2 is the next restart:
// step 1 is judged when it starts. After step 2 the wait is twice the
// hold-off (step 1 did not help): time enough for the mended link to show
// before the rule could start a third.
TEST(RecoveryLab, StepTwoRunsAfterStepOneDidNotHelpAndBringsTheLinkBack) {
  REQUIRE_ROUTED_LAB();
  RoutedLab lab;
  testlab::TempDirectory dir;
  Watchdog watchdog(
      dir, LabIni(lab, {"[ResetGuard]", "HoldOffSeconds=2", "VerifySeconds=60", "[ResetStep2]",
                        "Method=command", "Command=" + lab.RestoreAccessPointUplinkScript()}));
  ASSERT_TRUE(watchdog.WaitForInternet()) << "the lab internet does not answer";

  lab.CutAccessPointUplink();
  // Until step 2 is judged (or a third restart shows that it was not).
  ASSERT_TRUE(watchdog.WaitForLog(
      [](const auto& log) {
        return CountOf(log, "Reset step 2 helped") + CountOf(log, "Reset step 2 did not help") >
                   0 ||
               CountOf(log, "Reset OK") > 2;
      },
      kPatientMs))
      << Shown(WatchdogLog(dir));
  ASSERT_TRUE(watchdog.WaitForInternet()) << "the link did not come back";
  ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
  EXPECT_EQ(watchdog.Errors(), "");

  // Between step 2's end and the first answer of the mended link, the rule
  // may fire once more and meet the wait that step 1's failure added ("Reset
  // postponed until ..."); whether it does is a matter of which probe comes
  // first, so that line is left out here.
  std::vector<std::string> texts;
  for (const std::string& text : Texts(WatchdogLog(dir))) {
    if (text.rfind("Reset postponed until ", 0) != 0) texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Reset step 1 started", "Reset OK",
                                             "Reset step 1 did not help", "Reset step 2 started",
                                             "Reset OK", "Reset step 2 helped"}))
      << Shown(WatchdogLog(dir));
  EXPECT_TRUE(lab.Device().PowerCycled()) << "step 1 rebooted the device";
  EXPECT_EQ(lab.Device().FinishedConnections(), 1);
  EXPECT_EQ(Query(dir,
                  "SELECT group_concat(step || ' ' || outcome || ' ' || verdict, ', ') "
                  "FROM (SELECT * FROM reset ORDER BY id)"),
            "1 ok not_helped, 2 ok helped");
  const std::vector<std::string> verdicts = watchdog.Lines("verdict\t");
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0], "verdict\t1\tnot_helped\t");
  EXPECT_TRUE(std::regex_match(verdicts[1], std::regex(R"(verdict\t2\thelped\t\d+\.\d{3})")))
      << verdicts[1];
}

}  // namespace
}  // namespace pingard
