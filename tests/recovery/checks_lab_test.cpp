// Checks other than ping, k of n and a degraded link end to end: the real
// pingard-headless watches the routed lab (tests/recovery/routed_lab.h),
// whose internet runs real servers: BusyBox httpd as a TCP listener and as a
// web server, dnsmasq answering a lab name, and the lab's ICMP responder
// losing every third echo request. The provider router drops ping with
// nftables while everything else passes it.
//
// Nothing here asserts on elapsed time. A run waits for what the program
// writes (its output, watchdog.log, history.db) with generous limits, and
// "no restart came" is said only after history.db holds, since the moment
// that mattered, many times the probes that would have started one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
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
using recoverytest::RoutedLab;
using recoverytest::Shown;
using recoverytest::Watchdog;
using recoverytest::WatchdogLog;
using recoverytest::WithLines;
using testsupport::HeadlessConfig;
using testsupport::Row;

constexpr int kPatientMs = test::kPatientWaitMs;
constexpr int32_t kMaxTimeouts = 2;
// Probes of each host, since the moment that mattered, before "nothing
// happened" is said: five times what the rule counts.
constexpr int64_t kEnoughProbes = 5 * kMaxTimeouts;

const std::string kLabName = "lab.example";
const std::string kTcpPort = "8080";

bool Installed(const std::string& tool) {
  return testlab::RunCommand({"sh", "-c", "command -v " + tool}).ExitCode == 0;
}

// Empty when the lab with its servers can run here; else why not.
std::string MissingForChecksLab() {
  if (std::string missing = recoverytest::MissingForRoutedLab(); !missing.empty()) return missing;
  if (!resettest::BusyBoxHas("httpd"))
    return "BusyBox without httpd: apt-get install busybox-static";
  if (!Installed("dnsmasq")) return "no dnsmasq: apt-get install dnsmasq-base";
  if (!Installed("nft")) return "no nft: apt-get install nftables";
  return {};
}

#define REQUIRE_CHECKS_LAB() \
  if (const std::string missing = MissingForChecksLab(); !missing.empty()) GTEST_SKIP() << missing

int64_t WallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The services of the lab's internet, one per internet host.
enum Service : size_t { kTcp, kDns, kHttp };
const char* const kServiceNames[] = {"tcp", "dns", "http"};

// What asks the lab's DNS server, from this namespace or the internet's:
// the answer holds the first internet host's address.
bool DnsAnswers(const std::vector<std::string>& internet,
                const std::function<testlab::CommandResult(const std::vector<std::string>&)>& run) {
  return run({"busybox", "nslookup", kLabName, internet[1]})
             .Output.find("Address: " + internet[0]) != std::string::npos;
}

// The servers of the lab's internet: the first host listens on TCP port 8080
// (BusyBox httpd), the second answers DNS for lab.example with the first
// host's address and nothing else (dnsmasq, no upstream), the third serves a
// page over HTTP on port 80 (BusyBox httpd). Each is started and stopped on
// its own; a stopped one refuses (a TCP reset, a port unreachable).
class InternetServers {
 public:
  explicit InternetServers(RoutedLab& lab) : lab_(lab) {
    dir_.WriteFile("index.html", "<p>lab</p>\n");
    for (const Service service : {kTcp, kDns, kHttp}) Start(service);
  }

  void Start(Service service) {
    testlab::NetworkNamespace& space = lab_.InternetNamespace();
    const std::vector<std::string>& internet = lab_.InternetHosts();
    bool ready = false;
    switch (service) {
      case kTcp:
        pids_[kTcp] = space.StartProcess(
            {"busybox", "httpd", "-f", "-p", internet[0] + ":" + kTcpPort, "-h", dir_.Path()});
        ready = space.WaitForTcpListener(static_cast<uint16_t>(std::stoi(kTcpPort)), kPatientMs);
        break;
      case kDns: {
        testlab::StartOptions options;
        options.LogPath = dir_.File("dnsmasq.log");
        pids_[kDns] = space.StartProcess(
            {"dnsmasq", "-k", "-C", "/dev/null", "--listen-address=" + internet[1],
             "--bind-interfaces", "--no-resolv", "--no-hosts",
             "--pid-file=", "--address=/" + kLabName + "/" + internet[0]},
            options);
        ready = test::WaitUntil(
            [&] {
              return DnsAnswers(
                  internet, [&](const std::vector<std::string>& argv) { return space.Run(argv); });
            },
            kPatientMs, {}, 50);
        break;
      }
      case kHttp:
        pids_[kHttp] = space.StartProcess(
            {"busybox", "httpd", "-f", "-p", internet[2] + ":80", "-h", dir_.Path()});
        ready = space.WaitForTcpListener(80, kPatientMs);
        break;
    }
    if (!ready) {
      throw std::runtime_error(std::string("the lab's ") + kServiceNames[service] +
                               " server did not start");
    }
  }

