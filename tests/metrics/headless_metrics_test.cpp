// pingard-headless with [Metrics] Listen set: a real process on loopback
// hosts serving /metrics, and the watching without it when it cannot listen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/core/test_support.h"
#include "tests/metrics/metrics_test_support.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using test::FreePort;
using test::HttpRequest;
using testsupport::ChildProcess;
using testsupport::HeadlessConfig;
using testsupport::HeadlessOptions;
using testsupport::MonotonicMs;
using testsupport::Row;
using testsupport::RowsWhen;
using testsupport::ShowsRoundTrip;
using testsupport::WatchdogIni;

// Starts the real program on a settings file in a temporary directory and judges it from outside:
// by its HTTP replies, its exit status and its stderr. One test scrapes until the last host shows
// as up, checks the samples and ends the program with SIGTERM; the other expects the program to
// end by itself for each Listen value it cannot use. The settings have to be written before the
// process is constructed, because construction starts it.
constexpr double kScrapeWaitMs = 10000;

HeadlessConfig LoopbackHosts() {
  HeadlessConfig config;
  config.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  config.PingInterval = 100;
  return config;
}

void WriteSettings(const test::ScopedTempCwd& dir, const std::string& listen) {
  test::WriteFile(dir.File("watchdog.ini"),
                  WatchdogIni(LoopbackHosts()) + "[Metrics]\r\nListen=" + listen + "\r\n");
}

TEST(HeadlessMetrics, ServesWhatItProbes) {
  test::ScopedTempCwd dir;
  const int port = FreePort();
  WriteSettings(dir, "127.0.0.1:" + std::to_string(port));
  ChildProcess program(HeadlessOptions(dir.Path()));

  std::string body;
  test::WaitUntil(
      [&] {
        body = HttpRequest("127.0.0.1", port, "GET", "/metrics").Body;
        return body.find(R"(pingard_up{host="127.0.0.4",name="h4",check="icmp"} 1)") !=
               std::string::npos;
      },
      kScrapeWaitMs, {}, 100);
  for (const char* sample :
       {R"(pingard_up{host="127.0.0.1",name="h1",check="icmp"} 1)",
        R"(pingard_up{host="127.0.0.4",name="h4",check="icmp"} 1)",
        R"(pingard_rtt_seconds{host="127.0.0.2",name="h2",check="icmp"} )",
        R"(pingard_probe_failures_total{host="127.0.0.3",name="h3",check="icmp"} 0)",
        R"(pingard_resets_total{outcome="ok"} 0)"}) {
    EXPECT_NE(body.find(sample), std::string::npos) << sample << "\n" << body << program.Errors();
  }
  // Nothing of the reset script, the device's password least of all.
  for (const char* secret : {"tulvexon", "reset system", "password"}) {
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  }

  const auto ended = program.Stop(SIGTERM, 5000);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(WIFEXITED(program.ExitStatus()) && WEXITSTATUS(program.ExitStatus()) == 0);
  EXPECT_EQ(HttpRequest("127.0.0.1", port, "GET", "/metrics").Status, 0) << "still answers";
}

// An address on every interface is served, and said once on standard error:
// anyone who reaches the machine reads the metrics. Loopback is not.
TEST(HeadlessMetrics, EveryInterfaceIsWarnedAboutOnce) {
  for (const std::string host : {"0.0.0.0", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    test::ScopedTempCwd dir;
    const int port = FreePort();
    const std::string listen = host + ":" + std::to_string(port);
    WriteSettings(dir, listen);
    ChildProcess program(HeadlessOptions(dir.Path()));
    EXPECT_TRUE(test::WaitUntil(
        [&] { return HttpRequest("127.0.0.1", port, "GET", "/metrics").Status == 200; },
        test::kPatientWaitMs));
    ASSERT_TRUE(program.Stop(SIGTERM, test::kPatientWaitMs).has_value());
    EXPECT_EQ(program.Errors(), host == "0.0.0.0"
                                    ? "Pingard: warning: [Metrics] Listen=" + listen +
                                          " serves /metrics on every interface, with no "
                                          "authentication\n"
                                    : "");
  }
}

// An address that cannot be listened on (a port another process took first,
// an address that is not this machine's, one that is not an address) is said
// once, and the watchdog goes on probing without /metrics: the service is
// not stopped, so it does not restart in a loop either.
TEST(HeadlessMetrics, RunsWithoutMetricsWhenItCannotListen) {
  const test::TakenPort taken;
  const std::string takenListen = "127.0.0.1:" + std::to_string(taken.Port());

  const struct {
    std::string Listen;
    std::string Reason;
  } cases[] = {
      {takenListen, "Address already in use"},
      {"nowhere:9469", "'nowhere' is not a numeric address or localhost"},
      {"192.0.2.1:9469", "Cannot assign requested address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Listen);
    test::ScopedTempCwd dir;
    WriteSettings(dir, c.Listen);
    ChildProcess program(HeadlessOptions(dir.Path()));
    // It probes: every host's round trip shows in the table.
    const auto rows = RowsWhen(
        program,
        [](const std::vector<Row>& r) {
          for (const Row& row : r) {
            if (!ShowsRoundTrip(row)) return false;
          }
          return true;
        },
        test::kPatientWaitMs);
    EXPECT_EQ(rows.size(), 4u);
    const auto ended = program.Stop(SIGTERM, test::kPatientWaitMs);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(WIFEXITED(program.ExitStatus()) && WEXITSTATUS(program.ExitStatus()) == 0);
    EXPECT_EQ(program.Errors(), "Pingard: [Metrics] Listen=" + c.Listen + ": cannot listen: " +
                                    c.Reason + "; the watchdog runs without metrics\n");
  }
}

}  // namespace
}  // namespace pingard
