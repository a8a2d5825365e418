// The whole cycle with the real headless program: the lab internet fails,
// the reset rule fires once, the session logs into the lab access point
// (BusyBox telnetd) and plays the script, the access point power cycles and
// brings the internet back, and the rows show round trips again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The lab internet: three hosts behind one link, in a namespace of their own.
struct LabInternet {
  explicit LabInternet(const std::string& tag) : Space(tag), Link(Space) {
    const std::string net = Base(Link.InnerIPv4());
    Hosts = {net + "2", net + "3", net + "4"};
    for (size_t i = 1; i < Hosts.size(); ++i) {
      Space.RunOrThrow({"ip", "addr", "add", Hosts[i] + "/24", "dev", Link.InnerDevice()});
    }
  }
  // The shell command with which the device's restart brings the hosts back.
  std::string BringBackCommand() const {
    return "ip netns exec " + Space.Name() +
           " sysctl -q -w net.ipv4.icmp_echo_ignore_all=0 net.ipv6.icmp.echo_ignore_all=0";
  }

  testlab::NetworkNamespace Space;
  testlab::VethLink Link;
  std::vector<std::string> Hosts;
};

// The three lab internet hosts (reset-enabled) and the access point (not),
// every one probed often, with the reset host and script given.
HeadlessConfig CycleConfig(const LabInternet& internet, const std::string& accessPoint) {
  HeadlessConfig config;
  config.Hosts = {internet.Hosts[0], internet.Hosts[1], internet.Hosts[2], accessPoint};
  config.Names = {"one", "two", "three", "AP"};
  config.Timeouts = {200, 200, 200, 200};
  config.DoReset = {true, true, true, false};
  config.PingInterval = 100;
  config.ResetHost = accessPoint;
  config.Challenges = kChallenges;
  config.Answers = kAnswers;
  return config;
}

bool RoundTripsOnResetHosts(const std::vector<Row>& rows) {
  for (size_t i = 0; i < 3; ++i) {
    if (!ShowsRoundTrip(rows[i])) return false;
  }
  return true;
}

// The program shows one reset session from its start to "Reset OK".
void ExpectResetShownThroughToOk(ChildProcess& program, int okTimeoutMs,
                                 const std::string& diagnostics = "") {
  ASSERT_TRUE(WaitForExactLine(program, "status\tTrying to reset...", 10000));
  ASSERT_TRUE(WaitForExactLine(program, "tray\t1", 2000));
  ASSERT_TRUE(program.WaitForLineStartingWith("status\tReset OK - ", okTimeoutMs)) << diagnostics;
  ASSERT_TRUE(WaitForExactLine(program, "tray\t0", 2000));
}

// The rows show the internet back; then SIGTERM ends the program cleanly,
// with nothing on its standard error (returned).
std::string ExpectBackAndCleanExit(ChildProcess& program) {
  const auto rows = RowsWhen(program, RoundTripsOnResetHosts, 10000);
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows.size() == 4 && RoundTripsOnResetHosts(rows));

  int status = 0;
  EXPECT_TRUE(Stop(program, SIGTERM, 4 * 200 + 1000 + 2000, status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string errors = program.Errors();
  EXPECT_EQ(errors, "");
  return errors;
}

// The rule fired once: one session, one outcome.
void ExpectOneSessionShown(ChildProcess& program) {
  std::vector<std::string> events;
  for (const std::string& line : program.Lines()) {
    if (line.rfind("row\t", 0) != 0) events.push_back(Fields(line)[0] + "\t" + Fields(line)[1]);
  }
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "status\tTrying to reset...");
  EXPECT_EQ(events[1], "tray\t1");
  EXPECT_EQ(events[2].rfind("status\tReset OK - ", 0), 0u) << events[2];
  EXPECT_EQ(events[3], "tray\t0");
}

bool LogIsOneResetOk(const std::string& log) {
  return std::regex_match(log, std::regex(R"(\d+\.\d+\.\d{4}( \d+:\d\d:\d\d)?: Reset OK\r\n)"));
}

// Everything the program wrote or printed but watchdog.ini: no secret may be in it.
std::vector<std::string> EverythingButTheIni(ChildProcess& program, const ScopedWorkingDir& dir,
                                             const std::string& errors) {
  std::string output;
  for (const std::string& line : program.Lines()) output += line + "\n";
  std::string history;
  for (const char* name : {"history.db", "history.db-wal"}) {
    history += ReadFile(dir.File(name));
  }
  return {ReadFile(dir.File("comm.log")), ReadFile(dir.File("watchdog.log")), output, errors,
          history};
}