  void Stop(Service service) {
    if (pids_[service] > 0) lab_.InternetNamespace().StopProcess(pids_[service]);
    pids_[service] = -1;
  }

 private:
  RoutedLab& lab_;
  testlab::TempDirectory dir_;
  std::array<pid_t, 3> pids_{-1, -1, -1};
};

// The provider router drops every echo request it would forward (both
// ways): ping beyond it gets no answer, while it still answers for itself
// (a trace sees it at TTL 2) and passes everything else.
void DropPingAtProvider(RoutedLab& lab) {
  testlab::NetworkNamespace& isp = lab.ProviderNamespace();
  isp.RunOrThrow({"nft", "add", "table", "inet", "pingardlab"});
  isp.RunOrThrow({"nft", "add", "chain", "inet", "pingardlab", "drops",
                  "{ type filter hook forward priority 0; }"});
  isp.RunOrThrow({"nft", "add", "rule", "inet", "pingardlab", "drops", "meta", "l4proto", "icmp",
                  "icmp", "type", "echo-request", "drop"});
}

// One ping from the access point's namespace (the first hop of every path
// here, where no other test's traffic arrives); true when it was answered.
bool PingAnswers(RoutedLab& lab, const std::string& host) {
  return lab.Device().Namespace().Run({"ping", "-n", "-c", "1", "-W", "2", host}).ExitCode == 0;
}

// A page from here, without a proxy; its body, or "".
std::string Page(const std::string& url) {
  const testlab::CommandResult got =
      testlab::RunCommand({"busybox", "wget", "-q", "-Y", "off", "-O", "-", url});
  return got.ExitCode == 0 ? got.Output : "";
}

// The lab's hosts as the program watches them: the internet's three
// reset-enabled (one, two, three) and, beside them, the access point (AP)
// or another host of the caller's; the access point the reset host with its
// console's script; fast probing, with time-outs a loaded machine keeps to.
HeadlessConfig LabConfig(RoutedLab& lab) {
  HeadlessConfig config;
  const auto& internet = lab.InternetHosts();
  config.Hosts = {internet[0], internet[1], internet[2], lab.AccessPoint()};
  config.Names = {"one", "two", "three", "AP"};
  config.Timeouts = {1000, 1000, 1000, 1000};
  config.DoReset = {true, true, true, false};
  config.MaxTimeouts = kMaxTimeouts;
  config.PingInterval = 100;
  config.ResetHost = lab.AccessPoint();
  return config;
}

// The three internet hosts probed by a TCP connect to port 8080, a DNS
// query for lab.example and an HTTP GET of the web server's page.
std::string WithChecks(std::string ini, RoutedLab& lab) {
  const auto& internet = lab.InternetHosts();
  ini = WithLines(ini, "Host1", {"Check=tcp", "Port=" + kTcpPort});
  ini = WithLines(ini, "Host2", {"Check=dns", "Query=" + kLabName});
  return WithLines(ini, "Host3", {"Check=http", "Url=http://" + internet[2] + "/index.html"});
}

// The guard keeps a second session away for the length of any wait here.
std::string WithGuard(std::string ini) {
  return WithLines(ini, "ResetGuard", {"HoldOffSeconds=60", "VerifySeconds=60"});
}

int64_t Count(const testlab::TempDirectory& dir, const std::string& sql) {
  return history::test::QueryInt(dir.Path(), sql).value_or(0);
}

// Results of a host (its row, 0 to 3) in history.db since the moment.
int64_t AnsweredSince(const testlab::TempDirectory& dir, int host, int64_t sinceMs) {
  return Count(dir, "SELECT count(*) FROM result WHERE host = " + std::to_string(host) +
                        " AND rtt IS NOT NULL AND t >= " + std::to_string(sinceMs));
}
int64_t FailedSince(const testlab::TempDirectory& dir, int host, int64_t sinceMs) {
  return Count(dir, "SELECT count(*) FROM result WHERE host = " + std::to_string(host) +
                        " AND rtt IS NULL AND t >= " + std::to_string(sinceMs));
}

