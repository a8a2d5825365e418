// The /metrics server over real loopback sockets: what it answers, what it
// refuses to start on, and that it lets go of its port when it ends.
#include "metrics/metrics_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "metrics/metrics_state.h"
#include "tests/metrics/metrics_test_support.h"

namespace pingard {
namespace {

using test::FreePort;
using test::HttpRequest;

// Runs the server in the test process on a loopback port and compares its replies with what the
// state object renders. The parser is tested first on plain text; the other tests construct
// servers, whose constructor throws EMetricsListen both for text that does not parse and for an
// address that cannot be bound. A server is built on a state that exists before it and outlives
// it, and destroying the server ends the listening.
HostIdentities Hosts() {
  return {HostIdentity{"127.0.0.1", "gw", true}, HostIdentity{"127.0.0.2", "AP", true},
          HostIdentity{}, HostIdentity{}};
}

std::string Listen(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

TEST(ListenAddressText, Parses) {
  const struct {
    const char* Text;
    const char* Host;
    int Port;
  } cases[] = {
      {"127.0.0.1:9469", "127.0.0.1", 9469},
      {"localhost:80", "127.0.0.1", 80},
      {"0.0.0.0:65535", "0.0.0.0", 65535},
      {"10.1.2.3:9100", "10.1.2.3", 9100},
  };
  for (const auto& c : cases) {
    const ListenAddress address = ParseListenAddress(c.Text);
    EXPECT_EQ(address.Host, c.Host) << c.Text;
    EXPECT_EQ(address.Port, c.Port) << c.Text;
  }
}

TEST(ListenAddressText, RefusesWithAReason) {
  const struct {
    const char* Text;
    const char* Reason;
  } cases[] = {
      {"9469", "not an address and port such as 127.0.0.1:9469"},
      {"127.0.0.1", "not an address and port such as 127.0.0.1:9469"},
      {":9469", "not an address and port such as 127.0.0.1:9469"},
      {"::1:9469", "not an address and port such as 127.0.0.1:9469"},
      {"127.0.0.1:", "'' is not a port from 1 to 65535"},
      {"127.0.0.1:0", "'0' is not a port from 1 to 65535"},
      {"127.0.0.1:65536", "'65536' is not a port from 1 to 65535"},
      {"127.0.0.1:-1", "'-1' is not a port from 1 to 65535"},
      {"127.0.0.1:94x", "'94x' is not a port from 1 to 65535"},
      {"127.0.0.1: 80", "' 80' is not a port from 1 to 65535"},
      {"monitor.example:9469", "'monitor.example' is not a numeric address or localhost"},
      {"256.1.1.1:80", "'256.1.1.1' is not a numeric address or localhost"},
      // The HTTP library the system provides is built without IPv6.
      {"[::1]:9469", "IPv6 addresses are not served; use an IPv4 address such as 127.0.0.1:9469"},
      {"[::1]9469", "IPv6 addresses are not served; use an IPv4 address such as 127.0.0.1:9469"},
      {"[::]:1", "IPv6 addresses are not served; use an IPv4 address such as 127.0.0.1:9469"},
      {"[127.0.0.1]:80",
       "IPv6 addresses are not served; use an IPv4 address such as 127.0.0.1:9469"},
  };
  for (const auto& c : cases) {
    try {
      ParseListenAddress(c.Text);
      // Reached when nothing was thrown; an exception of another type leaves the loop and fails
      // the test.
      ADD_FAILURE() << c.Text << " was taken";
    } catch (const EMetricsListen& e) {
      EXPECT_STREQ(e.what(), c.Reason) << c.Text;
    }
  }
}

// Members are built in declaration order and destroyed in reverse: the server needs the state and
// the port when it starts, and is gone before the state is.
class MetricsServerTest : public testing::Test {
 protected:
  MetricsState state_{Hosts()};
  int port_ = FreePort();
  MetricsServer server_{Listen(port_), state_};
};

// The path is judged before the method, so POST to /elsewhere gives 404 and not 405, and a query
// string does not change the path.
TEST_F(MetricsServerTest, AnswersOnlyGetAndHeadOfMetrics) {
  state_.ProbeResult(0, 1000, 7);
  const struct {
    const char* Method;
    const char* Target;
    int Status;
  } cases[] = {
      {"GET", "/metrics", 200},    {"GET", "/metrics?debug=1", 200}, {"HEAD", "/metrics", 200},
      {"GET", "/", 404},           {"GET", "/metrics/", 404},        {"GET", "/favicon.ico", 404},
      {"GET", "/../metrics", 404}, {"POST", "/metrics", 405},        {"PUT", "/metrics", 405},
      {"DELETE", "/metrics", 405}, {"PATCH", "/metrics", 405},       {"OPTIONS", "/metrics", 405},
      {"POST", "/elsewhere", 404},
  };
  for (const auto& c : cases) {
    // Not const, because looking up a header with operator[] may insert.
    auto reply = HttpRequest("127.0.0.1", port_, c.Method, c.Target);
    EXPECT_EQ(reply.Status, c.Status) << c.Method << " " << c.Target;
    if (reply.Status == 200) {
      EXPECT_EQ(reply.Headers["content-type"], kMetricsContentType);
      // No event arrives between the reply and this Render, so the two texts must be equal byte
      // for byte. HEAD carries the headers of GET with an empty body.
      EXPECT_EQ(reply.Body, std::string(c.Method) == "HEAD" ? "" : state_.Render());
    } else if (reply.Status == 405) {
      EXPECT_EQ(reply.Headers["allow"], "GET, HEAD");
    }
  }
}

TEST_F(MetricsServerTest, EachScrapeShowsTheCountsOfThatMoment) {
  const auto probes = [&] {
    const std::string body = HttpRequest("127.0.0.1", port_, "GET", "/metrics").Body;
    const std::string key = R"(pingard_probes_total{host="127.0.0.1",name="gw",check="icmp"} )";
    const size_t at = body.find(key);
    return at == std::string::npos ? std::string("none") : body.substr(at + key.size(), 1);
  };
  EXPECT_EQ(probes(), "0");
  state_.ProbeResult(0, 1000, 7);
  state_.ProbeResult(0, 2000, -1);
  EXPECT_EQ(probes(), "2");
}

// Any local user (or a LAN peer, on a LAN address) may open connections and
// send nothing, or a byte now and then: the server drops them soon enough
// that a scrape among them is answered while they are still open (and
// reopened), not after each of them has run out its time in turn.
TEST(MetricsServerLoad, AnswersAScrapeAmongFiftyIdleAndFiftyTricklingConnections) {
  MetricsState state(Hosts());
  const int port = FreePort();
  MetricsServer server(Listen(port), state);

  std::vector<int> idle;
  for (int i = 0; i < 50; ++i) {
    const int fd = test::ConnectTo("127.0.0.1", port);
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  // One byte of a request every 200 ms on each; one dropped is opened again.
  std::atomic<bool> stop{false};
  std::thread trickle([&stop, port] {
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<int> slow(50, -1);
    std::vector<size_t> sent(slow.size(), 0);
    while (!stop) {
      for (size_t i = 0; i < slow.size(); ++i) {
        if (slow[i] < 0) slow[i] = test::ConnectTo("127.0.0.1", port);
        if (slow[i] < 0) continue;
        const char byte = request[sent[i]++ % request.size()];
        if (send(slow[i], &byte, 1, MSG_NOSIGNAL) != 1) {
          close(slow[i]);
          slow[i] = -1;
          sent[i] = 0;
        }
      }
      poll(nullptr, 0, 200);
    }
    for (const int fd : slow) {
      if (fd >= 0) close(fd);
    }
  });

  // A generous deadline: the point is an answer at all while the slow peers
  // are there (each of them held the one worker for a second in turn).
  const auto started = std::chrono::steady_clock::now();
  const auto reply = HttpRequest("127.0.0.1", port, "GET", "/metrics", 10000);
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  stop = true;
  trickle.join();
  for (const int fd : idle) close(fd);
  EXPECT_EQ(reply.Status, 200) << "no answer within 10 s among 50 idle and 50 slow connections";
  EXPECT_EQ(reply.Body, state.Render());
  RecordProperty("scrape_ms", static_cast<int>(tookMs));
  std::printf("scrape answered after %lld ms\n", static_cast<long long>(tookMs));
}

// Shutdown does not wait for a client that connected and sent nothing, and
// the port is free again for the next start.
TEST(MetricsServerStart, EndsWithAnIdleClientAndFreesThePort) {
  MetricsState state(Hosts());
  const int port = FreePort();
  // Held by pointer so that the test can end the server while the idle client is still connected.
  auto server = std::make_unique<MetricsServer>(Listen(port), state);
  const int idle = test::ConnectTo("127.0.0.1", port);
  ASSERT_GE(idle, 0);
  server.reset();
  // Binds the same port with the old client's socket still open, and lets it go again at the end
  // of the statement.
  EXPECT_NO_THROW(MetricsServer(Listen(port), state));
  close(idle);
}

TEST(MetricsServerStart, RefusesAnAddressItCannotBind) {
  MetricsState state(Hosts());
  const int port = FreePort();
  // Stays up through all the cases: it occupies the port of the first one and is asked for a reply
  // at the end.
  MetricsServer first(Listen(port), state);

  const test::TakenPort plain;
  const struct {
    std::string Listen;
    const char* Reason;
  } cases[] = {
      // Another server of ours: the port must not be shared between two.
      {Listen(port), "Address already in use"},
      {Listen(plain.Port()), "Address already in use"},
      {"localhost:" + std::to_string(plain.Port()), "Address already in use"},
      // 192.0.2.0/24 is for documentation: never an address of this machine.
      {"192.0.2.1:9469", "Cannot assign requested address"},
      {"127.0.0.1:70000", "'70000' is not a port from 1 to 65535"},
  };
  for (const auto& c : cases) {
    try {
      // Malformed text and a failed bind arrive as the same exception type; port 70000 is refused
      // as text, before any bind.
      MetricsServer server(c.Listen, state);
      ADD_FAILURE() << c.Listen << " was bound";
    } catch (const EMetricsListen& e) {
      EXPECT_STREQ(e.what(), c.Reason) << c.Listen;
    }
  }

  // The first one still answers.
  EXPECT_EQ(HttpRequest("127.0.0.1", port, "GET", "/metrics").Status, 200);
}

}  // namespace
}  // namespace pingard
