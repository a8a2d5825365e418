// A real Prometheus server scrapes /metrics once a second over loopback and
// its query API gives back what the monitor counted, label values decoded.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "metrics/metrics_server.h"
#include "metrics/metrics_state.h"
#include "tests/core/test_support.h"
#include "tests/metrics/metrics_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using test::FindProgram;
using test::FreePort;
using test::HttpRequest;
using testsupport::ChildOptions;
using testsupport::ChildProcess;
using testsupport::ErrorOutput;
using testsupport::MonotonicMs;

constexpr double kSeriesWaitMs = 20000;

TEST(PrometheusScrape, SeriesArriveInPrometheus) {
  const std::string prometheus = FindProgram("prometheus");
  if (prometheus.empty()) {
    GTEST_SKIP() << "prometheus is not installed (package prometheus); no real scrape was tried";
  }

  MetricsState state(
      {HostIdentity{"127.0.0.1", "gw \"main\" \\ P\xF8\xEDstup", true, HostCheck::Tcp},
       HostIdentity{"127.0.0.2", "AP", true}, HostIdentity{}, HostIdentity{}});
  for (const int32_t roundTrip : {4, -1, 6}) state.ProbeResult(0, 1000, roundTrip);
  const int port = FreePort();
  MetricsServer server("127.0.0.1:" + std::to_string(port), state);

  test::ScopedTempCwd dir;
  const int prometheusPort = FreePort();
  test::WriteFile(dir.File("prometheus.yml"),
                  "global:\n"
                  "  scrape_interval: 1s\n"
                  "  scrape_timeout: 1s\n"
                  "scrape_configs:\n"
                  "  - job_name: pingard\n"
                  "    static_configs:\n"
                  "      - targets: ['127.0.0.1:" +
                      std::to_string(port) + "']\n");
  ChildOptions options;
  options.Program = prometheus;
  options.Arguments = {
      "--config.file=" + dir.File("prometheus.yml"), "--storage.tsdb.path=" + dir.File("data"),
      "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort), "--log.level=warn"};
  options.Directory = dir.Path();
  options.Errors = ErrorOutput::File;
  options.ErrorFile = dir.File("prometheus.log");
  options.DiesWithStarter = true;
  ChildProcess child(options);

  std::string answer;
  test::WaitUntil(
      [&] {
        answer = HttpRequest("127.0.0.1", prometheusPort, "GET",
                             "/api/v1/query?query=pingard_probes_total%7Bhost%3D%22127.0.0.1%22%7D")
                     .Body;
        return answer.find("\"pingard_probes_total\"") != std::string::npos;
      },
      kSeriesWaitMs, {}, 200);
  child.Stop(SIGTERM, 5000);

  EXPECT_NE(answer.find(R"("__name__":"pingard_probes_total")"), std::string::npos)
      << answer << "\n"
      << test::ReadFile(dir.File("prometheus.log"));
  EXPECT_NE(answer.find(R"("job":"pingard")"), std::string::npos) << answer;
  // The name as it was meant: quotes and backslash unescaped, Windows-1250 as UTF-8.
  EXPECT_NE(answer.find(R"("name":"gw \"main\" \\ P)"
                        "\xC5\x99\xC3\xAD"
                        R"(stup")"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"(,"3"])"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("check":"tcp")"), std::string::npos) << answer;
}

}  // namespace
}  // namespace pingard