std::string ResultCounts(const testlab::TempDirectory& dir, int64_t sinceMs) {
  std::string text;
  for (int host = 0; host < 4; ++host) {
    text += " host " + std::to_string(host + 1) + ": " +
            std::to_string(AnsweredSince(dir, host, sinceMs)) + " answered, " +
            std::to_string(FailedSince(dir, host, sinceMs)) + " failed;";
  }
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// The last four row lines of the output (those printed at exit, after Stop).
std::vector<Row> LastRows(const Watchdog& watchdog) {
  const std::vector<std::string> lines = watchdog.Lines("row\t");
  std::vector<Row> rows;
  for (size_t i = lines.size() >= 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) {
    rows.push_back(testsupport::Fields(lines[i]));
  }
  return rows;
}

// ---- the lab itself --------------------------------------------------------------------

// What the program's cases rest on: with the provider dropping ping, the
// internet hosts answer no ping from here, while the TCP listener, the DNS
// server and the web server all answer; a stopped server refuses at once.
TEST(ChecksLab, ProviderDropsPingAndPassesTcpDnsAndHttp) {
  REQUIRE_CHECKS_LAB();
  RoutedLab lab;
  InternetServers servers(lab);
  const auto& internet = lab.InternetHosts();
  const auto here = [](const std::vector<std::string>& argv) { return testlab::RunCommand(argv); };
  for (const std::string& host : internet) EXPECT_TRUE(PingAnswers(lab, host)) << host;

  DropPingAtProvider(lab);
  for (const std::string& host : internet) EXPECT_FALSE(PingAnswers(lab, host)) << host;
  EXPECT_TRUE(PingAnswers(lab, lab.Provider())) << "the provider answers for itself";
  EXPECT_EQ(Page("http://" + internet[0] + ":" + kTcpPort + "/index.html"), "<p>lab</p>\n");
  EXPECT_EQ(Page("http://" + internet[2] + "/index.html"), "<p>lab</p>\n");
  EXPECT_TRUE(DnsAnswers(internet, here));

  servers.Stop(kTcp);
  servers.Stop(kDns);
  EXPECT_EQ(Page("http://" + internet[0] + ":" + kTcpPort + "/index.html"), "");
  EXPECT_FALSE(DnsAnswers(internet, here));
  servers.Start(kDns);
  EXPECT_TRUE(DnsAnswers(internet, here));
}

// The internet's pings answered by the lab's responder instead of the
// kernel, losing every third one until it is sent SIGUSR1; its pid.
pid_t StartLossyResponder(RoutedLab& lab) {
  testlab::NetworkNamespace& internet = lab.InternetNamespace();
  internet.SetEchoIgnored(true);
  testlab::StartOptions ready;
  ready.ReadyTimeoutMs = kPatientMs;
  return internet.StartProcess({testlab::IcmpResponderPath(), "lossy", "3"}, ready);
}

// The responder's lossy mode: each address loses every third request, on
// its own count, until SIGUSR1 stops the loss.
TEST(ChecksLab, LossyResponderLosesEveryThirdRequestOfEachHostUntilTold) {
  REQUIRE_CHECKS_LAB();
  RoutedLab lab;
  const pid_t responder = StartLossyResponder(lab);
  const auto received = [&lab](const std::string& host) {
    const std::string said = lab.Device()
                                 .Namespace()
                                 .Run({"ping", "-n", "-c", "6", "-i", "0.2", "-W", "2", host})
                                 .Output;
    std::smatch m;
    static const std::regex kReceived(R"((\d+) received)");
    return std::regex_search(said, m, kReceived) ? std::stoi(m[1]) : -1;
  };
  EXPECT_EQ(received(lab.InternetHosts()[0]), 4);
  EXPECT_EQ(received(lab.InternetHosts()[1]), 4) << "a count of its own";
  ASSERT_EQ(::kill(responder, SIGUSR1), 0);
  EXPECT_EQ(received(lab.InternetHosts()[0]), 6);
}

// ---- a provider that drops ping --------------------------------------------------------

// The provider drops ping. Watched by ping, the internet hosts stop
// answering and the rule restarts the access point, as it always did (the
// trace finds the provider answering beyond the device). Watched by TCP,
// DNS and HTTP, the same hosts go on answering and nothing restarts, while a
// ping of one of them, watched beside them, fails all along.
TEST(ChecksLab, ChecksOtherThanPingKeepAnsweringWhileTheProviderDropsPing) {
  REQUIRE_CHECKS_LAB();
  RoutedLab lab;
  InternetServers servers(lab);
  const auto& internet = lab.InternetHosts();

  {
    SCOPED_TRACE("watched by ping");
    testlab::TempDirectory dir;
    Watchdog watchdog(dir, WithGuard(testsupport::WatchdogIni(LabConfig(lab))));
    ASSERT_TRUE(watchdog.WaitForInternet()) << "the lab internet does not answer";
    DropPingAtProvider(lab);
    ASSERT_TRUE(watchdog.WaitForLog([](const auto& log) { return CountOf(log, "Reset OK") >= 1; },
                                    kPatientMs))
        << "no restart: " << Shown(WatchdogLog(dir));
    ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
    EXPECT_TRUE(lab.Device().PowerCycled());
    EXPECT_FALSE(watchdog.Lines("status\tTrying to reset").empty());
    const std::vector<std::string> breaks = watchdog.Lines("break\t");
    ASSERT_FALSE(breaks.empty());
    EXPECT_EQ(breaks[0], "break\tbeyond_device\t" + lab.Provider() + "\t2");
  }
  const int sessions = lab.Device().FinishedConnections();

  SCOPED_TRACE("watched by TCP, DNS and HTTP");
  testlab::TempDirectory dir;
  HeadlessConfig config = LabConfig(lab);
  config.Hosts[3] = internet[0];
  config.Names[3] = "ping";
  Watchdog watchdog(dir, WithGuard(WithChecks(testsupport::WatchdogIni(config), lab)));
  const int64_t since = WallNowMs();
  ASSERT_TRUE(watchdog.WaitForInternet()) << "the checks do not answer";
  ASSERT_TRUE(watchdog.WaitFor(
      [&] {
        return AnsweredSince(dir, 0, since) >= kEnoughProbes &&
               AnsweredSince(dir, 1, since) >= kEnoughProbes &&
               AnsweredSince(dir, 2, since) >= kEnoughProbes &&
               FailedSince(dir, 3, since) >= kEnoughProbes;
      },
      kPatientMs))
      << ResultCounts(dir, since);
  ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
  EXPECT_EQ(watchdog.Errors(), "");

  EXPECT_EQ(watchdog.Lines("status\tTrying to reset"), std::vector<std::string>{});
  EXPECT_EQ(WatchdogLog(dir).size(), 0u) << Shown(WatchdogLog(dir));
  EXPECT_EQ(lab.Device().FinishedConnections(), sessions);
  EXPECT_TRUE(FailedSince(dir, 3, since) > 0 && AnsweredSince(dir, 3, since) == 0)
      << "the ping beside the checks: " << ResultCounts(dir, since);
  const std::vector<Row> rows = LastRows(watchdog);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(testsupport::ShowsRoundTrip(rows[i])) << kServiceNames[i] << ": " << rows[i][3];
    EXPECT_EQ(rows[i][2], config.Names[i]) << "the row names the host as it is named";
  }
  EXPECT_FALSE(testsupport::ShowsRoundTrip(rows[3])) << rows[3][3];
}

