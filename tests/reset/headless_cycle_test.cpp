// The whole cycle with the real headless program: the lab internet fails,
// the reset rule fires once, the session logs into the lab access point
// (BusyBox telnetd) and plays the script, the access point power cycles and
// brings the internet back, and the rows show round trips again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::AccessPointLab;
using resettest::AccessPointOptions;
using resettest::CheckTranscript;
using resettest::NowMs;
using resettest::ReadFile;
using resettest::ScopedWorkingDir;
using resettest::TelnetData;
using resettest::WriteFile;
using testsupport::ChildProcess;
using testsupport::Fields;
using testsupport::HeadlessConfig;
using testsupport::HeadlessOptions;
using testsupport::Row;
using testsupport::RowsWhen;
using testsupport::ShowsRoundTrip;
using testsupport::WatchdogIni;

const std::vector<std::string> kChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kAnswers = {"tulvexon", "reset system", "y"};

// Reads lines until one is exactly text.
bool WaitForExactLine(ChildProcess& program, const std::string& text, int timeoutMs) {
  return program.WaitForLine([&text](const std::string& line) { return line == text; }, timeoutMs);
}

// Sends the signal and waits for the end; then reads the rest of the output.
bool Stop(ChildProcess& program, int signal, int timeoutMs, int& status) {
  if (!program.Stop(signal, timeoutMs)) return false;
  program.RestOfOutput();
  status = program.ExitStatus();
  return true;
}

std::string Base(const std::string& address) {
  return address.substr(0, address.rfind('.') + 1);
}

// "2026-12-16T04:26:28+01:00" as ms since 1970 UTC; -1 when it is not that form.
double IsoTimeMs(const std::string& text) {
  std::smatch m;
  static const std::regex kIso(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-])(\d\d):(\d\d))");
  if (!std::regex_match(text, m, kIso)) return -1;
  std::tm fields{};
  fields.tm_year = std::stoi(m[1]) - 1900;
  fields.tm_mon = std::stoi(m[2]) - 1;
  fields.tm_mday = std::stoi(m[3]);
  fields.tm_hour = std::stoi(m[4]);
  fields.tm_min = std::stoi(m[5]);
  fields.tm_sec = std::stoi(m[6]);
  const int offset = (m[7] == "-" ? -1 : 1) * (std::stoi(m[8]) * 3600 + std::stoi(m[9]) * 60);
  return (static_cast<double>(timegm(&fields)) - offset) * 1000.0;
}

