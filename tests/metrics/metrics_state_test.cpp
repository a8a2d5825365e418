// What a scrape shows for a sequence of monitor events, how names become
// label values, and whether Prometheus' own checker accepts the text.
#include "metrics/metrics_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/legacy_text.h"
#include "tests/core/test_support.h"

namespace pingard {
namespace {

// Rows 3 and 4 have no address: they are not watched and have no series.
HostIdentities TwoHosts() {
  // Both rows show up in the text whatever their address family or reset flag: neither the flag
  // nor the row number becomes a label, so the expected lines tell them apart by host, name and
  // check alone.
  return {HostIdentity{"127.0.0.1", "gw", true}, HostIdentity{"::1", "AP", false}, HostIdentity{},
          HostIdentity{}};
}

// Keeps only the sample lines, in the order rendered, dropping blank lines and those starting with
// '#'. The event table can thus ignore HELP and TYPE text, which WholeExposition pins word for
// word.
std::vector<std::string> Samples(const std::string& text) {
  std::vector<std::string> samples;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') samples.push_back(line);
  }
  return samples;
}

// The sample lines of the counters and the failure run of gw (named gwName)
// and AP, in the order of the text: {probes, failures, consecutive failures}.
struct Counts {
  // The zero defaults matter: {} stands for a host that has an address but no counted probe, and
  // such a host still has all three lines, each with value 0.
  int Probes = 0, Failures = 0, Consecutive = 0;
};
// Builds the lines family by family, gw before AP within each, because the comparison is
// order-sensitive. A gw of {3, 2, 2} gives probes 3, failures 2 and consecutive 2. The name and
// check arguments serve the cases that change a host's labels.
std::vector<std::string> CounterLines(Counts gw, Counts ap, const std::string& gwName = "gw",
                                      const std::string& gwCheck = "icmp",
                                      const std::string& apCheck = "icmp") {
  const std::string gwLabels =
      "{host=\"127.0.0.1\",name=\"" + gwName + "\",check=\"" + gwCheck + "\"} ";
  const std::string apLabels = "{host=\"::1\",name=\"AP\",check=\"" + apCheck + "\"} ";
  std::vector<std::string> lines;
  // Each pair joins a family name to the Counts member it reports. Class template deduction turns
  // every literal into const char*, so names of different lengths still give one pair type and fit
  // in the same list.
  for (const auto& [family, member] :
       {std::pair{"pingard_probes_total", &Counts::Probes},
        std::pair{"pingard_probe_failures_total", &Counts::Failures},
        std::pair{"pingard_consecutive_failures", &Counts::Consecutive}}) {
    lines.push_back(family + gwLabels + std::to_string(gw.*member));
    lines.push_back(family + apLabels + std::to_string(ap.*member));
  }
  return lines;
}

// These three outcomes are expected even at zero. Series that exist only once something was
// counted, such as method_failed, cancelled and the verdicts, are passed in more and must follow
// in the order of the text.
std::vector<std::string> ResetLines(int ok, int connectFailed, int stepFailed,
                                    std::vector<std::string> more = {}) {
  std::vector<std::string> lines = {
      "pingard_resets_total{outcome=\"ok\"} " + std::to_string(ok),
      "pingard_resets_total{outcome=\"connect_failed\"} " + std::to_string(connectFailed),
      "pingard_resets_total{outcome=\"step_failed\"} " + std::to_string(stepFailed)};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The third value is non-zero only for a reset that helped. No expected line here contains it; the
// verdict and the step alone decide which series is counted.
ResetJudgement Judged(RecoveryVerdict verdict, int32_t step) {
  return {verdict, step, verdict == RecoveryVerdict::Helped ? 92'000 : 0};
}

// The up and round-trip lines, then the counters, the degraded gauge and the resets.
std::vector<std::string> Lines(std::vector<std::string> first,
                               const std::vector<std::string>& counters,
                               const std::vector<std::string>& resets = ResetLines(0, 0, 0),
                               bool degraded = false) {
  // first is taken by value, so the up and round-trip lines passed in are extended in place. The
  // order of these appends is the order of families in the rendered text; a family moved there has
  // to move here too.
  first.insert(first.end(), counters.begin(), counters.end());
  first.push_back(degraded ? "pingard_degraded 1" : "pingard_degraded 0");
  first.insert(first.end(), resets.begin(), resets.end());
  return first;
}

// Only the flag reaches the metrics, as 1 or 0. The other fields are filled alike for both values,
// so a case that ends the degraded state also shows that leftover loss and median figures do not
// hold the gauge at 1.
DegradedState Degraded(bool degraded) {
  DegradedState state;
  state.Degraded = degraded;
  state.Since = 1000;
  state.LossPercent = 35;
  state.MedianMs = 120;
  state.Hosts = {0};
  return state;
}

// Events is run on a state freshly made from TwoHosts, so no case sees the counts of another and
// their order in the table does not matter.
struct EventCase {
  const char* Name;
  std::function<void(MetricsState&)> Events;
  std::vector<std::string> Expected;  // every sample line, in order
};

class MetricsEvents : public testing::TestWithParam<EventCase> {};

// Compares the complete list of samples, so a series that should be absent fails the test just as
// a missing or wrong one does.
TEST_P(MetricsEvents, SamplesAfterEvents) {
  MetricsState state(TwoHosts());
  GetParam().Events(state);
  EXPECT_EQ(Samples(state.Render()), GetParam().Expected);
}

// In ProbeResult the first argument is the row from 0 and the last is the round trip in
// milliseconds, negative for no answer. A host without a counted probe has neither an up nor a
// round-trip line, which is why NothingYet passes an empty first list.
const EventCase kEventCases[] = {
    {"NothingYet", [](MetricsState&) {}, Lines({}, CounterLines({}, {}))},
    {"AnswersThenFailures",
     [](MetricsState& s) {
       // gw answers once and then fails twice: 3 probes, 2 failures, a run of 2. Its last probe
       // failed, so up is 0 and the earlier 12 ms is not shown any more.
       s.ProbeResult(0, 1000, 12);
       // A round trip of 0 ms is an answer, not a failure: AP is up, with 0.000 seconds.
       s.ProbeResult(1, 1000, 0);
       s.ProbeResult(0, 2000, -1);
       s.ProbeResult(0, 3000, -1);
     },
     Lines(
         {
             R"(pingard_up{host="127.0.0.1",name="gw",check="icmp"} 0)",
             R"(pingard_up{host="::1",name="AP",check="icmp"} 1)",
             R"(pingard_rtt_seconds{host="::1",name="AP",check="icmp"} 0.000)",
         },
         CounterLines({3, 2, 2}, {1, 0, 0}))},
    {"AnswerAfterFailuresEndsTheRun",
     [](MetricsState& s) {
       // Two failures and two answers: the run falls back to 0 while the failure total stays at 2.
       // The round trip is that of the last probe only, so 23 ms shows as 0.023 and the 1500 ms
       // before it is gone.
       s.ProbeResult(1, 1000, -1);
       s.ProbeResult(1, 2000, -1);
       s.ProbeResult(1, 3000, 1500);
       s.ProbeResult(1, 4000, 23);
     },
     Lines(
         {
             R"(pingard_up{host="::1",name="AP",check="icmp"} 1)",
             R"(pingard_rtt_seconds{host="::1",name="AP",check="icmp"} 0.023)",
         },
         CounterLines({}, {4, 2, 0}))},
    {"ResetsByOutcome",
     [](MetricsState& s) {
       // Starting a reset counts nothing; the outcome is counted when it ends. Four events
       // therefore give two ok and one step_failed.
       s.ResetStarted(1000);
       s.ResetEnded(2000, ResetOutcome::Ok, "Reset OK");
       s.ResetEnded(3000, ResetOutcome::StepFailed, "Unable to reset");
       s.ResetEnded(4000, ResetOutcome::Ok, "Reset OK");
     },
     Lines({}, CounterLines({}, {}), ResetLines(2, 0, 1))},
    // Like a method's failure, a cancel is rare: its series comes with the first.
    {"CancelledAppearsWithTheFirst",
     [](MetricsState& s) {
       // The cancel comes first here, yet method_failed is expected above it: the order of the
       // lines is fixed and does not follow the order of events.
       s.ResetEnded(2000, ResetOutcome::Cancelled, "Unable to reset, cancelled");
       s.ResetEnded(3000, ResetOutcome::MethodFailed, "Unable to reset, ssh: refused");
       s.ResetEnded(4000, ResetOutcome::Cancelled, "Unable to reset, cancelled");
     },
     Lines({}, CounterLines({}, {}),
           ResetLines(0, 0, 0,
                      {"pingard_resets_total{outcome=\"method_failed\"} 1",
                       "pingard_resets_total{outcome=\"cancelled\"} 2"}))},
    // Verdicts by step, each series from its first judgement on, in step
    // order; a step outside the ladder is not counted.
    {"VerdictsByStep",
     [](MetricsState& s) {
       // Judgements leave the outcome counters alone, so ok stays at 1. Step 1 collects two
       // not_helped; step 3 gets one of each, with helped listed first although it was judged
       // later.
       s.ResetEnded(1000, ResetOutcome::Ok, "Reset OK");
       s.ResetJudged(2000, Judged(RecoveryVerdict::NotHelped, 3));
       s.ResetJudged(3000, Judged(RecoveryVerdict::NotHelped, 1));
       s.ResetJudged(4000, Judged(RecoveryVerdict::Helped, 3));
       s.ResetJudged(5000, Judged(RecoveryVerdict::NotHelped, 1));
       // Steps count from 1 to kMaxResetSteps. This call and the next lie just outside either end
       // and must add no series.
       s.ResetJudged(6000, Judged(RecoveryVerdict::Helped, 0));
       s.ResetJudged(7000, Judged(RecoveryVerdict::Helped, kMaxResetSteps + 1));
     },
     Lines({}, CounterLines({}, {}),
           ResetLines(1, 0, 0,
                      {R"(pingard_reset_verdicts_total{verdict="not_helped",step="1"} 2)",
                       R"(pingard_reset_verdicts_total{verdict="helped",step="3"} 1)",
                       R"(pingard_reset_verdicts_total{verdict="not_helped",step="3"} 1)"}))},
    {"RenamedHostIsANewSeriesTheOtherKeepsCounting",
     [](MetricsState& s) {
       // This answer is counted under the name gw and is lost with the rename: the router series
       // starts at zero and has no up line until it is probed. AP keeps its first failure, so the
       // one after the change makes 2.
       s.ProbeResult(0, 1000, 5);
       s.ProbeResult(1, 1000, -1);
       HostIdentities hosts = TwoHosts();
       hosts[0].DisplayName = "router";
       hosts[1].ResetEnabled = true;  // not part of the series
       s.HostsChanged(hosts);
       s.ProbeResult(1, 2000, -1);
     },
     Lines({R"(pingard_up{host="::1",name="AP",check="icmp"} 0)"},
           CounterLines({}, {2, 2, 2}, "router"))},
    // The gauge follows the link's state, whatever the hosts' series do.
    {"DegradedWhileTheLinkIs",
     [](MetricsState& s) {
       s.ProbeResult(0, 1000, 700);
       s.DegradedChanged(2000, Degraded(true));
     },
     Lines({R"(pingard_up{host="127.0.0.1",name="gw",check="icmp"} 1)",
            R"(pingard_rtt_seconds{host="127.0.0.1",name="gw",check="icmp"} 0.700)"},
           CounterLines({1, 0, 0}, {}), ResetLines(0, 0, 0), true)},
    {"DegradedNoMoreAfterItsEnd",
     [](MetricsState& s) {
       s.DegradedChanged(2000, Degraded(true));
       s.DegradedChanged(3000, Degraded(false));
     },
     Lines({}, CounterLines({}, {}))},
    // Each host's series carry its check; a row whose check changes is a
    // new series, counted from nothing.
    {"CheckLabelsEachHostsSeries",
     [](MetricsState& s) {
       // gw's answer belongs to its icmp series, so after the switch to tcp the single failure
       // gives {1, 1, 1}. The second HostsChanged still carries tcp for gw and must not clear
       // that. AP turns to http with no probe afterwards, so its earlier answer leaves only zeros
       // and no up line.
       s.ProbeResult(0, 1000, 5);
       s.ProbeResult(1, 1000, 7);
       HostIdentities hosts = TwoHosts();
       hosts[0].Check = HostCheck::Tcp;
       s.HostsChanged(hosts);
       s.ProbeResult(0, 2000, -1);
       hosts[1].Check = HostCheck::Http;
       s.HostsChanged(hosts);
     },
     Lines({R"(pingard_up{host="127.0.0.1",name="gw",check="tcp"} 0)"},
           CounterLines({1, 1, 1}, {}, "gw", "tcp", "http"))},
    {"EveryCheckHasItsLabel",
     [](MetricsState& s) {
       HostIdentities hosts = TwoHosts();
       hosts[0].Check = HostCheck::Dns;
       s.HostsChanged(hosts);
     },
     Lines({}, CounterLines({}, {}, "gw", "dns", "icmp"))},
    {"ResultsOutsideTheRowsAreIgnored",
     [](MetricsState& s) {
       // Covers a row below the range, one just past it, and one within it that has no address.
       // Stopping must not alter the text either.
       s.ProbeResult(-1, 1000, 5);
       s.ProbeResult(kHostCount, 1000, 5);
       s.ProbeResult(2, 1000, 5);  // a row without an address
       s.Stopping(2000);
     },
     Lines({}, CounterLines({}, {}))},
};

// The case name becomes part of the test's name, so each Name must be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, MetricsEvents, testing::ValuesIn(kEventCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// The whole text once: every family with its HELP and TYPE, in a fixed order.
TEST(MetricsText, WholeExposition) {
  // A single host with one event of each kind gives every family a sample. The 2042 ms round trip
  // is expected as 2.042 seconds, and the outcomes that did not occur still show 0.
  MetricsState state(
      {HostIdentity{"127.0.0.1", "gw", true}, HostIdentity{}, HostIdentity{}, HostIdentity{}});
  state.ProbeResult(0, 1000, 2042);
  state.ResetEnded(2000, ResetOutcome::ConnectFailed, "Unable to reset, host not responding");
  state.ResetJudged(3000, Judged(RecoveryVerdict::Helped, 2));
  state.DegradedChanged(4000, Degraded(true));
  EXPECT_EQ(state.Render(),
            "# HELP pingard_up 1 when the host's last probe was answered, else 0.\n"
            "# TYPE pingard_up gauge\n"
            "pingard_up{host=\"127.0.0.1\",name=\"gw\",check=\"icmp\"} 1\n"
            "# HELP pingard_rtt_seconds Round trip of the host's last probe; absent while that "
            "probe went unanswered.\n"
            "# TYPE pingard_rtt_seconds gauge\n"
            "pingard_rtt_seconds{host=\"127.0.0.1\",name=\"gw\",check=\"icmp\"} 2.042\n"
            "# HELP pingard_probes_total Probes of the host that have ended.\n"
            "# TYPE pingard_probes_total counter\n"
            "pingard_probes_total{host=\"127.0.0.1\",name=\"gw\",check=\"icmp\"} 1\n"
            "# HELP pingard_probe_failures_total Probes of the host that got no answer in time.\n"
            "# TYPE pingard_probe_failures_total counter\n"
            "pingard_probe_failures_total{host=\"127.0.0.1\",name=\"gw\",check=\"icmp\"} 0\n"
            "# HELP pingard_consecutive_failures Probes of the host that failed since its last "
            "answer.\n"
            "# TYPE pingard_consecutive_failures gauge\n"
            "pingard_consecutive_failures{host=\"127.0.0.1\",name=\"gw\",check=\"icmp\"} 0\n"
            "# HELP pingard_degraded 1 while the link is degraded (every reset-enabled host "
            "losing or slow over its window, or down, and not all down), else 0.\n"
            "# TYPE pingard_degraded gauge\n"
            "pingard_degraded 1\n"
            "# HELP pingard_resets_total Resets of the access point, by outcome.\n"
            "# TYPE pingard_resets_total counter\n"
            "pingard_resets_total{outcome=\"ok\"} 0\n"
            "pingard_resets_total{outcome=\"connect_failed\"} 1\n"
            "pingard_resets_total{outcome=\"step_failed\"} 0\n"
            "# HELP pingard_reset_verdicts_total Resets that ended \"Reset OK\", by whether the "
            "link was back in time, and by step.\n"
            "# TYPE pingard_reset_verdicts_total counter\n"
            "pingard_reset_verdicts_total{verdict=\"helped\",step=\"2\"} 1\n");
  // Before any judgement the family is there without a sample.
  const std::string none = MetricsState().Render();
  // Taking everything from this HELP line to the end also proves that the family is the last one.
  // If it were missing, substr would throw on npos and fail the test.
  EXPECT_EQ(none.substr(none.find("# HELP pingard_reset_verdicts_total")),
            "# HELP pingard_reset_verdicts_total Resets that ended \"Reset OK\", by whether the "
            "link was back in time, and by step.\n"
            "# TYPE pingard_reset_verdicts_total counter\n");
}

// Display names are bytes from watchdog.ini: UTF-8, or Windows-1250 from an
// older file, which must not reach the text format (UTF-8 only) unconverted.
TEST(MetricsText, LabelValues) {
  // Backslash, quote and newline are escaped, while a tab passes unchanged. The backslash at the
  // end of a path matters most: left single, it would escape the label's closing quote. Bytes that
  // are not valid UTF-8 are converted as well as escaped, and one without a counterpart becomes a
  // replacement character instead of being dropped.
  const struct {
    const char* Bytes;
    const char* Label;
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", R"(say \"hi\")"},
      {"C:\\dir\\", R"(C:\\dir\\)"},
      {"two\nlines", R"(two\nlines)"},
      {"\\\"\n", R"(\\\"\n)"},
      {"tab\there", "tab\there"},
      {"P\xC5\x99\xC3\xADstupov\xC3\xBD bod", "P\xC5\x99\xC3\xADstupov\xC3\xBD bod"},
      {"P\xF8\xEDstupov\xFD \"bod\"", "P\xC5\x99\xC3\xADstupov\xC3\xBD \\\"bod\\\""},
      {"\x81", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.Bytes), c.Label) << c.Bytes;
}

TEST(MetricsText, WellFormedUtf8) {
  // Checking for continuation bytes alone would not do: overlong forms, surrogates and values past
  // the top of Unicode have them and are still refused. The "bom" literal is split because its b
  // would otherwise be read as another digit of the hex escape before it.
  const struct {
    const char* Bytes;
    bool WellFormed;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xA1", true},
      {"\xEF\xBB\xBF"
       "bom",
       true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC3", false},  // cut off
      {"\xE2\x82", false},
      {"\x80", false},
      {"\xE2\x28\xA1", false},
      {"\xFD\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.Bytes), c.WellFormed) << c.Bytes;
}

// Prometheus' own checker (format and naming rules) on a text with every
// family, names that need escaping and a Windows-1250 name.
TEST(MetricsText, PromtoolAcceptsIt) {
  // Without the tool the test is skipped, not failed, so the suite still passes on a machine that
  // lacks it.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "promtool is not installed (package prometheus); the text was not checked";
  }
  // Three hosts cover three different checks and the three kinds of awkward name: quotes, a
  // backslash with a newline, and bytes that need converting.
  MetricsState state({HostIdentity{"127.0.0.1", "say \"hi\"", true, HostCheck::Tcp},
                      HostIdentity{"127.0.0.2", "back\\slash\nnewline", false, HostCheck::Http},
                      HostIdentity{"::1", "P\xF8\xEDstupov\xFD bod", true}, HostIdentity{}});
  // These events give each family at least one sample, including the cancelled outcome and both
  // verdicts, which are absent until counted. Only the first host has a round trip: the second
  // failed its probe and the third had none.
  state.DegradedChanged(500, Degraded(true));
  state.ProbeResult(0, 1000, 3);
  state.ProbeResult(1, 1000, -1);
  state.ResetEnded(2000, ResetOutcome::Ok, "Reset OK");
  state.ResetEnded(3000, ResetOutcome::Cancelled, "Unable to reset, cancelled");
  state.ResetJudged(4000, Judged(RecoveryVerdict::Helped, 1));
  state.ResetJudged(5000, Judged(RecoveryVerdict::NotHelped, 2));

  // The file names below are relative, and the shell started by system inherits the current
  // directory, so dir has to live until promtool.txt has been read.
  test::ScopedTempCwd dir;
  test::WriteFile("metrics.txt", state.Render());
  // Standard error is redirected after standard output, so both end up in promtool.txt and can be
  // shown if the check fails.
  const int status = std::system("promtool check metrics < metrics.txt > promtool.txt 2>&1");
  EXPECT_EQ(status, 0) << test::ReadFile("promtool.txt") << "\n" << state.Render();
}

// Renders while the main thread counts (for the thread sanitizer).
TEST(MetricsText, RenderWhileCounting) {
  MetricsState state(TwoHosts());
  // The reader uses state by reference and has to be joined before state goes out of scope;
  // destroying a thread that is still joinable would also end the program.
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(state.Render().empty());
  });
  // Rows alternate, so 2000 calls give each host 1000 probes. Every third one fails, which mixes
  // both paths while the text is being rendered.
  for (int i = 0; i < 2000; ++i) state.ProbeResult(i % 2, i, i % 3 == 0 ? -1 : i);
  reader.join();
  // Checked after the join, when the count is final: exactly 1000 probes for AP means that no
  // update was lost to the concurrent renders.
  EXPECT_NE(state.Render().find(R"(pingard_probes_total{host="::1",name="AP",check="icmp"} 1000)"),
            std::string::npos);
}

}  // namespace
}  // namespace pingard