// ---- k of n ----------------------------------------------------------------------------

// Three reset-enabled hosts, each watched by its own check, behind a
// provider that drops ping; their servers stopped one by one. The rule fires
// once at least MinHostsDown of them have failed MaxTimeouts probes in a row
// (0: all of them). Were ping passed, the trace before a session would reach
// the failed host and rightly take that for a working link.
TEST(ChecksLab, RestartComesWhenAtLeastMinHostsDownHostsFail) {
  REQUIRE_CHECKS_LAB();
  RoutedLab lab;
  InternetServers servers(lab);
  DropPingAtProvider(lab);
  struct Case {
    int MinHostsDown;
    std::vector<Service> Stopped;
    bool Restarts;
  };
  const Case cases[] = {
      {1, {kDns}, true},
      {2, {kHttp}, false},
      {2, {kTcp, kHttp}, true},
      {3, {kTcp, kDns}, false},
      {3, {kTcp, kDns, kHttp}, true},
      {0, {kDns, kHttp}, false},
  };
  for (const Case& c : cases) {
    std::string stopped;
    for (const Service s : c.Stopped) stopped += std::string(" ") + kServiceNames[s];
    SCOPED_TRACE("MinHostsDown " + std::to_string(c.MinHostsDown) + ", stopped:" + stopped);
    testlab::TempDirectory dir;
    const std::string ini =
        WithLines(WithGuard(WithChecks(testsupport::WatchdogIni(LabConfig(lab)), lab)), "Constants",
                  {"MinHostsDown=" + std::to_string(c.MinHostsDown)});
    Watchdog watchdog(dir, ini);
    ASSERT_TRUE(watchdog.WaitForInternet()) << "the checks do not answer";
    const int64_t since = WallNowMs();
    for (const Service s : c.Stopped) servers.Stop(s);

    if (c.Restarts) {
      ASSERT_TRUE(watchdog.WaitForLog([](const auto& log) { return CountOf(log, "Reset OK") >= 1; },
                                      kPatientMs))
          << "no restart: " << Shown(WatchdogLog(dir)) << ResultCounts(dir, since);
    } else {
      ASSERT_TRUE(watchdog.WaitFor(
          [&] {
            for (size_t host = 0; host < 3; ++host) {
              const bool down = std::find(c.Stopped.begin(), c.Stopped.end(),
                                          static_cast<Service>(host)) != c.Stopped.end();
              const int h = static_cast<int>(host);
              if ((down ? FailedSince(dir, h, since) : AnsweredSince(dir, h, since)) <
                  kEnoughProbes) {
                return false;
              }
            }
            return true;
          },
          kPatientMs))
          << ResultCounts(dir, since);
    }
    ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
    EXPECT_EQ(watchdog.Errors(), "");
    if (c.Restarts) {
      EXPECT_FALSE(watchdog.Lines("status\tTrying to reset").empty());
      const std::vector<std::string> breaks = watchdog.Lines("break\t");
      ASSERT_FALSE(breaks.empty());
      EXPECT_EQ(breaks[0], "break\tbeyond_device\t" + lab.Provider() + "\t2");
    } else {
      EXPECT_EQ(watchdog.Lines("status\tTrying to reset"), std::vector<std::string>{});
      EXPECT_EQ(WatchdogLog(dir).size(), 0u) << Shown(WatchdogLog(dir));
    }
    for (const Service s : c.Stopped) servers.Start(s);
  }
}