// The wall clock, ms since 1970 UTC.
double WallNowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The fields of one CSV line without quoting (the lab's names need none).
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

bool RoundTripsOnResetHosts(const std::vector<Row>& rows) {
  for (size_t i = 0; i < 3; ++i) {
    if (!ShowsRoundTrip(rows[i])) return false;
  }
  return true;
}

// The lab internet: three hosts behind one link, in a namespace of their own.
class LabInternet {
 public:
  LabInternet() : link_(internet_) {
    const std::string net = Base(link_.InnerIPv4());
    hosts_ = {net + "2", net + "3", net + "4"};
    for (size_t i = 1; i < hosts_.size(); ++i) {
      internet_.RunOrThrow({"ip", "addr", "add", hosts_[i] + "/24", "dev", link_.InnerDevice()});
    }
  }
  const std::vector<std::string>& Hosts() const { return hosts_; }
  // This machine's end of the link: alive, and not part of the internet.
  const std::string& OwnEnd() const { return link_.OuterIPv4(); }
  void Cut() { internet_.SetEchoIgnored(true); }
  // The words of a command that brings the internet back.
  std::vector<std::string> ComeBack() const {
    std::vector<std::string> words = {"ip", "netns", "exec", internet_.Name(), "sysctl", "-q"};
    words.insert(words.end(),
                 {"-w", "net.ipv4.icmp_echo_ignore_all=0", "net.ipv6.icmp.echo_ignore_all=0"});
    return words;
  }

 private:
  testlab::NetworkNamespace internet_{"in"};
  testlab::VethLink link_;
  std::vector<std::string> hosts_;
};

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Empty when the lab's access point can run here with the BusyBox applet
// (root, BusyBox with it); else why not.
std::string MissingForAccessPoint(const std::string& applet) {
  if (!testlab::IsRoot()) return "needs root for the lab's network namespaces";
  if (!resettest::BusyBoxHas(applet)) {
    return "BusyBox without " + applet + ": apt-get install busybox-static";
  }
  return {};
}

// The access point: its power cycle brings the internet back.
AccessPointOptions BringsBackWhenPowerCycled(const LabInternet& internet) {
  AccessPointOptions device;
  device.PowerCycleCommand = Joined(internet.ComeBack());
  device.BootMs = 100;
  return device;
}

// The three internet hosts reset-enabled, the fourth as given (alive, not
// reset-enabled), fast probing.
HeadlessConfig CycleConfig(const LabInternet& internet, const std::string& fourth,
                           const std::string& resetHost) {
  HeadlessConfig config;
  config.Hosts = {internet.Hosts()[0], internet.Hosts()[1], internet.Hosts()[2], fourth};
  config.Names = {"one", "two", "three", "AP"};
  config.Timeouts = {200, 200, 200, 200};
  config.DoReset = {true, true, true, false};
  config.PingInterval = 100;
  config.ResetHost = resetHost;
  config.Challenges = kChallenges;
  config.Answers = kAnswers;
  return config;
}

// What one cycle of the program left behind.
struct Cycle {
  double CutMs = 0;   // when the internet went away
  double BackMs = 0;  // when the restart had brought it back
  // The lines other than rows and the recovery loop's break and verdict
  // lines, first two fields.
  std::vector<std::string> Events;
  std::string Output;
  std::string Errors;
  std::string Log;  // watchdog.log
};

// The rule fired once: one session, one outcome, "Reset OK" in watchdog.log.
void ExpectOneResetOk(const Cycle& cycle) {
  ASSERT_EQ(cycle.Events.size(), 4u);
  EXPECT_EQ(cycle.Events[0], "status\tTrying to reset...");
  EXPECT_EQ(cycle.Events[1], "tray\t1");
  EXPECT_EQ(cycle.Events[2].rfind("status\tReset OK - ", 0), 0u) << cycle.Events[2];
  EXPECT_EQ(cycle.Events[3], "tray\t0");
  EXPECT_TRUE(
      std::regex_match(cycle.Log, std::regex(R"(\d+\.\d+\.\d{4}( \d+:\d\d:\d\d)?: Reset OK\r\n)")))
      << cycle.Log;
}

// Writes watchdog.ini of config into dir (the current directory), runs the
// program there, cuts the internet once the rows show round trips, waits for
// the one session's "Reset OK" and for back(), sees the rows show round trips
// again, stops the program and checks that the rule fired once.
void RunCycle(LabInternet& internet, const HeadlessConfig& config, const ScopedWorkingDir& dir,
              const std::function<bool()>& back, Cycle& cycle) {
  WriteFile(dir.File("watchdog.ini"), WatchdogIni(config));
  // It may hold the device's password: the user's alone, as the README asks.
  ASSERT_EQ(::chmod(dir.File("watchdog.ini").c_str(), 0600), 0);
  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  ASSERT_EQ(RowsWhen(program, RoundTripsOnResetHosts, 10000).size(), 4u)
      << "the lab internet does not answer";

  // The internet goes away.
  cycle.CutMs = WallNowMs();
  internet.Cut();
  ASSERT_TRUE(WaitForExactLine(program, "status\tTrying to reset...", 10000));
  ASSERT_TRUE(WaitForExactLine(program, "tray\t1", 2000));
  ASSERT_TRUE(program.WaitForLineStartingWith("status\tReset OK - ", 10000))
      << "the session ended otherwise: " << ReadFile("watchdog.log");
  ASSERT_TRUE(WaitForExactLine(program, "tray\t0", 2000));
  ASSERT_TRUE(back());
  cycle.BackMs = WallNowMs();

  // The internet is back, and the rows show it.
  const auto rows = RowsWhen(program, RoundTripsOnResetHosts, 10000);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(RoundTripsOnResetHosts(rows));

  int status = 0;
  ASSERT_TRUE(Stop(program, SIGTERM, 4 * 200 + 1000 + 2000, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  cycle.Errors = program.Errors();
  EXPECT_EQ(cycle.Errors, "");
  for (const std::string& line : program.Lines()) {
    cycle.Output += line + "\n";
    if (line.rfind("row\t", 0) != 0 && line.rfind("break\t", 0) != 0 &&
        line.rfind("verdict\t", 0) != 0) {
      cycle.Events.push_back(Fields(line)[0] + "\t" + Fields(line)[1]);
    }
  }
  cycle.Log = ReadFile(dir.File("watchdog.log"));
  ExpectOneResetOk(cycle);
}

TEST(HeadlessCycle, LostInternetIsResetThroughTheAccessPointOnce) {
  if (const std::string missing = MissingForAccessPoint("telnetd"); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  LabInternet internet;

  AccessPointLab accessPoint(BringsBackWhenPowerCycled(internet));

  ScopedWorkingDir dir;
  // Every host and the reset host are lab addresses.
  Cycle cycle;
  RunCycle(
      internet, CycleConfig(internet, accessPoint.Address(), accessPoint.Address()), dir,
      [&accessPoint] { return accessPoint.WaitPowerCycled(3000); }, cycle);
  if (HasFatalFailure()) return;
  const std::string& log = cycle.Log;
  const double cutMs = cycle.CutMs;
  const double backMs = cycle.BackMs;
  const std::string& errors = cycle.Errors;

  // The device got the three answers, each with CR LF on the wire.
  EXPECT_EQ(accessPoint.Received(), kAnswers);
  EXPECT_EQ(TelnetData(accessPoint.Wire()), "tulvexon\r\nreset system\r\ny\r\n");

  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(CheckTranscript(transcript, kChallenges, kAnswers, 3), "") << transcript;

  // The history tells the same story: one link outage of the three
  // reset-enabled hosts from the cut until the internet came back, with the
  // one reset during it.
  ChildProcess outages(HeadlessOptions(dir.Path(), {"--outages"}));
  int outagesStatus = -1;
  ASSERT_TRUE(outages.WaitExit(5000, outagesStatus));
  EXPECT_TRUE(WIFEXITED(outagesStatus) && WEXITSTATUS(outagesStatus) == 0) << outages.Errors();
  std::istringstream csv(outages.RestOfOutput());
  std::string csvLine;
  ASSERT_TRUE(std::getline(csv, csvLine));
  EXPECT_EQ(csvLine, "start,end,duration_s,scope,hosts,resets,last_reset,last_verdict");
  std::vector<std::vector<std::string>> links;
  while (std::getline(csv, csvLine)) {
    const auto fields = CsvFields(csvLine);
    ASSERT_EQ(fields.size(), 8u) << csvLine;
    if (fields[3] == "link") links.push_back(fields);
  }
  ASSERT_EQ(links.size(), 1u);
  const auto& link = links[0];
  const double startMs = IsoTimeMs(link[0]);
  const double endMs = IsoTimeMs(link[1]);
  // Seconds precision; the first lost probe comes within an interval and a
  // time-out of the cut, the first answer within as much of the way back.
  EXPECT_GE(startMs, cutMs - 1000) << link[0];
  EXPECT_LE(startMs, cutMs + 2000) << link[0];
  EXPECT_GE(endMs, startMs) << link[1];
  EXPECT_LE(endMs, backMs + 3000) << link[1];
  EXPECT_EQ(link[2], std::to_string(static_cast<int64_t>((endMs - startMs) / 1000)));
  EXPECT_EQ(link[4], "one|two|three");
  EXPECT_EQ(link[5], "1");
  EXPECT_EQ(link[6], "Reset OK");

  // The password shows nowhere.
  const std::string& output = cycle.Output;
  std::string history;
  for (const char* name : {"history.db", "history.db-wal"}) {
    history += ReadFile(dir.File(name));
  }
  for (const std::string& text : {transcript, log, output, errors, history}) {
    EXPECT_EQ(text.find(kAnswers[0]), std::string::npos);
  }
}

// The restart is a local program: it brings the internet back itself, and
// its output lands in comm.log.
TEST(HeadlessCycle, LostInternetIsResetByACommand) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  LabInternet internet;
  ScopedWorkingDir dir;
  // The program runs with an empty environment: the command names its
  // programs by their paths.
  std::vector<std::string> words = internet.ComeBack();
  for (const size_t program : {size_t{0}, size_t{4}}) {
    words[program] = testlab::RunOrThrow({"sh", "-c", "command -v " + words[program]});
    words[program].pop_back();
  }
  HeadlessConfig config = CycleConfig(internet, internet.OwnEnd(), internet.OwnEnd());
  config.ResetHostLines = {
      "Method=command", "Command=sh -c '\"$0\" \"$@\" && echo \"internet back\"' " + Joined(words)};
  Cycle cycle;
  RunCycle(
      internet, config, dir, [] { return true; }, cycle);
  if (HasFatalFailure()) return;
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_NE(transcript.find("\r\ninternet back\n\r\nexit status 0\r\n"), std::string::npos)
      << transcript;
}

// The restart is the access point's web interface: a POST behind basic
// authentication makes it power cycle, which brings the internet back.
TEST(HeadlessCycle, LostInternetIsResetThroughTheAccessPointsWebInterface) {
  if (const std::string missing = MissingForAccessPoint("httpd"); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  LabInternet internet;
  AccessPointOptions device = BringsBackWhenPowerCycled(internet);
  device.RunTelnet = false;
  device.RunHttpd = true;
  device.Password = "vrbomil";
  AccessPointLab accessPoint(device);

  ScopedWorkingDir dir;
  HeadlessConfig config = CycleConfig(internet, accessPoint.Address(), accessPoint.Address());
  const std::string url = "http://" + accessPoint.Address() + "/cgi-bin/reboot";
  config.ResetHostLines = {"Method=http", "Url=" + url, "User=" + device.HttpUser,
                           "Password=" + device.Password, "Body=reboot=1"};
  Cycle cycle;
  RunCycle(
      internet, config, dir, [&accessPoint] { return accessPoint.WaitPowerCycled(3000); }, cycle);
  if (HasFatalFailure()) return;
  EXPECT_EQ(accessPoint.HttpBody(), "reboot=1");

  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(transcript.rfind("POST " + url + "\r\n", 0), 0u) << transcript;
  EXPECT_NE(transcript.find("\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << transcript;
  // The password shows nowhere.
  for (const std::string& text : {transcript, cycle.Log, cycle.Output, cycle.Errors}) {
    EXPECT_EQ(text.find(device.Password), std::string::npos) << text;
  }
}

// The restart logs into the access point over SSH (OpenSSH's sshd): the
// command brings the internet back, and the device's key, learnt on first
// use, is written into watchdog.ini.
TEST(HeadlessCycle, LostInternetIsResetOverSshAndTheDeviceKeyIsLearnt) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  if (::access("/usr/sbin/sshd", X_OK) != 0) {
    GTEST_SKIP() << "no OpenSSH server: apt-get install openssh-server";
  }
  LabInternet internet;
  AccessPointOptions device;
  device.Password = "ssh-" + kAnswers[0];
  device.RunTelnet = false;
  device.RunSsh = true;
  AccessPointLab accessPoint(device);

  ScopedWorkingDir dir;
  HeadlessConfig config = CycleConfig(internet, accessPoint.Address(), accessPoint.Address());
  config.ResetHostLines = {"Method=ssh", "User=root", "Password=" + device.Password,
                           "Command=" + Joined(internet.ComeBack())};
  Cycle cycle;
  RunCycle(
      internet, config, dir, [] { return true; }, cycle);
  if (HasFatalFailure()) return;

  const std::string ini = ReadFile(dir.File("watchdog.ini"));
  EXPECT_NE(ini.find("HostKey=" + accessPoint.SshHostKeyFingerprint() + "\r\n"), std::string::npos)
      << ini;
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_NE(transcript.find("exit status 0"), std::string::npos) << transcript;
  // The password shows nowhere but in watchdog.ini.
  std::string history;
  for (const char* name : {"history.db", "history.db-wal"}) history += ReadFile(dir.File(name));
  for (const std::string& text : {transcript, cycle.Log, cycle.Output, cycle.Errors, history}) {
    EXPECT_EQ(text.find(device.Password), std::string::npos) << text;
  }
}

// A dead host from whose address echo replies keep coming that answer none of
// our requests (2.5 a second, each well within the time-out): on a raw socket
// the prober of that host sees every one of them. Its row still reaches 100 %
// loss, and with every reset-enabled host dead the reset rule fires within
// MaxTimeouts rounds of interval and time-out (plus the first interval).
TEST(HeadlessCycle, ForeignRepliesFromADeadHostDoNotHoldOffTheResetRule) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";

  testlab::NetworkNamespace internet("fr");
  testlab::VethLink internetLink(internet);
  const std::string net = Base(internetLink.InnerIPv4());
  const std::vector<std::string> hosts = {net + "2", net + "3", net + "4"};
  for (size_t i = 1; i < hosts.size(); ++i) {
    internet.RunOrThrow({"ip", "addr", "add", hosts[i] + "/24", "dev", internetLink.InnerDevice()});
  }
  internet.SetEchoIgnored(true);
  testlab::StartOptions ready;
  ready.ReadyTimeoutMs = 5000;
  internet.StartProcess(
      {testlab::IcmpResponderPath(), "spray", internetLink.OuterIPv4(), "100000", "400", hosts[0]},
      ready);

  constexpr int kMaxTimeouts = 3;
  constexpr int kPingInterval = 200;
  // Longer than the gap between two foreign replies, so a wait that each of
  // them restarted would never end.
  constexpr int kTimeout = 600;
  constexpr int kBoundMs = kMaxTimeouts * (kPingInterval + kTimeout) + kPingInterval;
  // Start-up and scheduling on a loaded machine (sanitizer builds are slow).
  constexpr int kSlackMs = 4000;

  ScopedWorkingDir dir;
  // Row 4 is this machine's own end of the link: alive, and not reset-enabled.
  // The reset host is a dead lab host on which nothing serves telnet.
  const std::vector<std::string> addresses = {hosts[0], hosts[1], hosts[2],
                                              internetLink.OuterIPv4()};
  HeadlessConfig config;
  config.Hosts = addresses;
  config.Names = {"host1", "host2", "host3", "host4"};
  config.Timeouts = {kTimeout, kTimeout, kTimeout, kTimeout};
  config.DoReset = {true, true, true, false};
  config.MaxTimeouts = kMaxTimeouts;
  config.PingInterval = kPingInterval;
  config.ResetHost = hosts[1];
  config.Challenges = kChallenges;
  config.Answers = kAnswers;
  WriteFile(dir.File("watchdog.ini"), WatchdogIni(config));

  const int64_t started = NowMs();
  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(WaitForExactLine(program, "status\tTrying to reset...", kBoundMs + kSlackMs))
      << "the reset rule did not fire within " << kBoundMs << " ms plus " << kSlackMs;
  EXPECT_LE(NowMs() - started, kBoundMs + kSlackMs);

  const auto rows = RowsWhen(
      program, [](const std::vector<Row>& r) { return r[0].size() == 6 && r[0][5] == "100%"; },
      5000);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][5], "100%") << "the flooded host's loss";
  EXPECT_EQ(rows[0][3], "-");

  int status = 0;
  ASSERT_TRUE(Stop(program, SIGTERM, kTimeout + 5000, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string errors = program.Errors();
  EXPECT_EQ(errors, "");
}

// ---- pingard-headless --reset-now ----------------------------------------------

// A directory whose watchdog.ini names loopback hosts and the given reset host.
std::string ResetNowIni(const std::string& resetHost) {
  HeadlessConfig config;
  config.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  config.ResetHost = resetHost;
  config.Challenges = kChallenges;
  config.Answers = kAnswers;
  return WatchdogIni(config);
}

bool LabReady() {
  return testlab::IsRoot() &&
         testlab::RunCommand({"busybox", "--list"}).Output.find("telnetd\n") != std::string::npos;
}

struct ResetNowCase {
  const char* Name;
  bool Listening;  // telnetd serves the access point
};

class HeadlessResetNow : public ::testing::TestWithParam<ResetNowCase> {};

TEST_P(HeadlessResetNow, OneSessionItsOutcomeOnStandardOutputAndTheFileUntouched) {
  if (!LabReady()) GTEST_SKIP() << "needs root and BusyBox telnetd for the lab access point";
  AccessPointOptions device;
  device.RunTelnet = GetParam().Listening;
  AccessPointLab accessPoint(device);
  ScopedWorkingDir dir;
  const std::string ini = ResetNowIni(accessPoint.Address());
  WriteFile(dir.File("watchdog.ini"), ini);

  ChildProcess program(HeadlessOptions(dir.Path(), {"--reset-now"}));
  int status = -1;
  ASSERT_TRUE(program.WaitExit(20000, status));
  const std::string output = program.RestOfOutput();
  const std::string errors = program.Errors();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(errors, "");
  const std::string log = ReadFile(dir.File("watchdog.log"));
  if (GetParam().Listening) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, "Reset OK\n");
    EXPECT_TRUE(accessPoint.WaitPowerCycled(3000));
    EXPECT_EQ(accessPoint.Received(), kAnswers);
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(CheckTranscript(transcript, kChallenges, kAnswers, 3), "") << transcript;
    EXPECT_EQ(transcript.find(kAnswers[0]), std::string::npos);
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "Unable to reset, cannot connect to " + accessPoint.Address() + "\n");
  }
  // The line watchdog.log got is the one printed.
  const std::string line = output.substr(0, output.size() - 1);
  EXPECT_TRUE(
      std::regex_match(log, std::regex(R"(\d+\.\d+\.\d{4}( \d+:\d\d:\d\d)?: )" + line + "\r\n")))
      << log;
  EXPECT_EQ(ReadFile(dir.File("watchdog.ini")), ini);
  for (const std::string& text : {output, log}) {
    EXPECT_EQ(text.find(kAnswers[0]), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Lab, HeadlessResetNow,
                         ::testing::Values(ResetNowCase{"ResetOk", true},
                                           ResetNowCase{"NothingListens", false}),
                         [](const auto& p) { return std::string(p.param.Name); });

// ---- pingard-headless --check-reset ---------------------------------------------

// The dry run end to end, against the lab's telnetd and sshd: the line of the
// step, the exit status, and nothing restarted, logged or stored (a key seen
// for the first time stays out of watchdog.ini).
TEST(HeadlessCheckReset, SaysWhetherTheRestartWouldGoThroughAndTouchesNothing) {
  if (!LabReady()) GTEST_SKIP() << "needs root and BusyBox telnetd for the lab access point";
  AccessPointOptions device;
  device.RunSsh = true;
  AccessPointLab accessPoint(device);
  const std::string address = accessPoint.Address();
  const std::string wrongKey = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
  struct Case {
    const char* Name;
    std::vector<std::string> ResetHostLines;
    int Status;
    std::string Output;
  };
  const std::vector<Case> cases = {
      {"telnet", {}, 0, "Step 1 (telnet " + address + "): ok, the restart would go through\n"},
      {"ssh, key not known yet",
       {"Method=ssh", "User=root", "Password=" + device.Password, "Command=touch %MARK%"},
       0,
       "Step 1 (ssh " + address + "): ok, the restart would go through\n"},
      {"ssh, changed key",
       {"Method=ssh", "User=root", "Password=" + device.Password, "Command=touch %MARK%",
        "HostKey=" + wrongKey},
       1,
       "Step 1 (ssh " + address + "): failed: ssh: host key changed; the device said: host key " +
           accessPoint.SshHostKeyFingerprint() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    HeadlessConfig config;
    config.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    config.ResetHost = address;
    config.Challenges = kChallenges;
    config.Answers = kAnswers;
    const std::string mark = dir.File("ran");
    for (std::string line : c.ResetHostLines) {
      if (const size_t at = line.find("%MARK%"); at != std::string::npos) {
        line.replace(at, 6, mark);
      }
      config.ResetHostLines.push_back(line);
    }
    const std::string ini = WatchdogIni(config);
    WriteFile(dir.File("watchdog.ini"), ini);
    ASSERT_EQ(chmod(dir.File("watchdog.ini").c_str(), 0600), 0);
    const size_t readBefore = accessPoint.Received().size();

    ChildProcess program(HeadlessOptions(dir.Path(), {"--check-reset"}));
    int status = -1;
    ASSERT_TRUE(program.WaitExit(test::kPatientWaitMs, status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.Status);
    EXPECT_EQ(program.RestOfOutput(), c.Output);
    EXPECT_EQ(program.Errors(), "");
    EXPECT_EQ(ReadFile(dir.File("watchdog.ini")), ini);
    EXPECT_FALSE(resettest::FileExists(dir.File("watchdog.log")));
    EXPECT_FALSE(accessPoint.PowerCycled());
    EXPECT_FALSE(resettest::FileExists(mark)) << "the command ran on the device";
    if (std::string(c.Name) == "telnet") {
      // Every answer but the last reached the console.
      const std::vector<std::string> read = accessPoint.Received();
      EXPECT_EQ(
          std::vector<std::string>(read.begin() + static_cast<ptrdiff_t>(readBefore), read.end()),
          std::vector<std::string>(kAnswers.begin(), kAnswers.end() - 1));
    }
  }
}

// The directory's lock is held for the whole session: neither a watchdog nor
// a second --reset-now starts beside it, and SIGTERM ends it at once.
TEST(HeadlessResetNowLock, HeldWhileTheSessionRuns) {
  if (!LabReady()) GTEST_SKIP() << "needs root and BusyBox telnetd for the lab access point";
  AccessPointOptions device;
  device.Behaviour = resettest::DeviceBehaviour::MuteAfterPassword;
  AccessPointLab accessPoint(device);
  ScopedWorkingDir dir;
  WriteFile(dir.File("watchdog.ini"), ResetNowIni(accessPoint.Address()));

  ChildProcess session(HeadlessOptions(dir.Path(), {"--reset-now"}));
  test::WaitUntil([&] { return !accessPoint.Received().empty(); }, test::kPatientWaitMs, {}, 20);
  ASSERT_FALSE(accessPoint.Received().empty()) << "the session did not log in";

  ChildProcess watchdog(HeadlessOptions(dir.Path()));
  int status = -1;
  ASSERT_TRUE(watchdog.WaitExit(5000, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(watchdog.Errors().find("Pingard is already running in " + dir.Path()),
            std::string::npos)
      << watchdog.Errors();

  ChildProcess second(HeadlessOptions(dir.Path(), {"--reset-now"}));
  ASSERT_TRUE(second.WaitExit(5000, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  EXPECT_EQ(second.RestOfOutput(), "");
  EXPECT_NE(second.Errors().find("holds the directory's lock"), std::string::npos)
      << second.Errors();

  ASSERT_TRUE(session.Stop(SIGTERM, 3000));
  EXPECT_TRUE(WIFEXITED(session.ExitStatus()) && WEXITSTATUS(session.ExitStatus()) == 1);
  EXPECT_NE(session.Errors().find("interrupted"), std::string::npos) << session.Errors();
  EXPECT_EQ(accessPoint.Received(), std::vector<std::string>{kAnswers[0]});
}

// Ctrl-C or SIGTERM during a command's restart stops the command with
// everything it started, also a command and children that ignore SIGTERM: the
// plug must not cycle the device after the user gave up.
TEST(HeadlessResetNowInterrupted, StopsTheCommandWithItsChildren) {
  const struct {
    int Signal;
    std::string Command;
  } cases[] = {
      {SIGINT, "sh -c 'sleep 30 & echo $! > child; wait'"},
      {SIGTERM, "sh -c 'trap \"\" TERM; sleep 30 & echo $! > child; wait'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    ScopedWorkingDir dir;
    HeadlessConfig config;
    config.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    config.ResetHost = "127.0.0.9";
    config.ResetHostLines = {"Method=command", "Command=" + c.Command};
    WriteFile(dir.File("watchdog.ini"), WatchdogIni(config));

    ChildProcess session(HeadlessOptions(dir.Path(), {"--reset-now"}));
    test::WaitUntil([&] { return !ReadFile(dir.File("child")).empty(); }, test::kPatientWaitMs, {},
                    20);
    const pid_t child = static_cast<pid_t>(std::atoi(ReadFile(dir.File("child")).c_str()));
    ASSERT_GT(child, 0) << "the command did not start";

    ASSERT_TRUE(session.Stop(c.Signal, test::kPatientWaitMs));
    EXPECT_TRUE(WIFEXITED(session.ExitStatus()) && WEXITSTATUS(session.ExitStatus()) == 1);
    EXPECT_NE(session.Errors().find("interrupted"), std::string::npos) << session.Errors();
    EXPECT_EQ(session.RestOfOutput(), "");
    // The sleep was the command's child; a process left of it would be a
    // zombie of ours at most, never a running one.
    const bool ended = test::WaitUntil(
        [&] {
          const std::string state = ReadFile("/proc/" + std::to_string(child) + "/stat");
          return state.empty() || state.find(") Z") != std::string::npos;
        },
        test::kPatientWaitMs, {}, 20);
    EXPECT_TRUE(ended) << "the command's child still runs";
    if (!ended) ::kill(child, SIGKILL);
    EXPECT_EQ(ReadFile(dir.File("watchdog.log")), "");
  }
}

}  // namespace
}  // namespace pingard
