// GCC 12 at -O3 sees an overlap in libstdc++'s copy of a short literal into a
// string that cannot happen (a known false positive); MinGW builds this test so.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "ui/win32/settings_dialog_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/model/message_boxes.h"
#include "ui/model/message_texts.h"
#include "ui/model/settings_checks.h"

namespace pingard::win32 {
namespace {

// Every field acceptable; the cases below spoil one or two.
DialogEntry GoodEntry() {
  DialogEntry e;
  e.Interval = "2000";
  e.MaxTimeouts = "5";
  e.ResetHost = "127.0.0.9";
  e.ShownHost = 1;
  e.ShownTimeout = "1000";
  for (int n = 0; n < kHostCount; ++n) {
    e.Hosts[n] = HostEntry{"127.0.0." + std::to_string(n + 1), "Host", 1000, false};
  }
  e.Method = ResetMethod::Telnet;
  e.PortShown = true;
  e.Port = "0";
  e.Challenges = {"login:"};
  e.Answers = {"admin"};
  e.ShownSteps = 1;
  e.HoldOff = "60";
  e.MaxPerHour = "0";
  e.ResumeGrace = true;
  e.ResumeGraceSeconds = "30";
  return e;
}

TEST(SettingsDialogChecks, FirstRefusalNamesTheFieldAndTheQtDialogsText) {
  const std::string invalid = kInvalidValueText;
  const std::string maxSeconds = "2147483647";
  struct Case {
    const char* Name;
    std::function<void(DialogEntry&)> Spoil;
    DialogField Field;
    int Host;
    std::string Text;
  };
  const std::vector<Case> cases = {
      {"shown time-out not a number", [](DialogEntry& e) { e.ShownTimeout = "1s"; },
       DialogField::ShownTimeout, 1, invalid},
      {"shown time-out zero", [](DialogEntry& e) { e.ShownTimeout = "0"; },
       DialogField::ShownTimeout, 1, ProbeTimeoutRangeText(1)},
      {"MaxTimeouts not a number", [](DialogEntry& e) { e.MaxTimeouts = ""; },
       DialogField::MaxTimeouts, -1, invalid},
      {"interval negative", [](DialogEntry& e) { e.Interval = "-1"; }, DialogField::Interval, -1,
       IntervalRangeText()},
      {"interval with a trailing blank", [](DialogEntry& e) { e.Interval = "2000 "; },
       DialogField::Interval, -1, invalid},
      {"another host's time-out", [](DialogEntry& e) { e.Hosts[3].Timeout = 0; },
       DialogField::HostTimeout, 3, ProbeTimeoutRangeText(3)},
      {"a blank address", [](DialogEntry& e) { e.Hosts[2].Address = " \t"; },
       DialogField::HostAddress, 2, EmptyAddressText(2)},
      {"the first host before the last",
       [](DialogEntry& e) {
         e.Hosts[0].Address = "";
         e.Hosts[3].Timeout = -5;
       },
       DialogField::HostAddress, 0, EmptyAddressText(0)},
      {"port above 65535", [](DialogEntry& e) { e.Port = "65536"; }, DialogField::Port, -1,
       FieldRangeText("Port", 0, 65535)},
      {"port not a number", [](DialogEntry& e) { e.Port = "telnet"; }, DialogField::Port, -1,
       invalid},
      {"hold-off negative", [](DialogEntry& e) { e.HoldOff = "-1"; }, DialogField::HoldOff, -1,
       invalid + "\nPo úspěšném restartu čekat (s) musí být 0 až " + maxSeconds + "."},
      {"restarts per hour negative", [](DialogEntry& e) { e.MaxPerHour = "$FFFFFFFF"; },
       DialogField::MaxPerHour, -1, FieldRangeText("Nejvýše restartů za hodinu", 0, 2147483647)},
      {"grace seconds while on", [](DialogEntry& e) { e.ResumeGraceSeconds = "x"; },
       DialogField::ResumeGraceSeconds, -1, invalid},
      {"telnet script emptied",
       [](DialogEntry& e) {
         e.Challenges.clear();
         e.Answers.clear();
       },
       DialogField::Script, -1, EmptyScriptText()},
      {"the watch page before the restart page",
       [](DialogEntry& e) {
         e.Port = "-1";
         e.Interval = "x";
       },
       DialogField::Interval, -1, invalid},
  };
  for (const Case& c : cases) {
    DialogEntry entry = GoodEntry();
    c.Spoil(entry);
    const std::optional<Refusal> refusal = FirstRefusal(entry);
    ASSERT_TRUE(refusal.has_value()) << c.Name;
    EXPECT_EQ(*refusal, (Refusal{c.Field, c.Host, c.Text})) << c.Name;
  }
}

TEST(SettingsDialogChecks, AcceptsWhatTheWatchdogCanRunWith) {
  const std::vector<std::function<void(DialogEntry&)>> accepted = {
      [](DialogEntry&) {},
      // A maximum of 0 or less only makes resets come sooner; an interval of 0 probes back to back.
      [](DialogEntry& e) { e.MaxTimeouts = "-3"; },
      [](DialogEntry& e) { e.Interval = "0"; },
      [](DialogEntry& e) { e.Interval = "$10"; },
      // A port the page does not show, and grace seconds while the grace is off, are not checked.
      [](DialogEntry& e) {
        e.Method = ResetMethod::Http;
        e.PortShown = false;
        e.Port = "x";
      },
      [](DialogEntry& e) {
        e.ResumeGrace = false;
        e.ResumeGraceSeconds = "-1";
      },
      // An empty script is refused only where the telnet method uses it, and
      // only when the file had one.
      [](DialogEntry& e) {
        e.Method = ResetMethod::Command;
        e.PortShown = false;
        e.Challenges.clear();
        e.Answers.clear();
      },
      [](DialogEntry& e) {
        e.Challenges.clear();
        e.Answers.clear();
        e.ShownSteps = 0;
      },
  };
  for (size_t n = 0; n < accepted.size(); ++n) {
    DialogEntry entry = GoodEntry();
    accepted[n](entry);
    EXPECT_FALSE(FirstRefusal(entry).has_value()) << "case " << n;
  }
}

TEST(SettingsDialogChecks, ShownTimeoutMayBeLeftOnlyWithATimeOutTheWatchdogCanRunWith) {
  EXPECT_FALSE(ShownTimeoutRefusal("1", 0).has_value());
  EXPECT_EQ(ShownTimeoutRefusal("0", 2),
            (Refusal{DialogField::ShownTimeout, 2, ProbeTimeoutRangeText(2)}));
  EXPECT_EQ(ShownTimeoutRefusal("", 3), (Refusal{DialogField::ShownTimeout, 3, kInvalidValueText}));
}

TEST(SettingsDialogChecks, SettingsKeepWhatTheDialogDoesNotShow) {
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
  entry.Method = ResetMethod::Ssh;
  entry.PortShown = false;
  entry.Port = "x";  // not shown: the port in force stays
  entry.Interval = "0x10";
  entry.MaxTimeouts = "-2";
  entry.Hosts[2] = HostEntry{"127.0.0.3", "Br\xe1na", 250, true};
  entry.NotifyEnabled = false;
  entry.HoldOff = "7";
  entry.ResumeGrace = false;
  entry.ResumeGraceSeconds = "nic";  // kept as it was
  entry.Challenges.clear();          // an empty list keeps the script
  entry.Answers.clear();

  const Settings s = SettingsFromEntry(inForce, entry);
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
  EXPECT_EQ(s.Restart.HostKey, "SHA256:abc");
  EXPECT_EQ(s.Restart.IdentityFile, "C:\\keys\\id");
  EXPECT_EQ(s.Restart.Port, 2222);
  EXPECT_EQ(s.Guard.HoldOffSeconds, 7);
  EXPECT_FALSE(s.Guard.ResumeGrace);
  EXPECT_EQ(s.Guard.ResumeGraceSeconds, kDefaultResumeGraceSeconds);
  EXPECT_EQ(s.Challenges, std::vector<std::string>{"a"});
  EXPECT_EQ(s.Answers, std::vector<std::string>{"b"});

  entry.Challenges = {"login:", ">"};
  entry.Answers = {"admin", ""};
  entry.Port = "23";
  const Settings t = SettingsFromEntry(inForce, entry);
  EXPECT_EQ(t.Challenges, entry.Challenges);
  EXPECT_EQ(t.Answers, entry.Answers);
  EXPECT_EQ(t.Restart.Port, 23);
}

TEST(SettingsDialogChecks, AFieldLeftAloneKeepsTheFilesBytes) {
  // "Brána" in Windows-1250, shown decoded.
  EXPECT_EQ(FieldBytes("Br\xc3\xa1na", "Br\xe1na"), "Br\xe1na");
  EXPECT_EQ(FieldBytes("Brana", "Br\xe1na"), "Brana");
  EXPECT_EQ(FieldBytes("Host 1", "Host 1"), "Host 1");
  EXPECT_EQ(FieldBytes("typed", ""), "typed");
}

TEST(SettingsDialogChecks, SshIsOfferedOnlyToKeepTheFilesMethod) {
  using M = ResetMethod;
  EXPECT_EQ(OfferedMethods(M::Telnet), (std::vector<M>{M::Telnet, M::Http, M::Command}));
  EXPECT_EQ(OfferedMethods(M::Http), (std::vector<M>{M::Telnet, M::Http, M::Command}));
  EXPECT_EQ(OfferedMethods(M::Ssh), (std::vector<M>{M::Telnet, M::Ssh, M::Http, M::Command}));
  EXPECT_STREQ(MethodCaption(M::Command), "Příkaz");
  EXPECT_STREQ(MethodCaption(M::Telnet), "Telnet (skript)");
}

}  // namespace
}  // namespace pingard::win32