// ---- a degraded link -------------------------------------------------------------------

// One line of --outages, split at its commas (the lab's names hold none).
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// The internet loses every third ping of each host (never two in a row, so
// no host goes down): over a window of six probes that is 33 % loss, above
// the 20 % asked for, and the link is degraded. Once the loss stops, the
// windows fill with answers and the degraded stretch ends; --outages then
// lists it with its start and end. A degraded link restarts nothing here.
TEST(ChecksLab, RealLossMakesTheLinkDegradedUntilItStops) {
  REQUIRE_CHECKS_LAB();
  RoutedLab lab;
  const pid_t responder = StartLossyResponder(lab);

  testlab::TempDirectory dir;
  const std::string ini = WithLines(WithGuard(testsupport::WatchdogIni(LabConfig(lab))), "Degraded",
                                    {"Window=6", "LossPercent=20"});
  Watchdog watchdog(dir, ini);
  ASSERT_TRUE(
      watchdog.WaitFor([&] { return !watchdog.Lines("degraded\ton\t").empty(); }, kPatientMs))
      << "not degraded:\n"
      << Joined(watchdog.Lines(""));
  ASSERT_EQ(::kill(responder, SIGUSR1), 0) << "the loss stops";
  ASSERT_TRUE(
      watchdog.WaitFor([&] { return !watchdog.Lines("degraded\toff\t").empty(); }, kPatientMs))
      << "still degraded:\n"
      << Joined(watchdog.Lines(""));
  ASSERT_TRUE(watchdog.Stop()) << watchdog.Errors();
  EXPECT_EQ(watchdog.Errors(), "");

  const std::vector<std::string> degraded = watchdog.Lines("degraded\t");
  ASSERT_EQ(degraded.size(), 2u) << Joined(degraded);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(degraded[0], m, std::regex(R"(degraded\ton\t(\d+)\t(\d+))")))
      << degraded[0];
  EXPECT_GE(std::stoi(m[1]), 20) << degraded[0];
  EXPECT_LE(std::stoi(m[1]), 50) << "every third lost, seldom a late one beside: " << degraded[0];
  EXPECT_TRUE(std::regex_match(degraded[1], std::regex(R"(degraded\toff\t\d+\t\d*)")))
      << degraded[1];
  EXPECT_EQ(watchdog.Lines("status\tTrying to reset"), std::vector<std::string>{});

  testsupport::ChildProcess outages(testsupport::HeadlessOptions(dir.Path(), {"--outages"}));
  int status = -1;
  ASSERT_TRUE(outages.WaitExit(kPatientMs, status));
  outages.RestOfOutput();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << outages.Errors();
  std::vector<std::vector<std::string>> found;
  for (const std::string& line : outages.Lines()) {
    std::vector<std::string> fields = CsvFields(line);
    if (fields.size() > 4 && fields[3] == "degraded") found.push_back(std::move(fields));
  }
  ASSERT_EQ(found.size(), 1u) << Joined(outages.Lines());
  const std::vector<std::string>& outage = found[0];
  const std::regex moment(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(outage[0], moment)) << outage[0];
  EXPECT_TRUE(std::regex_match(outage[1], moment)) << "it has ended: " << outage[1];
  EXPECT_LE(outage[0], outage[1]);  // the same zone: as text in time order
  EXPECT_TRUE(std::regex_match(outage[2], std::regex(R"(\d+)"))) << outage[2];
  EXPECT_EQ(outage[4], "one|two|three") << "the degraded hosts";
  EXPECT_EQ(outage[5], "0") << "no restart";
}

