// The DNS probe against a real server: dnsmasq on the loopback of a
// namespace of the test's own, answering one lab name and nothing upstream.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/dns_probe.h"
#include "net/dns_probe_sockets.h"
#include "tests/lab/lab.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using ProbeFunctionPtr = DnsProbeResult (*)(const std::string&, const std::string&, int32_t,
                                            int32_t&);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DnsmasqLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) {
      GTEST_SKIP() << "needs root for the namespace lab; CI runs these as root";
    }
    if (testlab::RunCommand({"sh", "-c", "command -v dnsmasq"}).ExitCode != 0) {
      GTEST_FAIL() << "dnsmasq is not installed (apt-get install dnsmasq-base)";
    }
    Ns = std::make_unique<testlab::NetworkNamespace>("dns");
    Ns->RunOrThrow({"ip", "addr", "add", "127.0.0.2/8", "dev", "lo"});
  }

  // dnsmasq on address, port 53, with extra options; its query log in a file.
  std::string StartDnsmasq(const std::string& address, const std::vector<std::string>& extra) {
    const std::string log = Dir.File("dnsmasq-" + address + ".log");
    std::vector<std::string> argv = {"dnsmasq",
                                     "-k",
                                     "-C",
                                     "/dev/null",
                                     "--listen-address=" + address,
                                     "--bind-interfaces",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--port",
                                     "53",
                                     "--log-queries",
                                     "--log-facility=-",
                                     "--pid-file=",
                                     "--address=/lab.example/198.18.0.9"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    testlab::StartOptions options;
    options.LogPath = log;
    Ns->StartProcess(argv, options);
    // Until it listens, a query gets no answer (an "unreachable", or
    // nothing once those are rate-limited): each try is short.
    EXPECT_TRUE(test::WaitUntil(
        [&] { return Probe(address, "lab.example", 200) == DnsProbeResult::Answered; },
        test::kPatientWaitMs));
    return log;
  }

  DnsProbeResult Probe(const std::string& server, const std::string& query, int32_t timeoutMs,
                       ProbeFunctionPtr run = DnsQueryProbe) {
    DnsProbeResult result = DnsProbeResult::Error;
    int32_t roundTripMs = -1;
    Ns->RunInside([&] { result = run(server, query, timeoutMs, roundTripMs); });
    return result;
  }

  testlab::TempDirectory Dir;
  std::unique_ptr<testlab::NetworkNamespace> Ns;
};

TEST_F(DnsmasqLabTest, AnswersCountAndRefusalsFail) {
  // 127.0.0.1 knows the lab name and says NXDOMAIN for every other name (the
  // root zone's NS records too); 127.0.0.2 knows the lab name and refuses
  // the rest, having no upstream server to ask.
  const std::string answering = StartDnsmasq("127.0.0.1", {"--address=/#/"});
  const std::string refusing = StartDnsmasq("127.0.0.2", {});
  struct Case {
    const char* Name;
    const char* Server;
    const char* Query;
    DnsProbeResult Expected;
  };
  const Case cases[] = {
      {"the lab name", "127.0.0.1", "lab.example", DnsProbeResult::Answered},
      {"the lab name in other case", "127.0.0.1", "LAB.Example.", DnsProbeResult::Answered},
      {"an unknown name: NXDOMAIN", "127.0.0.1", "nothere.test", DnsProbeResult::Answered},
      {"the root default", "127.0.0.1", "", DnsProbeResult::Answered},
      {"the lab name, other server", "127.0.0.2", "lab.example", DnsProbeResult::Answered},
      {"an unknown name: REFUSED", "127.0.0.2", "nothere.test", DnsProbeResult::Failed},
      {"the root: REFUSED", "127.0.0.2", ".", DnsProbeResult::Failed},
      {"no server there", "127.0.0.3", "lab.example", DnsProbeResult::NoAnswer},
  };
  for (const ProbeFunctionPtr run : {&DnsQueryProbe, &DnsQueryProbeOverSockets}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(run == &DnsQueryProbe ? "DnsQueryProbe: " : "OverSockets: ") +
                   c.Name);
      // Where an answer is due, the probe waits for it however slow the
      // machine is.
      const int32_t timeoutMs = c.Expected == DnsProbeResult::NoAnswer ? 400 : test::kPatientWaitMs;
      EXPECT_EQ(Probe(c.Server, c.Query, timeoutMs, run), c.Expected);
    }
  }
  // The server read the questions as meant: A for a name, NS for the root.
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        const std::string log = ReadFile(answering);
        return log.find("query[A] nothere.test from 127.0.0.1") != std::string::npos &&
               log.find("query[NS] . from 127.0.0.1") != std::string::npos;
      },
      test::kPatientWaitMs))
      << ReadFile(answering);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        const std::string log = ReadFile(refusing);
        return log.find("query[NS] . from 127.0.0.") != std::string::npos;
      },
      test::kPatientWaitMs))
      << ReadFile(refusing);
}

}  // namespace
}  // namespace pingard