TEST(HeadlessCycle, LostInternetIsResetThroughTheAccessPointOnce) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  if (testlab::RunCommand({"busybox", "--list"}).Output.find("telnetd\n") == std::string::npos) {
    GTEST_SKIP() << "BusyBox without telnetd: apt-get install busybox-static";
  }

  LabInternet internet("in");

  // The access point: its power cycle brings the internet back.
  AccessPointOptions device;
  device.PowerCycleCommand = internet.BringBackCommand();
  device.BootMs = 100;
  AccessPointLab accessPoint(device);

  ScopedWorkingDir dir;
  // Every host and the reset host are lab addresses.
  WriteFile(dir.File("watchdog.ini"), WatchdogIni(CycleConfig(internet, accessPoint.Address())));

  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  ASSERT_EQ(RowsWhen(program, RoundTripsOnResetHosts, 10000).size(), 4u)
      << "the lab internet does not answer";

  // The internet goes away.
  const double cutMs = WallNowMs();
  internet.Space.SetEchoIgnored(true);
  ASSERT_NO_FATAL_FAILURE(ExpectResetShownThroughToOk(program, 10000));
  ASSERT_TRUE(accessPoint.WaitPowerCycled(3000));
  const double backMs = WallNowMs();

  // The internet is back, and the rows show it.
  const std::string errors = ExpectBackAndCleanExit(program);
  ASSERT_FALSE(HasFailure());

  ExpectOneSessionShown(program);

  const std::string log = ReadFile(dir.File("watchdog.log"));
  EXPECT_TRUE(LogIsOneResetOk(log)) << log;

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
  EXPECT_EQ(csvLine, "start,end,duration_s,scope,hosts,resets,last_reset");
  std::vector<std::vector<std::string>> links;
  while (std::getline(csv, csvLine)) {
    const auto fields = CsvFields(csvLine);
    ASSERT_EQ(fields.size(), 7u) << csvLine;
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
  for (const std::string& text : EverythingButTheIni(program, dir, errors)) {
    EXPECT_EQ(text.find(kAnswers[0]), std::string::npos);
  }
}

// The same cycle with the ssh method against OpenSSH's sshd in the access
// point: the command brings the internet back, and the device's key, learnt
// on first use, is written into watchdog.ini.
TEST(HeadlessCycle, LostInternetIsResetOverSshAndTheDeviceKeyIsLearnt) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  if (::access("/usr/sbin/sshd", X_OK) != 0) {
    GTEST_SKIP() << "no OpenSSH server: apt-get install openssh-server";
  }
  const std::string password = "ssh-" + kAnswers[0];

  LabInternet internet("is");
  AccessPointOptions device;
  device.Password = password;
  device.RunTelnet = false;
  device.RunSsh = true;
  AccessPointLab accessPoint(device);

  ScopedWorkingDir dir;
  const std::string mark = dir.File("restarted");
  HeadlessConfig config = CycleConfig(internet, accessPoint.Address());
  // The device stays up a moment after the internet is back (as the telnet
  // session waits for the device to close), so the probes see the hosts
  // answer before the session ends.
  config.ResetHostLines = {
      "Method=ssh", "User=root", "Password=" + password,
      "Command=touch " + mark + "; " + internet.BringBackCommand() + "; sleep 1"};
  WriteFile(dir.File("watchdog.ini"), WatchdogIni(config));

  ChildProcess program(HeadlessOptions());
  ASSERT_GT(program.Pid(), 0);
  ASSERT_EQ(RowsWhen(program, RoundTripsOnResetHosts, 10000).size(), 4u)
      << "the lab internet does not answer";

  internet.Space.SetEchoIgnored(true);
  ASSERT_NO_FATAL_FAILURE(ExpectResetShownThroughToOk(
      program, 15000, ReadFile(dir.File("comm.log")) + accessPoint.SshLog()));
  EXPECT_TRUE(resettest::FileExists(mark));
  const std::string errors = ExpectBackAndCleanExit(program);
  ASSERT_FALSE(HasFailure());
  ExpectOneSessionShown(program);

  const std::string log = ReadFile(dir.File("watchdog.log"));
  EXPECT_TRUE(LogIsOneResetOk(log)) << log;
  const std::string ini = ReadFile(dir.File("watchdog.ini"));
  EXPECT_NE(ini.find("HostKey=" + accessPoint.SshHostKeyFingerprint() + "\r\n"), std::string::npos)
      << ini;
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_NE(transcript.find("exit status 0"), std::string::npos) << transcript;

  // The password shows nowhere but in watchdog.ini.
  for (const std::string& text : EverythingButTheIni(program, dir, errors)) {
    EXPECT_EQ(text.find(password), std::string::npos);
  }
}

// A dead host from whose address echo replies keep coming that answer none of
// our requests (2.5 a second, each well within the time-out): on a raw socket
// the prober of that host sees every one of them. Its row still reaches 100 %
// loss, and with every reset-enabled host dead the reset rule fires within
// MaxTimeouts rounds of interval and time-out (plus the first interval).
TEST(HeadlessCycle, ForeignRepliesFromADeadHostDoNotHoldOffTheResetRule) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";

  LabInternet internet("fr");
  const std::vector<std::string>& hosts = internet.Hosts;
  internet.Space.SetEchoIgnored(true);
  testlab::StartOptions ready;
  ready.ReadyTimeoutMs = 5000;
  internet.Space.StartProcess(
      {testlab::IcmpResponderPath(), "spray", internet.Link.OuterIPv4(), "100000", "400", hosts[0]},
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
                                              internet.Link.OuterIPv4()};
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

}  // namespace
}  // namespace pingard