// ---- the degraded link on the desktop ----------------------------------------------------

#ifdef PINGARD_TRAY_PATH

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Notify calls dbus-monitor printed, each with its arguments' lines.
std::vector<std::string> NotifyCalls(const std::string& monitored) {
  std::vector<std::string> calls;
  size_t at = monitored.find("member=Notify");
  while (at != std::string::npos) {
    const size_t next = monitored.find("member=Notify", at + 1);
    calls.push_back(monitored.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  return calls;
}

// The first uint32 of a call: its replaces_id.
std::string ReplacesId(const std::string& call) {
  std::smatch m;
  return std::regex_search(call, m, std::regex(R"(uint32 (\d+))")) ? std::string(m[1]) : "";
}

// The tray program on a private X server with a private session bus and the
// real notification service (dunst), watched by dbus-monitor. The lab loses
// every third ping: the program tells the degraded link with its loss and
// the degraded hosts, and once the loss stops, the end of it in the same
// notification's place.
TEST(ChecksLab, DegradedLinkIsNotifiedThroughTheNotificationService) {
  REQUIRE_CHECKS_LAB();
  for (const std::string tool : {"Xvfb", "dbus-daemon", "dbus-monitor", "dbus-send", "dunst"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (xvfb, dbus, dunst)";
  }
  RoutedLab lab;
  const pid_t responder = StartLossyResponder(lab);

  testlab::TempDirectory session;
  const std::string runtime = session.File("runtime");
  const std::string home = session.File("home");
  testlab::RunOrThrow({"mkdir", "-m", "700", runtime, home});
  session.WriteFile(
      "bus.conf",
      R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
          session.File("bus") + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  const auto logged = [&](const std::string& name) {
    testlab::StartOptions options;
    options.LogPath = session.File(name);
    return options;
  };
  testlab::ProcessSet desktop;
  desktop.Start(
      {"sh", "-c",
       "exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>" + session.File("display")},
      logged("xvfb.log"));
  ASSERT_TRUE(test::WaitUntil(
      [&] { return FileText(session.File("display")).find('\n') != std::string::npos; }, kPatientMs,
      {}, 50))
      << "Xvfb named no display: " << FileText(session.File("xvfb.log"));
  std::string display = FileText(session.File("display"));
  display = ":" + display.substr(0, display.find('\n'));
  desktop.Start({"dbus-daemon", "--config-file=" + session.File("bus.conf"), "--nofork"},
                logged("dbus.log"));
  const std::vector<std::string> environment = {
      "DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + session.File("bus"),
      "XDG_RUNTIME_DIR=" + runtime, "HOME=" + home,
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  const auto inSession = [&](const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"env", "-i"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  };
  const auto hasOwner = [&](const std::string& name) {
    return testlab::RunCommand(inSession({"dbus-send", "--session", "--print-reply",
                                          "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner", "string:" + name}))
               .Output.find("boolean true") != std::string::npos;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return hasOwner("org.freedesktop.DBus"); }, kPatientMs, {}, 50))
      << "the session bus did not start: " << FileText(session.File("dbus.log"));
  desktop.Start(inSession({"dbus-monitor", "--session",
                           "type='method_call',interface='org.freedesktop.Notifications',"
                           "member='Notify'"}),
                logged("monitor.log"));
  // The monitor is in place once it has reported taking and leaving its name.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return FileText(session.File("monitor.log")).find("NameLost") != std::string::npos; },
      kPatientMs, {}, 50))
      << "dbus-monitor did not start";
  desktop.Start(inSession({"dunst"}), logged("dunst.log"));
  ASSERT_TRUE(test::WaitUntil([&] { return hasOwner("org.freedesktop.Notifications"); }, kPatientMs,
                              {}, 50))
      << "dunst did not take the notification service: " << FileText(session.File("dunst.log"));

  testlab::TempDirectory dir;
  dir.WriteFile("watchdog.ini",
                WithLines(WithGuard(testsupport::WatchdogIni(LabConfig(lab))), "Degraded",
                          {"Window=6", "LossPercent=20"}),
                0600);
  testsupport::ChildOptions options;
  options.Program = PINGARD_TRAY_PATH;
  options.Directory = dir.Path();
  options.Environment = environment;
  options.OutputFile = dir.File("out.txt");
  options.Errors = testsupport::ErrorOutput::WithOutput;
  // The tray program turns the exit signals into the exit command with
  // handlers of its own and never unblocks them: it starts with none blocked.
  options.BlockedSignals = {};
  testsupport::ChildProcess tray(options);

  const std::regex started(R"(string "Spojení je zhoršené: ztráta (\d+) %")");
  const std::regex ended(R"(string "Zhoršení skončilo po [^"]*s\.")");
  const auto callWith = [&](const std::regex& text) -> std::optional<std::string> {
    for (const std::string& call : NotifyCalls(FileText(session.File("monitor.log")))) {
      if (std::regex_search(call, text)) return call;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return callWith(started).has_value(); }, kPatientMs, {}, 100))
      << "no notification of the degraded link:\n"
      << FileText(session.File("monitor.log")) << "\nthe program said:\n"
      << FileText(dir.File("out.txt"));
  ASSERT_EQ(::kill(responder, SIGUSR1), 0) << "the loss stops";
  ASSERT_TRUE(test::WaitUntil([&] { return callWith(ended).has_value(); }, kPatientMs, {}, 100))
      << "no notification of its end:\n"
      << FileText(session.File("monitor.log"));
  ASSERT_TRUE(tray.Stop(SIGTERM, kPatientMs).has_value()) << FileText(dir.File("out.txt"));
  EXPECT_TRUE(WIFEXITED(tray.ExitStatus()) && WEXITSTATUS(tray.ExitStatus()) == 0);

  const std::string start = *callWith(started);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(start, m, started));
  EXPECT_GE(std::stoi(m[1]), 20) << start;
  EXPECT_LE(std::stoi(m[1]), 50) << start;
  EXPECT_NE(start.find("string \"one, two, three\""), std::string::npos)
      << "the body names the degraded hosts:\n"
      << start;
  EXPECT_EQ(ReplacesId(start), "0") << start;
  const std::string end = *callWith(ended);
  EXPECT_NE(ReplacesId(end), "0") << "the end replaces the start:\n" << end;
  EXPECT_NE(ReplacesId(end), "") << end;
  size_t notices = 0;
  for (const std::string& call : NotifyCalls(FileText(session.File("monitor.log")))) {
    notices += std::regex_search(call, started) ? 1 : 0;
  }
  EXPECT_EQ(notices, 1u) << "one notice for one degraded stretch";
}

#endif  // PINGARD_TRAY_PATH

}  // namespace
}  // namespace pingard
