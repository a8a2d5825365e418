// GCC 12 at -O3 sees an overlap in libstdc++'s copy of a short literal into a
// string that cannot happen (a known false positive); MinGW builds this test so.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "ui/model/settings_presenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/defaults.h"
#include "platform/event.h"
#include "tests/core/settings_expect.h"
#include "ui/model/message_boxes.h"
#include "ui/model/message_texts.h"
#include "ui/model/reset_check_run.h"
#include "ui/model/settings_texts.h"

namespace pingard {
namespace {

using test::ExpectDegraded;
using test::ExpectSameChecks;

// What the Windows build can do, and what the Linux build can.
constexpr Capabilities kWatchOnly{false, false, false};
// The flags stand for history, metrics and ssh in that order. The capability test below relies on
// it: {false, true, false} has the metrics address refused, {false, false, true} the ssh port.
constexpr Capabilities kEverything{true, true, true};

// Every field acceptable; the cases below spoil one or two.
DialogEntry GoodEntry() {
  // Rows and steps are indexed from 0 here, while the texts and the step functions count from 1:
  // Hosts[1] is "Adresa 2" and Steps[0] is step 1.
  DialogEntry e;
  e.Interval = "2000";
  e.MaxTimeouts = "5";
  e.ResetHost = "127.0.0.9";
  // The row whose time-out stands in the ShownTimeout text. A refusal of that text carries this
  // row as its Host, so the first cases below expect 1.
  e.ShownHost = 1;
  e.ShownTimeout = "1000";
  for (int n = 0; n < kHostCount; ++n) {
    e.Hosts[n] = TPingRec{"127.0.0." + std::to_string(n + 1), false, 1000, "Host"};
  }
  e.HistoryEnabled = true;
  e.HistoryDays = "731";
  e.HistorySize = "64";
  e.MetricsListen = "";
  e.Steps[0].Method = ResetMethod::Telnet;
  e.Steps[0].Port = "0";
  e.Steps[0].Challenges = {"login:"};
  e.Steps[0].Answers = {"admin"};
  // Tells the checks that the script had a step to begin with. That is what makes a cleared script
  // a refusal: with 0 here the same cleared lists are accepted.
  e.Steps[0].ShownSteps = 1;
  e.HoldOff = "60";
  e.MaxPerHour = "0";
  e.ResumeGrace = true;
  e.ResumeGraceSeconds = "30";
  e.VerifySeconds = "180";
  e.BackoffMaxSeconds = "1800";
  // The end is earlier than the start, a span across midnight, and it has to pass.
  e.QuietHours = "22:00-06:30";
  // One row for each kind of check, so a case can spoil a port or a URL on a row that uses it.
  // Changing which row has which check moves the expected Host of the cases below: port faults are
  // put in row 1, URL faults in row 3.
  e.Checks[0] = CheckEntry{HostCheck::Icmp, "0", "", ""};
  e.Checks[1] = CheckEntry{HostCheck::Tcp, "443", "", ""};
  e.Checks[2] = CheckEntry{HostCheck::Dns, "0", "lab.example", ""};
  e.Checks[3] = CheckEntry{HostCheck::Http, "0", "", "http://127.0.0.4/"};
  e.MinHostsDown = "0";
  e.DegradedWindow = "30";
  e.DegradedLossPercent = "20";
  e.DegradedRttMs = "0";
  // While this is off the restart delay is not looked at, so a case about the delay has to switch
  // it on first.
  e.DegradedReset = false;
  e.DegradedResetAfterSeconds = "300";
  return e;
}

// GoodEntry with step 2 used (a command) and step 3 left out (a telnet step
// whose fields would be refused).
DialogEntry LadderEntry() {
  // Step 1 stays as GoodEntry made it. Of the entry's array, Steps[1] is step 2 and Steps[2] is
  // step 3.
  DialogEntry e = GoodEntry();
  StepEntry second;
  second.Enabled = true;
  second.Device = "127.0.0.20";
  // A command step shows no port and needs no script, so this step passes with its script left
  // empty. A case that turns it into telnet or ssh brings its port into play.
  second.Method = ResetMethod::Command;
  second.Port = "0";
  second.Command = "plug off";
  e.Steps[1] = second;
  StepEntry third;
  third.Enabled = false;
  // Two faults wait in this step, hidden while it is not enabled: a port that is no number, and a
  // script that had two steps but is now empty. Enabling the step uncovers the port first, and the
  // script once the port is mended.
  third.Port = "x";
  third.ShownSteps = 2;
  e.Steps[2] = third;
  return e;
}

// Each case spoils an entry and states the whole refusal expected. Cases with more than one fault
// pin the order of the checks: the watch page, the history fields, the restart page's guard rails,
// quiet hours and step 1's script, the further steps, then the check rows, the number of hosts
// down and the degraded link. Moving a check in FirstRefusal across one of these borders changes
// which field is reported.
TEST(SettingsPresenter, FirstRefusalNamesTheFieldAndItsText) {
  // Cases that build their text with IntervalRangeText() and its like show which text was picked.
  // Those that spell the text out after this prefix pin the wording as well, line break included.
  const std::string invalid = kInvalidValueText;
  const std::string maxSeconds = "2147483647";
  struct Case {
    const char* Name;
    // Changes the entry in place, after Entry has made it.
    std::function<void(DialogEntry&)> Spoil;
    DialogField Field;
    // The row, from 0, for a time-out, check port or check URL; -1 for a field that belongs to no
    // host.
    int Host;
    std::string Text;
    // Counts from 1. Faults outside the ladder's further steps are reported with step 1 too, so
    // only the cases about step 2 or 3 set it.
    int Step = 1;
    // A function and not a value, so that each case starts from a fresh entry and no fault carries
    // over to the next.
    std::function<DialogEntry()> Entry = LadderEntry;
  };
  // Numbers must be whole texts: "2000 ", "1s" and "30m" are refused, not read up to the first odd
  // character. $FFFFFFFF is hexadecimal; its 32 bits read as signed are -1, and it lies outside 0
  // to 2147483647 either way. The upper limit 86400 is a day in seconds, 24 * 3600, so 86401 is
  // the first value beyond it.
  const std::vector<Case> cases = {
      {"shown time-out not a number", [](DialogEntry& e) { e.ShownTimeout = "1s"; },
       DialogField::ShownTimeout, 1, ProbeTimeoutRangeText(1)},
      {"shown time-out zero", [](DialogEntry& e) { e.ShownTimeout = "0"; },
       DialogField::ShownTimeout, 1, ProbeTimeoutRangeText(1)},
      {"MaxTimeouts not a number", [](DialogEntry& e) { e.MaxTimeouts = ""; },
       DialogField::MaxTimeouts, -1, MaxTimeoutsRangeText()},
      {"MaxTimeouts letters", [](DialogEntry& e) { e.MaxTimeouts = "abc"; },
       DialogField::MaxTimeouts, -1,
       invalid + "\nMaximální dovolený počet výpadků musí být -2147483648 až 2147483647."},
      {"interval negative", [](DialogEntry& e) { e.Interval = "-1"; }, DialogField::Interval, -1,
       IntervalRangeText()},
      {"interval with a trailing blank", [](DialogEntry& e) { e.Interval = "2000 "; },
       DialogField::Interval, -1, IntervalRangeText()},
      {"another host's time-out", [](DialogEntry& e) { e.Hosts[3].Timeout = 0; },
       DialogField::HostTimeout, 3, ProbeTimeoutRangeText(3)},
      {"the first host before the last",
       [](DialogEntry& e) {
         // Row 1 is also the shown row, and its ShownTimeout text is still a good "1000". The
         // refusal is HostTimeout nevertheless, so the rows' own numbers are checked apart from
         // the shown text, lowest row first.
         e.Hosts[1].Timeout = 0;
         e.Hosts[3].Timeout = -5;
       },
       DialogField::HostTimeout, 1, ProbeTimeoutRangeText(1)},
      {"port above 65535", [](DialogEntry& e) { e.Steps[0].Port = "65536"; }, DialogField::Port, -1,
       FieldRangeText("Port", 0, 65535)},
      // A number the original dialog does not have names its field whatever is wrong.
      {"port not a number", [](DialogEntry& e) { e.Steps[0].Port = "telnet"; }, DialogField::Port,
       -1, FieldRangeText("Port", 0, 65535)},
      {"hold-off letters", [](DialogEntry& e) { e.HoldOff = "abc"; }, DialogField::HoldOff, -1,
       FieldRangeText("Po úspěšném restartu čekat (s)", 0, 2147483647)},
      {"restarts per hour empty", [](DialogEntry& e) { e.MaxPerHour = ""; },
       DialogField::MaxPerHour, -1, FieldRangeText("Nejvýše restartů za hodinu", 0, 2147483647)},
      {"hold-off negative", [](DialogEntry& e) { e.HoldOff = "-1"; }, DialogField::HoldOff, -1,
       invalid + "\nPo úspěšném restartu čekat (s) musí být 0 až " + maxSeconds + "."},
      {"restarts per hour negative", [](DialogEntry& e) { e.MaxPerHour = "$FFFFFFFF"; },
       DialogField::MaxPerHour, -1, FieldRangeText("Nejvýše restartů za hodinu", 0, 2147483647)},
      {"grace seconds while on", [](DialogEntry& e) { e.ResumeGraceSeconds = "x"; },
       DialogField::ResumeGraceSeconds, -1,
       FieldRangeText("Po probuzení z uspání nerestartovat (s)", 0, 2147483647)},
      {"history days one", [](DialogEntry& e) { e.HistoryDays = "1"; }, DialogField::HistoryDays,
       -1, RetentionRangeText()},
      {"history days letters", [](DialogEntry& e) { e.HistoryDays = "abc"; },
       DialogField::HistoryDays, -1, RetentionRangeText()},
      {"history size below the least", [](DialogEntry& e) { e.HistorySize = "3"; },
       DialogField::HistorySize, -1, HistorySizeRangeText()},
      {"metrics address without a port", [](DialogEntry& e) { e.MetricsListen = "127.0.0.1"; },
       DialogField::MetricsListen, -1, MetricsListenText()},
      {"metrics by a name to look up", [](DialogEntry& e) { e.MetricsListen = "example.org:9101"; },
       DialogField::MetricsListen, -1, MetricsListenText()},
      {"ssh port where ssh is offered",
       [](DialogEntry& e) {
         // The cases run with kEverything, where ssh is offered and its port checked. A bad ssh
         // port passes under kWatchOnly, as the capability test shows.
         e.Steps[0].Method = ResetMethod::Ssh;
         e.Steps[0].Port = "-22";
       },
       DialogField::Port, -1, FieldRangeText("Port", 0, 65535)},
      {"telnet script emptied",
       [](DialogEntry& e) {
         // ShownSteps is still 1 from GoodEntry, so the empty lists count as a script that was
         // emptied and not as one that was never there.
         e.Steps[0].Challenges.clear();
         e.Steps[0].Answers.clear();
       },
       DialogField::Script, -1, EmptyScriptText()},
      {"verdict time zero", [](DialogEntry& e) { e.VerifySeconds = "0"; },
       DialogField::VerifySeconds, -1,
       FieldRangeText("Restart pomohl, je-li spojení zpět do (s)", 1, 86400)},
      {"verdict time beyond a day", [](DialogEntry& e) { e.VerifySeconds = "86401"; },
       DialogField::VerifySeconds, -1,
       FieldRangeText("Restart pomohl, je-li spojení zpět do (s)", 1, 86400)},
      {"backoff negative", [](DialogEntry& e) { e.BackoffMaxSeconds = "-1"; },
       DialogField::BackoffMaxSeconds, -1,
       FieldRangeText("Nejdelší odklad dalšího restartu (s)", 0, 86400)},
      {"backoff letters", [](DialogEntry& e) { e.BackoffMaxSeconds = "30m"; },
       DialogField::BackoffMaxSeconds, -1,
       FieldRangeText("Nejdelší odklad dalšího restartu (s)", 0, 86400)},
      {"quiet hours without an end", [](DialogEntry& e) { e.QuietHours = "22:00"; },
       DialogField::QuietHours, -1, QuietHoursText()},
      {"quiet hours past midnight's hour", [](DialogEntry& e) { e.QuietHours = "22:00-24:30"; },
       DialogField::QuietHours, -1, QuietHoursText()},
      {"the guard rails before the quiet hours",
       [](DialogEntry& e) {
         // Both texts are refusable and lie on the same page, so the answer shows the order within
         // the page and not only between pages.
         e.QuietHours = "x";
         e.BackoffMaxSeconds = "";
       },
       DialogField::BackoffMaxSeconds, -1,
       FieldRangeText("Nejdelší odklad dalšího restartu (s)", 0, 86400)},
      {"the quiet hours before step 1's script",
       [](DialogEntry& e) {
         // The cleared script alone would give DialogField::Script. Quiet hours win although the
         // script belongs to step 1, so the guard rails and quiet hours are finished before the
         // ladder is looked at.
         e.Steps[0].Challenges.clear();
         e.QuietHours = "1:00-2:00,";
       },
       DialogField::QuietHours, -1, QuietHoursText()},
      {"step 2's port", [](DialogEntry& e) { e.Steps[1].Method = ResetMethod::Telnet; },
       DialogField::Port, -1, FieldRangeText("Port", 0, 65535), 2,
       [] {
         // The port is spoilt here, where step 2 is still a command and 99999 does no harm. Spoil
         // then makes it telnet, and that alone turns the port into a refusal with step 2.
         DialogEntry e = LadderEntry();
         e.Steps[1].Port = "99999";
         return e;
       }},
      {"step 1's script before step 2's port",
       [](DialogEntry& e) {
         e.Steps[1].Method = ResetMethod::Ssh;
         e.Steps[1].Port = "-1";
         // Clearing the challenges is enough for the script to count as emptied; the answers are
         // left in place here. The case keeps the default step 1 although step 2 has a bad port as
         // well.
         e.Steps[0].Challenges.clear();
       },
       DialogField::Script, -1, EmptyScriptText()},
      {"step 3 once it is used",
       [](DialogEntry& e) {
         // The good port takes away the first of the step's two hidden faults, which leaves the
         // emptied script to be reported, with step 3.
         e.Steps[2].Enabled = true;
         e.Steps[2].Port = "23";
       },
       DialogField::Script, -1, EmptyScriptText(), 3},
      {"step 3's port before its script", [](DialogEntry& e) { e.Steps[2].Enabled = true; },
       DialogField::Port, -1, FieldRangeText("Port", 0, 65535), 3},
      {"the watch page before the restart page",
       [](DialogEntry& e) {
         // The restart page's fault is set first and reported second: what counts is the order of
         // the pages, not of the edits.
         e.Steps[0].Port = "-1";
         e.Interval = "x";
       },
       DialogField::Interval, -1, IntervalRangeText()},
      {"the history page before the restart page",
       [](DialogEntry& e) {
         e.HoldOff = "-1";
         e.MetricsListen = ":1";
       },
       DialogField::MetricsListen, -1, MetricsListenText()},
      {"the host time-outs before the history page",
       [](DialogEntry& e) {
         // Zero days are refused like one day is, but the time-out of row 2 belongs to the watch
         // page, which goes first.
         e.HistoryDays = "0";
         e.Hosts[2].Timeout = 0;
       },
       DialogField::HostTimeout, 2, ProbeTimeoutRangeText(2)},
      // The checks page: a row's field of its check names the row.
      {"a tcp port above 65535", [](DialogEntry& e) { e.Checks[1].Port = "65536"; },
       DialogField::CheckPort, 1, invalid + "\nPort (Adresa 2) musí být 0 až 65535."},
      {"a tcp port not a number", [](DialogEntry& e) { e.Checks[1].Port = "https"; },
       DialogField::CheckPort, 1, CheckPortRangeText(1)},
      {"a pinged row's port is not its check's",
       [](DialogEntry& e) {
         // Rows 0, 2 and 3 are pinged, dns and http, which use no port. If their "x" were read,
         // the refusal would name row 0 and not row 1.
         e.Checks[0].Port = "x";
         e.Checks[2].Port = "x";
         e.Checks[3].Port = "x";
         e.Checks[1].Check = HostCheck::Tcp;
         e.Checks[1].Port = "-1";
       },
       DialogField::CheckPort, 1, CheckPortRangeText(1)},
      {"an http URL of another scheme",
       [](DialogEntry& e) { e.Checks[3].Url = "ftp://127.0.0.4/"; }, DialogField::CheckUrl, 3,
       invalid + "\nURL (Adresa 4): zadejte adresu, která začíná http:// nebo https://."},
      {"an http URL without its scheme", [](DialogEntry& e) { e.Checks[3].Url = "127.0.0.4/"; },
       DialogField::CheckUrl, 3, CheckUrlText(3)},
      {"an empty http URL", [](DialogEntry& e) { e.Checks[3].Url = ""; }, DialogField::CheckUrl, 3,
       CheckUrlText(3)},
      {"a row that became http",
       [](DialogEntry& e) {
         // Row 0 has an empty URL from GoodEntry, harmless while it is pinged. As an http row it
         // is refused, and ahead of row 3, whose URL is now empty too.
         e.Checks[0].Check = HostCheck::Http;
         e.Checks[3].Url = "";
       },
       DialogField::CheckUrl, 0, CheckUrlText(0)},
      {"the rows in their order",
       [](DialogEntry& e) {
         // Row 1 comes before row 3, though its fault is set later.
         e.Checks[3].Url = "x";
         e.Checks[1].Port = "x";
       },
       DialogField::CheckPort, 1, CheckPortRangeText(1)},
      {"k of n above the hosts", [](DialogEntry& e) { e.MinHostsDown = "5"; },
       DialogField::MinHostsDown, -1,
       invalid +
           "\nRestartovat, když neodpovídá alespoň (hostitelů, 0 = všichni) musí být 0 až 4."},
      {"k of n negative", [](DialogEntry& e) { e.MinHostsDown = "-1"; }, DialogField::MinHostsDown,
       -1, FieldRangeText("Restartovat, když neodpovídá alespoň (hostitelů, 0 = všichni)", 0, 4)},
      {"a window of two", [](DialogEntry& e) { e.DegradedWindow = "2"; },
       DialogField::DegradedWindow, -1, FieldRangeText("Okno (sond)", 3, 1000)},
      {"a window above a thousand", [](DialogEntry& e) { e.DegradedWindow = "1001"; },
       DialogField::DegradedWindow, -1, FieldRangeText("Okno (sond)", 3, 1000)},
      {"no loss", [](DialogEntry& e) { e.DegradedLossPercent = "0"; },
       DialogField::DegradedLossPercent, -1, FieldRangeText("Ztráta alespoň (%)", 1, 100)},
      {"a loss above all", [](DialogEntry& e) { e.DegradedLossPercent = "101"; },
       DialogField::DegradedLossPercent, -1, FieldRangeText("Ztráta alespoň (%)", 1, 100)},
      {"a median above a minute", [](DialogEntry& e) { e.DegradedRttMs = "60001"; },
       DialogField::DegradedRttMs, -1,
       FieldRangeText("Medián odezvy alespoň (ms, 0 = nesledovat)", 0, 60000)},
      {"a median in letters", [](DialogEntry& e) { e.DegradedRttMs = "1s"; },
       DialogField::DegradedRttMs, -1,
       FieldRangeText("Medián odezvy alespoň (ms, 0 = nesledovat)", 0, 60000)},
      {"the restart delay while restarts are on",
       [](DialogEntry& e) {
         // Switching the restart on is half of the fault: the accepted entries below hold a delay
         // of "x" with the switch off.
         e.DegradedReset = true;
         e.DegradedResetAfterSeconds = "0";
       },
       DialogField::DegradedResetAfterSeconds, -1, FieldRangeText("Restartovat po (s)", 1, 86400)},
      {"the restart delay beyond a day",
       [](DialogEntry& e) {
         e.DegradedReset = true;
         e.DegradedResetAfterSeconds = "86401";
       },
       DialogField::DegradedResetAfterSeconds, -1, FieldRangeText("Restartovat po (s)", 1, 86400)},
      {"the restart page before the checks page",
       [](DialogEntry& e) {
         e.Checks[1].Port = "x";
         e.QuietHours = "x";
       },
       DialogField::QuietHours, -1, QuietHoursText()},
      {"the further steps before the checks page",
       [](DialogEntry& e) {
         // Two faults again: 9 is above the 4 hosts, and enabling step 3 uncovers its port "x".
         // The ladder is done before the checks page begins.
         e.MinHostsDown = "9";
         e.Steps[2].Enabled = true;
       },
       DialogField::Port, -1, FieldRangeText("Port", 0, 65535), 3},
      {"the rows before the rule and the degraded link",
       [](DialogEntry& e) {
         // Three faults, one in each part of the checks page. The dns row has no URL, so making it
         // http is enough to spoil it, and it is reported before the 9 and the window of 0.
         e.DegradedWindow = "0";
         e.MinHostsDown = "9";
         e.Checks[2].Check = HostCheck::Http;
       },
       DialogField::CheckUrl, 2, CheckUrlText(2)},
      {"the rule before the degraded link",
       [](DialogEntry& e) {
         // With the rows in order, the number of hosts down is the next to be checked; the loss of
         // 0 comes after it.
         e.DegradedLossPercent = "0";
         e.MinHostsDown = "9";
       },
       DialogField::MinHostsDown, -1,
       FieldRangeText("Restartovat, když neodpovídá alespoň (hostitelů, 0 = všichni)", 0, 4)},
  };
  // A case that fails names itself through c.Name. The ASSERT leaves the whole test, because the
  // lines after it dereference the refusal; the EXPECTs go on to the next case.
  for (const Case& c : cases) {
    DialogEntry entry = c.Entry();
    c.Spoil(entry);
    const std::optional<Refusal> refusal = FirstRefusal(entry, kEverything);
    ASSERT_TRUE(refusal.has_value()) << c.Name;
    // Compares field, row, text and step together, so a right field with the wrong row or step
    // fails too.
    EXPECT_EQ(*refusal, (Refusal{c.Field, c.Host, c.Text, c.Step})) << c.Name;
    // Works out the page a second time from the field. A field missing from these three groups is
    // expected on the watch page, so a new field of another page has to be added here along with
    // its case.
    EXPECT_EQ(PageOf(refusal->Field),
              c.Field == DialogField::HistoryDays || c.Field == DialogField::HistorySize ||
                      c.Field == DialogField::MetricsListen
                  ? DialogPage::Notify
                  : (c.Field == DialogField::Port || c.Field == DialogField::HoldOff ||
                             c.Field == DialogField::MaxPerHour ||
                             c.Field == DialogField::ResumeGraceSeconds ||
                             c.Field == DialogField::VerifySeconds ||
                             c.Field == DialogField::BackoffMaxSeconds ||
                             c.Field == DialogField::QuietHours || c.Field == DialogField::Script
                         ? DialogPage::Restart
                         : (c.Field == DialogField::CheckPort || c.Field == DialogField::CheckUrl ||
                                    c.Field == DialogField::MinHostsDown ||
                                    c.Field == DialogField::DegradedWindow ||
                                    c.Field == DialogField::DegradedLossPercent ||
                                    c.Field == DialogField::DegradedRttMs ||
                                    c.Field == DialogField::DegradedResetAfterSeconds
                                ? DialogPage::Checks
                                : DialogPage::Watch)))
        << c.Name;
  }
}

// A number's refusal names the field by the caption the dialogs show beside
// it (without its colon and a "(0 = ...)" note), so a caption renamed in one
// place is not refused under its old name; and every field a refusal can
// point at but the script (which has its columns) has a caption.
TEST(SettingsPresenter, ARefusalNamesItsFieldAsTheDialogsCaptionIt) {
  // "Port:" becomes "Port". Only a note that starts with " (0 = " is cut; "Okno (sond):" keeps its
  // unit, and "(hostitelů, 0 = všichni)" stays whole because other words stand before the 0. The
  // refusals quote such captions in full.
  const auto stem = [](std::string caption) {
    // back() must not be called on an empty string, hence the test before it.
    if (!caption.empty() && caption.back() == ':') caption.pop_back();
    if (const size_t note = caption.find(" (0 = "); note != std::string::npos) {
      // The note begins with a blank, so cutting at its position leaves no blank at the end.
      caption.resize(note);
    }
    return caption;
  };
  struct Case {
    DialogField Field;
    std::function<void(DialogEntry&)> Spoil;
  };
  // "abc" is no number and no http URL, so the one text spoils each of these fields. The watch
  // page's and history page's fields and the quiet hours are not in this table; for them the loop
  // further down checks just that a usable caption exists.
  const std::vector<Case> cases = {
      {DialogField::Port, [](DialogEntry& e) { e.Steps[0].Port = "abc"; }},
      {DialogField::HoldOff, [](DialogEntry& e) { e.HoldOff = "abc"; }},
      {DialogField::MaxPerHour, [](DialogEntry& e) { e.MaxPerHour = "abc"; }},
      {DialogField::ResumeGraceSeconds, [](DialogEntry& e) { e.ResumeGraceSeconds = "abc"; }},
      {DialogField::VerifySeconds, [](DialogEntry& e) { e.VerifySeconds = "abc"; }},
      {DialogField::BackoffMaxSeconds, [](DialogEntry& e) { e.BackoffMaxSeconds = "abc"; }},
      {DialogField::CheckPort, [](DialogEntry& e) { e.Checks[1].Port = "abc"; }},
      {DialogField::CheckUrl, [](DialogEntry& e) { e.Checks[3].Url = "abc"; }},
      {DialogField::MinHostsDown, [](DialogEntry& e) { e.MinHostsDown = "abc"; }},
      {DialogField::DegradedWindow, [](DialogEntry& e) { e.DegradedWindow = "abc"; }},
      {DialogField::DegradedLossPercent, [](DialogEntry& e) { e.DegradedLossPercent = "abc"; }},
      {DialogField::DegradedRttMs, [](DialogEntry& e) { e.DegradedRttMs = "abc"; }},
      {DialogField::DegradedResetAfterSeconds,
       [](DialogEntry& e) {
         // The delay is looked at only while a degraded link restarts something; without this the
         // entry would have nothing to refuse.
         e.DegradedReset = true;
         e.DegradedResetAfterSeconds = "abc";
       }},
  };
  for (const Case& c : cases) {
    const char* caption = FieldCaption(c.Field);
    // FieldCaption gives null for a field without a caption, and stem() would then build a string
    // from a null pointer, so the test has to stop here.
    ASSERT_NE(caption, nullptr);
    DialogEntry entry = GoodEntry();
    c.Spoil(entry);
    const std::optional<Refusal> refusal = FirstRefusal(entry, kEverything);
    ASSERT_TRUE(refusal.has_value()) << caption;
    // GoodEntry has no other fault, so a different field here means that the spoiling hit the
    // wrong one or another check became stricter.
    EXPECT_EQ(refusal->Field, c.Field) << caption;
    // Searches for the caption and does not compare the whole text, because more words surround
    // it: for row 1 the text says "Port (Adresa 2)".
    EXPECT_NE(refusal->Text.find(stem(caption)), std::string::npos)
        << refusal->Text << " does not name " << caption;
  }
  // Written out by hand, so a new DialogField is not covered until it is added to this list.
  for (DialogField field : {DialogField::ShownTimeout,
                            DialogField::MaxTimeouts,
                            DialogField::Interval,
                            DialogField::HostTimeout,
                            DialogField::HistoryDays,
                            DialogField::HistorySize,
                            DialogField::MetricsListen,
                            DialogField::Port,
                            DialogField::HoldOff,
                            DialogField::MaxPerHour,
                            DialogField::ResumeGraceSeconds,
                            DialogField::VerifySeconds,
                            DialogField::BackoffMaxSeconds,
                            DialogField::QuietHours,
                            DialogField::CheckPort,
                            DialogField::CheckUrl,
                            DialogField::MinHostsDown,
                            DialogField::DegradedWindow,
                            DialogField::DegradedLossPercent,
                            DialogField::DegradedRttMs,
                            DialogField::DegradedResetAfterSeconds}) {
    const char* caption = FieldCaption(field);
    ASSERT_NE(caption, nullptr) << static_cast<int>(field);
    // Catches a caption that is nothing but a colon or a note, for which the search above would
    // find a match in any text.
    EXPECT_GT(stem(caption).size(), 1U) << caption;
    EXPECT_EQ(std::string(caption).back(), ':') << caption;
  }
  // The one field without a caption. Code that puts a caption into a text has to allow for the
  // null.
  EXPECT_EQ(FieldCaption(DialogField::Script), nullptr);
}

// The other side of the refusal table: each change must leave an entry with nothing to refuse.
// Together the two tables fix the limits from both sides, for example a degraded window of 2
// refused and 3 accepted, 1000 accepted and 1001 refused.
TEST(SettingsPresenter, AcceptsWhatTheWatchdogCanRunWith) {
  // For the metrics address "localhost" is accepted while "example.org" is refused above, so a
  // name is not ruled out as such. "$10" is a hexadecimal number and passes where "1s" does not.
  const std::vector<std::function<void(DialogEntry&)>> accepted = {
      [](DialogEntry&) {},
      // The addresses, display names and the reset host are not checked: an
      // empty one, or blanks, too.
      [](DialogEntry& e) {
        e.Hosts[0].Address = "";
        e.Hosts[2].Address = " \t";
        e.Hosts[3].DisplayName = "";
        e.ResetHost = "";
      },
      // A row's fields of the checks it does not use, any query, a scheme in
      // capitals, the limits of each number, and a restart delay while a
      // degraded link restarts nothing, are not checked.
      [](DialogEntry& e) {
        e.Checks[0].Port = "x";
        e.Checks[0].Url = "x";
        e.Checks[1].Url = "";
        e.Checks[2].Query = "";
        e.Checks[2].Port = "-1";
        e.Checks[3].Url = "HTTPS://127.0.0.4";
        e.Checks[3].Port = "x";
        e.DegradedResetAfterSeconds = "x";
      },
      [](DialogEntry& e) {
        // The top port, and for the checks page one end of each range: 4 hosts of 4, a window of
        // 3, a loss of 100 percent, a median of 60000 ms and a delay of 1 s. The next entry has
        // the other ends of the window, the loss and the delay.
        e.Checks[1].Port = "65535";
        // A byte outside ASCII in the query is no reason to refuse it. The escape ends at the k,
        // which is not a hexadecimal digit; a letter from a to f in its place would be swallowed
        // by it.
        e.Checks[2].Query = "\x9Akola.example";
        // The scheme alone is enough; nothing after it is asked for.
        e.Checks[3].Url = "http://";
        e.MinHostsDown = "4";
        e.DegradedWindow = "3";
        e.DegradedLossPercent = "100";
        e.DegradedRttMs = "60000";
        e.DegradedReset = true;
        e.DegradedResetAfterSeconds = "1";
      },
      [](DialogEntry& e) {
        e.DegradedWindow = "1000";
        e.DegradedLossPercent = "1";
        e.DegradedReset = true;
        e.DegradedResetAfterSeconds = "86400";
      },
      // A maximum of 0 or less only makes resets come sooner; an interval of 0 probes back to back.
      [](DialogEntry& e) { e.MaxTimeouts = "-3"; },
      [](DialogEntry& e) { e.Interval = "0"; },
      [](DialogEntry& e) { e.Interval = "$10"; },
      // A port the page does not show, and grace seconds while the grace is off, are not checked.
      [](DialogEntry& e) {
        // PortShown is false for http, so the "x" cannot be seen or mended on the page and must
        // not block the dialog.
        e.Steps[0].Method = ResetMethod::Http;
        e.Steps[0].Port = "x";
      },
      // The history's numbers while history is off cannot be edited; an empty
      // metrics address switches the metrics off.
      [](DialogEntry& e) {
        e.HistoryEnabled = false;
        e.HistoryDays = "0";
        e.HistorySize = "x";
      },
      [](DialogEntry& e) { e.MetricsListen = "127.0.0.1:9101"; },
      [](DialogEntry& e) { e.MetricsListen = "localhost:9469"; },
      [](DialogEntry& e) {
        e.ResumeGrace = false;
        e.ResumeGraceSeconds = "-1";
      },
      // An empty script is refused only where the telnet method uses it, and
      // only when the file had one.
      [](DialogEntry& e) {
        e.Steps[0].Method = ResetMethod::Command;
        e.Steps[0].Challenges.clear();
        e.Steps[0].Answers.clear();
      },
      [](DialogEntry& e) {
        e.Steps[0].Challenges.clear();
        e.Steps[0].Answers.clear();
        // The lists are as empty as in the refused case; the count of 0 is the whole difference.
        e.Steps[0].ShownSteps = 0;
      },
  };
  // Each change gets its own fresh entry, and the build with every capability is used so that
  // nothing passes merely because the build leaves it out. A failure gives the index from 0 in the
  // list above.
  for (size_t n = 0; n < accepted.size(); ++n) {
    DialogEntry entry = GoodEntry();
    accepted[n](entry);
    EXPECT_EQ(FirstRefusal(entry, kEverything), std::nullopt) << "case " << n;
  }
}

TEST(SettingsPresenter, WhatTheBuildCannotDoIsNotChecked) {
  // The Windows build has no history, no metrics and no ssh: those fields
  // are not offered there and whatever they hold is not looked at.
  DialogEntry entry = GoodEntry();
  entry.HistoryDays = "0";
  entry.HistorySize = "x";
  entry.MetricsListen = "nowhere";
  entry.Steps[0].Method = ResetMethod::Ssh;
  entry.Steps[0].Port = "x";
  EXPECT_EQ(FirstRefusal(entry, kWatchOnly), std::nullopt);
  // The entry stays the same throughout and only the capabilities change. It has three kinds of
  // fault, and each build reports the first one it can offer: the history days here, the metrics
  // address with metrics alone, the ssh port with ssh alone.
  EXPECT_EQ(FirstRefusal(entry, kEverything),
            (Refusal{DialogField::HistoryDays, -1, RetentionRangeText()}));
  EXPECT_EQ(FirstRefusal(entry, Capabilities{false, true, false}),
            (Refusal{DialogField::MetricsListen, -1, MetricsListenText()}));
  EXPECT_EQ(FirstRefusal(entry, Capabilities{false, false, true}),
            (Refusal{DialogField::Port, -1, FieldRangeText("Port", 0, 65535)}));
}

// The function gets the text and the row it belongs to, and the row comes back both in the
// refusal's Host and in its text. The least time-out that passes is 1; zero, an empty text and
// letters give one and the same refusal.
TEST(SettingsPresenter, ShownTimeoutMayBeLeftOnlyWithATimeOutTheWatchdogCanRunWith) {
  EXPECT_FALSE(ShownTimeoutRefusal("1", 0).has_value());
  EXPECT_EQ(ShownTimeoutRefusal("0", 2),
            (Refusal{DialogField::ShownTimeout, 2, ProbeTimeoutRangeText(2)}));
  EXPECT_EQ(ShownTimeoutRefusal("", 3),
            (Refusal{DialogField::ShownTimeout, 3, ProbeTimeoutRangeText(3)}));
  EXPECT_EQ(ShownTimeoutRefusal("abc", 0),
            (Refusal{DialogField::ShownTimeout, 0, ProbeTimeoutRangeText(0)}));
}

// SettingsFromEntry starts from the settings in force and puts in what the entry and the build
// allow. The test gives both sides different values throughout, so a field taken from the wrong
// side shows up at once.
TEST(SettingsPresenter, SettingsKeepWhatTheBuildDoesNotOffer) {
  Settings inForce;
  inForce.HistoryEnabled = false;
  inForce.HistoryRetentionDays = 99;
  inForce.HistoryMaxSizeMiB = 12;
  inForce.MetricsListen = "127.0.0.1:9101";
  inForce.Restart.Method = ResetMethod::Ssh;
  inForce.Restart.HostKey = "SHA256:abc";
  inForce.Restart.IdentityFile = "C:\\keys\\id";
  inForce.Restart.Port = 2222;
  inForce.Challenges = {"a"};
  inForce.Answers = {"b"};

  DialogEntry entry = GoodEntry();
  entry.Steps[0].Method = ResetMethod::Ssh;
  entry.Steps[0].Port = "x";  // not shown: the port in force stays
  // With kWatchOnly neither this nor the days and the metrics address below may get through; with
  // kEverything at the end of the test the same entry has to deliver them.
  entry.HistoryEnabled = true;
  entry.HistoryDays = "5";
  entry.MetricsListen = "";
  entry.Steps[0].IdentityFile = "";
  entry.Steps[0].HostKey = "";
  entry.Interval = "0x10";
  entry.MaxTimeouts = "-2";
  // The display name has a byte that is not UTF-8 and must arrive unaltered.
  entry.Hosts[2] = TPingRec{"127.0.0.3", true, 250, "Br\xe1na"};
  entry.NotifyEnabled = false;
  entry.HoldOff = "7";
  entry.ResumeGrace = false;
  entry.ResumeGraceSeconds = "nic";   // kept as it was
  entry.Steps[0].Challenges.clear();  // an empty list keeps the script
  entry.Steps[0].Answers.clear();

  // FirstRefusal is not called here. An unreadable text in the entry is therefore left to
  // SettingsFromEntry, which has to keep the value in force.
  const Settings s = SettingsFromEntry(inForce, entry, kWatchOnly);
  // The "0x10" of the entry, read as hexadecimal.
  EXPECT_EQ(s.PingInterval, 16);
  EXPECT_EQ(s.MaxTimeouts, -2);
  EXPECT_EQ(s.ResetHostName, "127.0.0.9");
  EXPECT_EQ(s.Hosts[2].DisplayName, "Br\xe1na");
  EXPECT_EQ(s.Hosts[2].Timeout, 250);
  EXPECT_TRUE(s.Hosts[2].ResetEnabled);
  EXPECT_FALSE(s.NotifyEnabled);
  EXPECT_FALSE(s.HistoryEnabled);
  EXPECT_EQ(s.HistoryRetentionDays, 99);
  EXPECT_EQ(s.HistoryMaxSizeMiB, 12);
  EXPECT_EQ(s.MetricsListen, "127.0.0.1:9101");
  EXPECT_EQ(s.Restart.Method, ResetMethod::Ssh);
  // The entry holds an empty key and an empty identity file. This build has no ssh, so they do not
  // wipe out what is in force; the last part of the test shows that they do where ssh is offered.
  EXPECT_EQ(s.Restart.HostKey, "SHA256:abc");
  EXPECT_EQ(s.Restart.IdentityFile, "C:\\keys\\id");
  EXPECT_EQ(s.Restart.Port, 2222);
  EXPECT_EQ(s.Guard.HoldOffSeconds, 7);
  EXPECT_FALSE(s.Guard.ResumeGrace);
  // "nic" is no number, and inForce left this field at its default, so the default is what stays.
  EXPECT_EQ(s.Guard.ResumeGraceSeconds, kDefaultResumeGraceSeconds);
  EXPECT_EQ(s.Challenges, std::vector<std::string>{"a"});
  EXPECT_EQ(s.Answers, std::vector<std::string>{"b"});

  // The second answer is empty on purpose. It has to be kept, because answers pair with challenges
  // by their position.
  entry.Steps[0].Challenges = {"login:", ">"};
  entry.Steps[0].Answers = {"admin", ""};
  entry.Steps[0].Port = "23";
  const Settings t = SettingsFromEntry(inForce, entry, kWatchOnly);
  EXPECT_EQ(t.Challenges, entry.Steps[0].Challenges);
  EXPECT_EQ(t.Answers, entry.Steps[0].Answers);
  // The method is still ssh and the build still has none, yet a port that reads as a number is put
  // in. It was the unreadable "x" that left 2222 in place above.
  EXPECT_EQ(t.Restart.Port, 23);

  // Where the build offers them, the same fields are put in.
  const Settings u = SettingsFromEntry(inForce, entry, kEverything);
  EXPECT_TRUE(u.HistoryEnabled);
  EXPECT_EQ(u.HistoryRetentionDays, 5);
  // The entry's own "64" from GoodEntry, not the 12 in force.
  EXPECT_EQ(u.HistoryMaxSizeMiB, 64);
  EXPECT_EQ(u.MetricsListen, "");
  EXPECT_EQ(u.Restart.IdentityFile, "");
  // An empty key that is present in the entry clears the key in force. Leaving the key alone is a
  // different state, which the next test covers.
  EXPECT_EQ(u.Restart.HostKey, "");
}

TEST(SettingsPresenter, AHostKeyLeftAloneKeepsTheOneInForce) {
  // The program may learn the device's key while the dialog is open.
  Settings inForce;
  inForce.Restart.HostKey = "SHA256:learnt";
  DialogEntry entry = GoodEntry();
  // HostKey has three states: absent keeps the key in force, an empty text clears it, and any
  // other text replaces it. Writing an empty text here in place of the reset would lose a key
  // learnt in the meantime.
  entry.Steps[0].HostKey.reset();
  EXPECT_EQ(SettingsFromEntry(inForce, entry, kEverything).Restart.HostKey, "SHA256:learnt");
  entry.Steps[0].HostKey = "SHA256:typed";
  EXPECT_EQ(SettingsFromEntry(inForce, entry, kEverything).Restart.HostKey, "SHA256:typed");
}

// Takes settings to an entry and back, with values at the edges of what is accepted: an interval
// of 0, a negative maximum, empty addresses and a name with a byte outside ASCII. The entry in
// between must also pass FirstRefusal, or an untouched dialog could not be closed with OK.
TEST(SettingsPresenter, AnEntryFilledFromSettingsHandsThemBackUnchanged) {
  Settings inForce;
  inForce.PingInterval = 0;
  inForce.MaxTimeouts = -1;
  inForce.ResetHostName = "";
  inForce.Hosts[1].Address = "";
  inForce.Hosts[1].DisplayName = "Br\xe1na";
  inForce.Hosts[3].Timeout = 7;
  inForce.Hosts[3].ResetEnabled = false;
  inForce.HistoryEnabled = false;
  inForce.HistoryRetentionDays = 30;
  inForce.HistoryMaxSizeMiB = 8;
  inForce.MetricsListen = "127.0.0.1:9101";
  inForce.Restart.Method = ResetMethod::Http;
  inForce.Restart.Port = 8080;
  inForce.Restart.Url = "http://127.0.0.9/reboot";
  inForce.Restart.HttpMethod = "GET";
  inForce.Restart.HostKey = "SHA256:k";
  inForce.Guard.HoldOffSeconds = 0;
  inForce.Guard.MaxPerHour = 4;
  inForce.Guard.ResumeGrace = false;
  inForce.Guard.ResumeGraceSeconds = 12;
  inForce.Challenges = {"login:", "#"};
  inForce.Answers = {"admin", "reboot"};
  // Every check, and the fields of the others beside each.
  inForce.Hosts[0].Port = 8443;
  inForce.Hosts[0].Url = "http://127.0.0.1/";
  inForce.Hosts[1].Check = HostCheck::Tcp;
  inForce.Hosts[1].Port = 0;
  inForce.Hosts[1].Query = "lab.example";
  inForce.Hosts[2].Check = HostCheck::Dns;
  inForce.Hosts[2].Query = "\x9Akola.example";
  inForce.Hosts[3].Check = HostCheck::Http;
  inForce.Hosts[3].Url = "HTTPS://127.0.0.4:8443/health";
  inForce.Hosts[3].Port = 22;
  inForce.MinHostsDown = 2;
  // The order is window, loss, median, restart switch, delay. The numbers are the largest accepted
  // ones.
  inForce.Degraded = DegradedSettings{1000, 100, 60000, true, 86400};
  // With kWatchOnly the history and metrics values come from the settings in force, with
  // kEverything from the entry's texts. The results must not differ.
  for (const Capabilities& can : {kWatchOnly, kEverything}) {
    const DialogEntry entry = EntryFromSettings(inForce);
    // Stops the test if the filled entry is refused, as comparing the settings would then say
    // little.
    ASSERT_EQ(FirstRefusal(entry, can), std::nullopt);
    const Settings s = SettingsFromEntry(inForce, entry, can);
    EXPECT_EQ(s.PingInterval, 0);
    EXPECT_EQ(s.MaxTimeouts, -1);
    EXPECT_EQ(s.ResetHostName, "");
    for (int n = 0; n < kHostCount; ++n) {
      EXPECT_EQ(s.Hosts[n].Address, inForce.Hosts[n].Address) << n;
      EXPECT_EQ(s.Hosts[n].DisplayName, inForce.Hosts[n].DisplayName) << n;
      EXPECT_EQ(s.Hosts[n].Timeout, inForce.Hosts[n].Timeout) << n;
      EXPECT_EQ(s.Hosts[n].ResetEnabled, inForce.Hosts[n].ResetEnabled) << n;
    }
    EXPECT_FALSE(s.HistoryEnabled);
    EXPECT_EQ(s.HistoryRetentionDays, 30);
    EXPECT_EQ(s.HistoryMaxSizeMiB, 8);
    EXPECT_EQ(s.MetricsListen, "127.0.0.1:9101");
    EXPECT_EQ(s.Restart.Method, ResetMethod::Http);
    EXPECT_EQ(s.Restart.Port, 8080);
    EXPECT_EQ(s.Restart.Url, "http://127.0.0.9/reboot");
    EXPECT_EQ(s.Restart.HttpMethod, "GET");
    EXPECT_EQ(s.Restart.HostKey, "SHA256:k");
    EXPECT_EQ(s.Guard.HoldOffSeconds, 0);
    EXPECT_EQ(s.Guard.MaxPerHour, 4);
    EXPECT_FALSE(s.Guard.ResumeGrace);
    EXPECT_EQ(s.Guard.ResumeGraceSeconds, 12);
    EXPECT_EQ(s.Challenges, inForce.Challenges);
    EXPECT_EQ(s.Answers, inForce.Answers);
    ExpectSameChecks(s, inForce);
    EXPECT_EQ(s.MinHostsDown, 2);
    ExpectDegraded(s.Degraded, {.Window = 1000,
                                .LossPercent = 100,
                                .RttMs = 60000,
                                .Reset = true,
                                .ResetAfterSeconds = 86400});
  }
}

// What the checks page hands back: each row's check with the field of that
// check; the fields of the other checks, and a restart delay refused while
// it cannot be edited, keep what is in force.
TEST(SettingsPresenter, TheChecksPageHandsBackEachRowsCheckWithItsField) {
  // Row 0 is pinged but holds values for the three other checks, and row 3 has a URL in force. The
  // values differ from the typed ones, which makes it visible whether a field was kept or
  // replaced.
  Settings inForce;
  inForce.Hosts[0].Port = 8443;
  inForce.Hosts[0].Query = "old.example";
  inForce.Hosts[0].Url = "http://127.0.0.9/old";
  inForce.Hosts[3].Check = HostCheck::Http;
  inForce.Hosts[3].Url = "http://127.0.0.4/";
  inForce.Degraded.ResetAfterSeconds = 120;
  DialogEntry entry = EntryFromSettings(inForce);
  // The entry gets the fields of the unused checks as well, so they are there when the user
  // changes the row's check.
  EXPECT_EQ(entry.Checks[0],
            (CheckEntry{HostCheck::Icmp, "8443", "old.example", "http://127.0.0.9/old"}));
  EXPECT_EQ(entry.MinHostsDown, "0");
  EXPECT_EQ(entry.DegradedWindow, "30");
  EXPECT_EQ(entry.DegradedLossPercent, "20");
  EXPECT_EQ(entry.DegradedRttMs, "0");
  EXPECT_FALSE(entry.DegradedReset);
  EXPECT_EQ(entry.DegradedResetAfterSeconds, "120");

  // Each row changes its check and gets text in the fields the new check does not use. From row 0,
  // now tcp, just the "2222" may be taken; the typed query and URL must be dropped in favour of
  // the old ones.
  entry.Checks[0] = CheckEntry{HostCheck::Tcp, "2222", "typed.example", "http://typed/"};
  entry.Checks[1] = CheckEntry{HostCheck::Dns, "x", "", "x"};
  entry.Checks[2] = CheckEntry{HostCheck::Http, "x", "x", "https://127.0.0.3/"};
  entry.Checks[3] = CheckEntry{HostCheck::Icmp, "x", "x", "x"};
  entry.MinHostsDown = "3";
  entry.DegradedWindow = "10";
  entry.DegradedLossPercent = "50";
  entry.DegradedRttMs = "800";
  // Below the least delay of 1, yet the entry passes, since DegradedReset is still off. The 120 in
  // force has to remain.
  entry.DegradedResetAfterSeconds = "0";
  ASSERT_EQ(FirstRefusal(entry, kWatchOnly), std::nullopt);
  const Settings s = SettingsFromEntry(inForce, entry, kWatchOnly);
  EXPECT_EQ(s.Hosts[0].Check, HostCheck::Tcp);
  EXPECT_EQ(s.Hosts[0].Port, 2222);
  EXPECT_EQ(s.Hosts[0].Query, "old.example");
  EXPECT_EQ(s.Hosts[0].Url, "http://127.0.0.9/old");
  EXPECT_EQ(s.Hosts[1].Check, HostCheck::Dns);
  EXPECT_EQ(s.Hosts[1].Query, "");  // the root zone
  // The typed "x" belongs to a check this row does not use, so the port stays at the 0 in force.
  EXPECT_EQ(s.Hosts[1].Port, 0);
  EXPECT_EQ(s.Hosts[2].Check, HostCheck::Http);
  EXPECT_EQ(s.Hosts[2].Url, "https://127.0.0.3/");
  EXPECT_EQ(s.Hosts[2].Query, "");
  // Pinged again: the URL stays for when the check comes back.
  EXPECT_EQ(s.Hosts[3].Check, HostCheck::Icmp);
  EXPECT_EQ(s.Hosts[3].Url, "http://127.0.0.4/");
  EXPECT_EQ(s.Hosts[3].Port, 0);
  EXPECT_EQ(s.MinHostsDown, 3);
  ExpectDegraded(
      s.Degraded,
      {.Window = 10, .LossPercent = 50, .RttMs = 800, .Reset = false, .ResetAfterSeconds = 120});

  // With the switch on the delay counts, and 600 is within 1 to 86400, so it replaces the 120.
  entry.DegradedReset = true;
  entry.DegradedResetAfterSeconds = "600";
  const Settings on = SettingsFromEntry(inForce, entry, kWatchOnly);
  EXPECT_TRUE(on.Degraded.Reset);
  EXPECT_EQ(on.Degraded.ResetAfterSeconds, 600);
}

// The lists offer every check in one order, each with its one field.
TEST(SettingsPresenter, EachCheckHasItsCaptionAndItsField) {
  // The order is part of the check, because the table below is matched to it by position.
  EXPECT_EQ(OfferedChecks(), (std::vector<HostCheck>{HostCheck::Icmp, HostCheck::Tcp,
                                                     HostCheck::Dns, HostCheck::Http}));
  const std::pair<const char*, CheckParameter> expected[] = {{"ping (ICMP)", CheckParameter::None},
                                                             {"TCP", CheckParameter::Port},
                                                             {"DNS", CheckParameter::Query},
                                                             {"HTTP", CheckParameter::Url}};
  for (size_t n = 0; n < std::size(expected); ++n) {
    const HostCheck check = OfferedChecks()[n];
    // Compares the characters; two const char* captions with the same text may well have different
    // addresses.
    EXPECT_STREQ(CheckCaption(check), expected[n].first);
    EXPECT_EQ(CheckParameterOf(check), expected[n].second) << expected[n].first;
  }
}

TEST(SettingsPresenter, AFieldLeftAloneKeepsTheFilesBytes) {
  // "Brána" in Windows-1250, shown decoded.
  EXPECT_EQ(FieldBytes("Br\xc3\xa1na", "Br\xe1na"), "Br\xe1na");
  // The letter without its accent is not what the stored bytes decode to, so the field was edited
  // and the typed text wins.
  EXPECT_EQ(FieldBytes("Brana", "Br\xe1na"), "Brana");
  EXPECT_EQ(FieldBytes("Host 1", "Host 1"), "Host 1");
  // With nothing stored there are no bytes to keep.
  EXPECT_EQ(FieldBytes("typed", ""), "typed");
}

TEST(SettingsPresenter, SshIsOfferedWhereTheBuildHasItElseOnlyToKeepTheFilesMethod) {
  using M = ResetMethod;
  // Also the order in which the methods are listed; the shorter lists below leave ssh out without
  // moving the others.
  const std::vector<M> all{M::Telnet, M::Ssh, M::Http, M::Command};
  EXPECT_EQ(OfferedMethods(M::Telnet, kWatchOnly),
            (std::vector<M>{M::Telnet, M::Http, M::Command}));
  EXPECT_EQ(OfferedMethods(M::Http, kWatchOnly), (std::vector<M>{M::Telnet, M::Http, M::Command}));
  // With ssh in force the list has it even in a build without ssh, in its usual place. Otherwise
  // the box could not show the current method, and a save might change it.
  EXPECT_EQ(OfferedMethods(M::Ssh, kWatchOnly), all);
  // Where ssh is offered the method in force makes no difference to the list.
  for (const M method : all) EXPECT_EQ(OfferedMethods(method, kEverything), all);
  EXPECT_STREQ(MethodCaption(M::Command), "Příkaz");
  EXPECT_STREQ(MethodCaption(M::Telnet), "Telnet (skript)");
  EXPECT_STREQ(MethodCaption(M::Ssh), "SSH");
  EXPECT_STREQ(MethodCaption(M::Http), "HTTP");

  // An ssh the build cannot use shows its note instead of its fields, no port.
  EXPECT_FALSE(MethodFieldsShown(M::Ssh, kWatchOnly));
  EXPECT_TRUE(MethodFieldsShown(M::Ssh, kEverything));
  EXPECT_TRUE(MethodFieldsShown(M::Http, kWatchOnly));
  EXPECT_FALSE(PortShown(M::Ssh, kWatchOnly));
  EXPECT_TRUE(PortShown(M::Ssh, kEverything));
  EXPECT_TRUE(PortShown(M::Telnet, kWatchOnly));
  // Of the four methods only telnet and ssh show a port, even in the build that can do everything.
  // FirstRefusal leaves the port of an http step unread to match.
  EXPECT_FALSE(PortShown(M::Http, kEverything));
  EXPECT_FALSE(PortShown(M::Command, kEverything));
}

// The title names the history only for the build that has it.
TEST(SettingsPresenter, TheSecondPageIsNamedForWhatItHolds) {
  EXPECT_STREQ(NotifyPageTitle(kEverything), "Historie a upozornění");
  EXPECT_STREQ(NotifyPageTitle(kWatchOnly), "Upozornění");
}

// The script editor's rules, on a list of steps with one selected (-1: none).
TEST(SettingsPresenter, ScriptEditorAddsRemovesAndMovesTheSelectedStep) {
  struct ButtonsCase {
    int Selected;
    int Steps;
    // The first flag is on for any valid row, the second falls away on the first row and the third
    // on the last. A single step, {0, 1}, is both first and last, which leaves just the first
    // flag.
    ScriptButtons Enabled;
  };
  const ButtonsCase buttons[] = {
      {-1, 0, {false, false, false}}, {-1, 3, {false, false, false}}, {0, 1, {true, false, false}},
      {0, 3, {true, false, true}},    {1, 3, {true, true, true}},     {2, 3, {true, true, false}},
      {3, 3, {false, false, false}},  // a stale selection enables nothing
  };
  // A selected row equal to the number of steps is one past the end. It gives the same answer as
  // no selection.
  for (const ButtonsCase& c : buttons) {
    EXPECT_EQ(ScriptButtonsFor(c.Selected, c.Steps), c.Enabled) << c.Selected << " of " << c.Steps;
  }

  // "Přidat": after the selected step, else at the end.
  EXPECT_EQ(AddedStepRow(-1, 0), 0);
  EXPECT_EQ(AddedStepRow(-1, 3), 3);
  // The result is the new step's own row: after row 0 of three steps comes row 1, while row 2 is
  // the last and gives 3, the end of the list.
  EXPECT_EQ(AddedStepRow(0, 3), 1);
  EXPECT_EQ(AddedStepRow(2, 3), 3);

  // "Odebrat": the step that took its place, else the new last one, else none.
  EXPECT_EQ(SelectedAfterRemoval(0, 2), 0);
  // The arguments are the removed row and the number of steps left. Row 2 went and two steps
  // remain, rows 0 and 1, so row 2 no longer exists and the last one, 1, is taken.
  EXPECT_EQ(SelectedAfterRemoval(2, 2), 1);
  EXPECT_EQ(SelectedAfterRemoval(0, 0), -1);

  // "Nahoru" and "Dolů" stop at the ends.
  EXPECT_EQ(MoveTarget(1, -1, 3), 0);
  EXPECT_EQ(MoveTarget(1, 1, 3), 2);
  EXPECT_EQ(MoveTarget(0, -1, 3), -1);
  EXPECT_EQ(MoveTarget(2, 1, 3), -1);
  // No selection has to be caught by itself: -1 + 1 is 0, which would look like a valid target.
  EXPECT_EQ(MoveTarget(-1, 1, 3), -1);
}

// The mask is eight bullets whatever the answer's length, so the list does not give the length
// away. An empty answer stays empty, which keeps a step without an answer recognisable.
TEST(SettingsPresenter, AnswersAreListedMaskedAtOneLength) {
  const std::string mask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  EXPECT_EQ(ListedAnswer("y", false), mask);
  EXPECT_EQ(ListedAnswer("a much longer answer", false), mask);
  EXPECT_EQ(ListedAnswer("", false), "");
  EXPECT_EQ(ListedAnswer("reset system", true), "reset system");
}

// ---- the ladder's steps and the new guard rails ------------------------------

TEST(SettingsPresenter, EachStepKeepsItsOwnFieldsBetweenEntryAndSettings) {
  Settings inForce;
  inForce.ResetHostName = "127.0.0.9";
  inForce.Restart.Method = ResetMethod::Ssh;
  inForce.Restart.Command = "reboot";
  inForce.Challenges = {"login:"};
  inForce.Answers = {"admin"};
  // Settings and the entry number the ladder differently. In Settings step 1 lives in
  // ResetHostName, Restart, Challenges and Answers, and Steps[0] is step 2; in a DialogEntry
  // Steps[0] is step 1. EntryStep and ResetStep take the step's number from 1 and hide the
  // difference.
  ResetStepSettings& second = inForce.Steps[0];
  second.Enabled = true;
  second.HostName = "127.0.0.20";
  second.Restart.Method = ResetMethod::Http;
  second.Restart.Url = "http://127.0.0.20/cycle";
  second.Restart.Password = "plug";
  second.Challenges = {"password:"};
  second.Answers = {"x"};
  ResetStepSettings& third = inForce.Steps[1];
  // A step left out still has to keep its device, port and script, so that switching it on later
  // finds them.
  third.Enabled = false;
  third.HostName = "127.0.0.30";
  third.Restart.Port = 2323;
  third.Challenges = {"modem>"};
  third.Answers = {"cycle usb"};
  inForce.Guard.VerifySeconds = 90;
  inForce.Guard.BackoffMaxSeconds = 0;
  inForce.Guard.SkipWhenBeyond = true;
  inForce.Guard.QuietHours = "22:00-06:30,12:00-12:15";

  const DialogEntry entry = EntryFromSettings(inForce);
  EXPECT_EQ(entry.ShownStep, 1);
  // Step 1 has no device of its own; EntryStep fills it from the entry's reset host.
  EXPECT_EQ(EntryStep(entry, 1).Device, "127.0.0.9");
  EXPECT_TRUE(EntryStep(entry, 1).Enabled);
  EXPECT_EQ(EntryStep(entry, 2).Url, "http://127.0.0.20/cycle");
  EXPECT_EQ(EntryStep(entry, 3).Port, "2323");
  EXPECT_FALSE(EntryStep(entry, 3).Enabled);
  EXPECT_EQ(entry.VerifySeconds, "90");
  EXPECT_EQ(entry.QuietHours, "22:00-06:30,12:00-12:15");
  for (const Capabilities& can : {kWatchOnly, kEverything}) {
    ASSERT_EQ(FirstRefusal(entry, can), std::nullopt);
    // The base is a default Settings and not inForce, so whatever is found below must have come
    // through the entry. A field lost on the way would show the default.
    const Settings s = SettingsFromEntry(Settings(), entry, can);
    for (int step = 1; step <= kMaxResetSteps; ++step) {
      SCOPED_TRACE(step);
      // ResetStep gives step 1 in the same form as the others, so one set of comparisons does for
      // the whole ladder.
      const ResetStepSettings back = ResetStep(s, step);
      const ResetStepSettings was = ResetStep(inForce, step);
      EXPECT_EQ(back.Enabled, was.Enabled);
      EXPECT_EQ(back.HostName, was.HostName);
      EXPECT_EQ(back.Restart.Method, was.Restart.Method);
      EXPECT_EQ(back.Restart.Url, was.Restart.Url);
      EXPECT_EQ(back.Restart.Password, was.Restart.Password);
      EXPECT_EQ(back.Restart.Port, was.Restart.Port);
      EXPECT_EQ(back.Restart.Command, was.Restart.Command);
      EXPECT_EQ(back.Challenges, was.Challenges);
      EXPECT_EQ(back.Answers, was.Answers);
    }
    EXPECT_EQ(s.Guard.VerifySeconds, 90);
    EXPECT_EQ(s.Guard.BackoffMaxSeconds, 0);
    EXPECT_TRUE(s.Guard.SkipWhenBeyond);
    EXPECT_EQ(s.Guard.QuietHours, "22:00-06:30,12:00-12:15");
  }
}

TEST(SettingsPresenter, SwappingTheShownStepMovesOnlyThatStepsFields) {
  DialogEntry entry = LadderEntry();
  // A copy from before the edits, to tell the fields that had to change from those that had to
  // stay.
  const DialogEntry before = entry;
  // The page shows step 2, its fields edited, then step 3, then step 1.
  StepEntry second = EntryStep(entry, 2);
  // Edits a copy; the entry changes when SetEntryStep writes the copy back, as the dialog does on
  // showing another step.
  second.Url = "http://127.0.0.20/";
  second.Method = ResetMethod::Http;
  SetEntryStep(entry, 2, second);
  StepEntry first = EntryStep(entry, 1);
  // Step 1's device is the reset host of the first page, and step 1 is always enabled.
  // SetEntryStep must drop both of these values while taking the command.
  first.Device = "ignored: the first page's";
  first.Enabled = false;
  first.Command = "reboot now";
  SetEntryStep(entry, 1, first);

  // Checked after step 1 was written too, so that write did not disturb step 2.
  EXPECT_EQ(EntryStep(entry, 2), second);
  EXPECT_EQ(EntryStep(entry, 3), EntryStep(before, 3));
  EXPECT_EQ(entry.ResetHost, before.ResetHost);
  EXPECT_EQ(EntryStep(entry, 1).Device, before.ResetHost);
  EXPECT_TRUE(EntryStep(entry, 1).Enabled);
  EXPECT_EQ(entry.Steps[0].Command, "reboot now");
  EXPECT_EQ(entry.Steps[0].Challenges, before.Steps[0].Challenges);

  // What a dry run of the shown step gets: the fields as they are, unsaved.
  const ResetStepSettings tried = StepFromEntry(Settings(), entry, 2, kEverything);
  EXPECT_TRUE(tried.Enabled);
  EXPECT_EQ(tried.HostName, "127.0.0.20");
  EXPECT_EQ(tried.Restart.Method, ResetMethod::Http);
  EXPECT_EQ(tried.Restart.Url, "http://127.0.0.20/");
  EXPECT_EQ(StepFromEntry(Settings(), entry, 1, kEverything).Restart.Command, "reboot now");
  EXPECT_EQ(StepFromEntry(Settings(), entry, 1, kEverything).HostName, before.ResetHost);

  EXPECT_EQ(StepChoices(), (std::vector<std::string>{"Krok 1", "Krok 2", "Krok 3"}));
  EXPECT_FALSE(StepHasOwnDevice(1));
  EXPECT_TRUE(StepHasOwnDevice(2));
  EXPECT_TRUE(StepHasOwnDevice(3));
}

// FirstRefusal would stop this entry, but SettingsFromEntry has to hold its own: a verdict time
// below 1 or unreadable quiet hours leave the value in force and do not end up in the settings.
TEST(SettingsPresenter, RefusedGuardValuesKeepTheOnesInForce) {
  Settings inForce;
  inForce.Guard.VerifySeconds = 90;
  inForce.Guard.QuietHours = "01:00-02:00";
  DialogEntry entry = EntryFromSettings(inForce);
  entry.VerifySeconds = "0";
  entry.QuietHours = "soon";
  const Settings s = SettingsFromEntry(inForce, entry, kEverything);
  EXPECT_EQ(s.Guard.VerifySeconds, 90);
  EXPECT_EQ(s.Guard.QuietHours, "01:00-02:00");
  // An empty text is a valid value that switches the quiet hours off, unlike "soon", so here the
  // ones in force must go.
  entry.QuietHours = "";
  EXPECT_EQ(SettingsFromEntry(inForce, entry, kEverything).Guard.QuietHours, "");
}

TEST(ResetCheckText, SaysWhatTheDryRunFound) {
  struct Case {
    // The fields in order: whether the run succeeded, the step it ended in, the error, and what
    // the device sent last. The device's text appears after a failure if there is any; after a
    // success, "Welcome" is left out. The step number is not added, as the error may name it
    // already.
    ResetCheckResult Result;
    std::string Text;
  };
  const std::vector<Case> cases = {
      {{true, 0, "", ""}, "Zkouška proběhla, restart by měl projít."},
      {{true, 0, "", "Welcome"}, "Zkouška proběhla, restart by měl projít."},
      {{false, 2, "invalid response in step #2", "Login incorrect"},
       "Zkouška selhala: invalid response in step #2\nZařízení poslalo: Login incorrect"},
      {{false, 1, "cannot connect to 127.0.0.9", ""},
       "Zkouška selhala: cannot connect to 127.0.0.9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResetCheckText(c.Result), c.Text);
}

// A check the test lets end: it waits for release (or the run's stop).
struct HeldCheck {
  // A manual event stays set once it is set. A later run thus finds Release still set and ends
  // without being released again.
  Event Entered{Event::Mode::Manual, false};
  Event Release{Event::Mode::Manual, false};
  // Guards Tried and Stopped, which the run's thread writes and the test reads.
  std::mutex Lock;
  std::vector<std::string> Tried;  // the steps' devices, in order
  bool Stopped = false;

  ResetCheckFunction Function() {
    // The lambda holds a pointer to this struct, so a HeldCheck has to outlive the run that uses
    // it. The tests declare it before the ResetCheckRun for that reason.
    return [this](const ResetStepSettings& step, const Event& stop) {
      {
        // The lock lasts for this block alone. Held any longer, it would still be owned during the
        // wait below, and taking it again for Stopped would lock the same mutex twice.
        const std::lock_guard<std::mutex> lock(Lock);
        Tried.push_back(step.HostName);
      }
      // Set after the device is noted, so a test that has waited for Entered can count on the
      // entry in Tried.
      Entered.Set();
      // Waits in slices of 10 ms and looks at stop in between, because it can wait for one event
      // at a time. A stop is therefore noticed within about one slice.
      while (!Release.Wait(10)) {
        if (stop.IsSet()) {
          const std::lock_guard<std::mutex> lock(Lock);
          Stopped = true;
          return ResetCheckResult{false, 1, "cancelled", ""};
        }
      }
      // A failure with a device text, which lets the test recognise the full wording that the run
      // passes on.
      return ResetCheckResult{false, 3, "invalid response in step #3", "Login incorrect"};
    };
  }
};

// One minute. A wait returns as soon as its event is set, so this length costs time only when
// something has gone wrong.
constexpr uint32_t kPatientMs = 60'000;

TEST(ResetCheckRun, OneRunAtATimeAndItsTextAtTheEnd) {
  HeldCheck check;
  // What the runs' ends touch outlives the run, which waits for them.
  Event done(Event::Mode::Manual, false);
  // A second event for the second run: done is manual and stays set after the first, so waiting on
  // it again would return at once.
  Event again(Event::Mode::Manual, false);
  std::string text;
  bool runningAtDone = true;
  ResetCheckRun run(check.Function());
  ASSERT_TRUE(run.Available());
  ResetStepSettings step;
  step.HostName = "127.0.0.20";
  // The callback runs on the run's thread. It writes text before it sets done, and the test reads
  // text after waiting for done, which keeps the two apart without a lock.
  ASSERT_TRUE(run.Start(step, [&](const ResetCheckResult& result, const std::string& said) {
    EXPECT_FALSE(result.Ok);
    text = said;
    done.Set();
  }));
  // Without this wait the check might not have begun, and the questions about a run in progress
  // would depend on timing.
  ASSERT_TRUE(check.Entered.Wait(kPatientMs));
  EXPECT_TRUE(run.Running());
  ResetStepSettings other;
  other.HostName = "127.0.0.30";
  // Refused, not queued: the list of tried devices at the end has this host once, from the later
  // start.
  EXPECT_FALSE(run.Start(other, nullptr));
  check.Release.Set();
  ASSERT_TRUE(done.Wait(kPatientMs));
  // By the time the callback has signalled, the run must already count as ended. If that came
  // after the callback, this could still read true, and the next Start could be refused.
  runningAtDone = run.Running();
  EXPECT_FALSE(runningAtDone);
  EXPECT_EQ(text,
            "Zkouška selhala: invalid response in step #3\nZařízení poslalo: Login incorrect");

  // The next run goes ahead once the last one has ended.
  ASSERT_TRUE(run.Start(other, [&](const ResetCheckResult&, const std::string&) { again.Set(); }));
  // Nobody releases this run; Release is still set from the first one, so it passes straight
  // through.
  ASSERT_TRUE(again.Wait(kPatientMs));
  const std::lock_guard<std::mutex> lock(check.Lock);
  // Two entries for three calls of Start: the refused one did not reach the check.
  EXPECT_EQ(check.Tried, (std::vector<std::string>{"127.0.0.20", "127.0.0.30"}));
}

TEST(ResetCheckRun, EndingStopsTheRunAndTellsNothing) {
  HeldCheck check;
  bool told = false;
  {
    // The inner block ends the run's life while its check is still held. Release is not set in
    // this test, so the stop from the destructor is the one thing that can end the check.
    ResetCheckRun run(check.Function());
    ASSERT_TRUE(run.Start(ResetStepSettings(),
                          [&](const ResetCheckResult&, const std::string&) { told = true; }));
    // The check has to be in its waiting loop before the block ends, or Stopped might not get set.
    ASSERT_TRUE(check.Entered.Wait(kPatientMs));
  }
  // Read without the lock: the run's destructor has waited for its thread, so nothing writes any
  // more. The callback must not have been called, since what it would touch may be going away
  // together with the run.
  EXPECT_TRUE(check.Stopped);
  EXPECT_FALSE(told);
  // Without a check nothing runs.
  ResetCheckRun none(nullptr);
  // An empty function is a valid way to say that there is no check. Start then returns false and
  // does not call it.
  EXPECT_FALSE(none.Available());
  EXPECT_FALSE(none.Start(ResetStepSettings(), nullptr));
}

}  // namespace
}  // namespace pingard
