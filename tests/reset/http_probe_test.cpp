// The http check's probe against servers on loopback: in-test servers that
// answer with exact bytes (or never), a refused port, and a proxy and netrc
// in the environment that must not be used. On Linux also BusyBox httpd as
// a real web server and a netrc file with credentials for the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_shim.h"
#include "reset/host_probes.h"
#include "tests/net/test_peer.h"
#include "tests/support/wait_until.h"

#ifndef _WIN32
#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/reset/tls_server.h"
#endif

namespace pingard {
namespace {

using Clock = std::chrono::steady_clock;

// How a crafted server treats each connection once it has read a request.
struct Behaviour {
  std::string Answer;     // sent as it is
  bool Silent = false;    // sends nothing, holds the connection
  int DelayMs = 0;        // before the answer
  bool HoldOpen = false;  // after the answer, the connection stays open
};

// A server on 127.0.0.1 that reads one request per connection and then
// behaves as told; it keeps every request it read and counts connections.
class CraftedServer {
 public:
  explicit CraftedServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    acceptor_ = std::thread([this] { AcceptAll(); });
  }
  ~CraftedServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
  }
  CraftedServer(const CraftedServer&) = delete;
  CraftedServer& operator=(const CraftedServer&) = delete;

  uint16_t Port() const { return listener_.Port(); }
  std::string Url(const std::string& path = "/probe") const {
    return "http://127.0.0.1:" + listener_.PortText() + path;
  }
  int Connections() const { return accepted_.load(); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void AcceptAll() {
    while (!stop_) {
      NativeSocket fd = kInvalidSocket;
      try {
        fd = listener_.Accept(50);
      } catch (const std::runtime_error&) {
        continue;
      }
      ++accepted_;
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(NativeSocket fd) {
    testpeer::PeerConnection peer(fd);
    std::string request;
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
      if (PollSocket(fd, SocketWait::Readable, 50) != 1) continue;
      char buffer[4096];
      const int64_t got = ReceiveOnSocket(fd, buffer, sizeof buffer);
      if (got <= 0) return;  // the client went away
      request.append(buffer, static_cast<size_t>(got));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (!behaviour_.Silent) {
      const auto answerAt = Clock::now() + std::chrono::milliseconds(behaviour_.DelayMs);
      while (!stop_ && Clock::now() < answerAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      try {
        peer.Send(behaviour_.Answer);
      } catch (const std::runtime_error&) {
        return;  // the client went away
      }
      if (!behaviour_.HoldOpen) {
        peer.ShutdownWrite();
        peer.WaitForEnd(1000);
        return;
      }
    }
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  Behaviour behaviour_;
  testpeer::TestListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // only the acceptor adds, before it is joined
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A loopback port nobody listens on: bound while held, so no one else takes
// it, and refusing every connection.
class RefusedPort {
 public:
  RefusedPort() {
    StartSocketSystem();
    fd_ = OpenSocket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    if (fd_ == kInvalidSocket || ::bind(fd_, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
      ADD_FAILURE() << "cannot bind a loopback port";
    }
    port_ = ntohs(where.sin_port);
  }
  ~RefusedPort() {
    if (fd_ != kInvalidSocket) CloseSocket(fd_);
  }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  std::string PortText() const { return std::to_string(port_); }

 private:
  NativeSocket fd_ = kInvalidSocket;
  uint16_t port_ = 0;
};

// An environment variable set for the scope, then as it was.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value.c_str());
  }
  ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value ? value : "");
#else
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A time-out no test waits for: a probe given it that ends within the
// tests' patience did not wait for its time-out.
constexpr int32_t kNeverMs = 4 * test::kPatientWaitMs;

struct ProbeRun {
  bool Answered = false;
  int32_t RoundTripMs = -2;
  bool Ended = false;  // within the tests' patience
};

ProbeRun RunProbe(const std::string& url, int32_t timeoutMs) {
  ProbeRun run;
  std::future<bool> probe = std::async(std::launch::async, [&url, timeoutMs, &run] {
    return HttpGetProbe(url, timeoutMs, run.RoundTripMs);
  });
  run.Ended = test::WaitUntil(
      [&] { return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      test::kPatientWaitMs);
  run.Answered = probe.get();
  return run;
}

std::string Answer(const std::string& status, const std::string& headers = "",
                   const std::string& body = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "\r\n" + body;
}

// The request line the server read: the path alone (a request through a
// proxy would name the whole Url).
std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

TEST(HttpProbe, CraftedAnswers) {
  // Every case but the silent server's has a time-out that no test waits
  // for, and still ends: an answer is taken as soon as its headers are in.
  // The silent server's ends at its short time-out.
  constexpr int32_t kSilentTimeoutMs = 500;
  constexpr int kLateMs = 300;
  // Where the redirect points: a server that would hold a request forever.
  CraftedServer hanging(Behaviour{"", true});
  const std::string elsewhere = hanging.Url("/elsewhere");
  struct Case {
    std::string Name;
    Behaviour Server;
    bool Answered;
    int MinRoundTripMs = 0;
    int32_t TimeoutMs = kNeverMs;
  };
  const std::vector<Case> cases = {
      {"200", {Answer("200 OK", "", "fine\n")}, true},
      {"server error", {Answer("500 Internal Server Error", "", "broken\n")}, false},
      {"unavailable", {Answer("503 Service Unavailable", "Retry-After: 60\r\n")}, false},
      {"last status below 500", {Answer("499 Client Closed Request")}, true},
      {"redirect, not followed", {Answer("302 Found", "Location: " + elsewhere + "\r\n")}, true},
      {"interim answer, then the real one",
       {"HTTP/1.1 100 Continue\r\n\r\n" + Answer("503 Service Unavailable")},
       false},
      // The status is in before the body: the rest is never waited for.
      {"body that never ends",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nthe start", false, 0, true},
       true},
      {"late answer", {Answer("404 Not Found"), false, kLateMs}, true, kLateMs},
      {"accepts and never answers", {"", true}, false, 0, kSilentTimeoutMs},
      {"not http", {"SSH-2.0-OpenSSH_9.2\r\n", false, 0, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CraftedServer server(c.Server);
    const ProbeRun run = RunProbe(server.Url(), c.TimeoutMs);
    EXPECT_EQ(run.Answered, c.Answered);
    if (c.Answered) {
      EXPECT_GE(run.RoundTripMs, c.MinRoundTripMs);
    } else {
      EXPECT_EQ(run.RoundTripMs, -1);
    }
    EXPECT_TRUE(run.Ended);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(RequestLine(server.Requests()[0]), "GET /probe HTTP/1.1");
  }
  EXPECT_EQ(hanging.Connections(), 0);
}

TEST(HttpProbe, RefusedPortAndOtherSchemesFail) {
  RefusedPort refused;
  CraftedServer server(Behaviour{Answer("200 OK")});
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/probe";
  for (const std::string& url :
       {"http://127.0.0.1:" + refused.PortText() + "/", ftp, std::string()}) {
    SCOPED_TRACE(url);
    const ProbeRun run = RunProbe(url, kNeverMs);
    EXPECT_FALSE(run.Answered);
    EXPECT_EQ(run.RoundTripMs, -1);
    EXPECT_TRUE(run.Ended);
  }
  EXPECT_EQ(server.Connections(), 0);
}

// Proxies named by the environment point at a port that refuses: a probe
// that used one would fail, and one that went through it would name the
// whole Url in its request line.
TEST(HttpProbe, ProxiesInTheEnvironmentAreNotUsed) {
  RefusedPort deadProxy;
  const std::string proxy = "http://127.0.0.1:" + deadProxy.PortText();
  std::vector<std::unique_ptr<ScopedVariable>> variables;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    variables.push_back(std::make_unique<ScopedVariable>(name, proxy));
  }
  variables.push_back(std::make_unique<ScopedVariable>("no_proxy", ""));
  variables.push_back(std::make_unique<ScopedVariable>("NO_PROXY", ""));
  CraftedServer server(Behaviour{Answer("200 OK")});
  const ProbeRun run = RunProbe(server.Url(), test::kPatientWaitMs);
  EXPECT_TRUE(run.Answered);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), "GET /probe HTTP/1.1");
}

// Several workers probe at once, the first use of the library among them.
TEST(HttpProbe, WorkersProbeAtOnce) {
  constexpr int kWorkers = 4;
  CraftedServer server(Behaviour{Answer("200 OK")});
  std::atomic<int> answered{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      int32_t roundTripMs = -1;
      if (HttpGetProbe(server.Url(), test::kPatientWaitMs, roundTripMs) && roundTripMs >= 0)
        ++answered;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(answered.load(), kWorkers);
  EXPECT_EQ(server.Connections(), kWorkers);
}

#ifndef _WIN32

// Credentials for the server in a netrc file, named by NETRC and found in
// HOME: the probe sends none.
TEST(HttpProbe, NetrcIsNotUsed) {
  CraftedServer server(Behaviour{Answer("200 OK")});
  testlab::TempDirectory home;
  const std::string netrc =
      home.WriteFile(".netrc", "machine 127.0.0.1 login admin password tulvexon\n", 0600);
  ScopedVariable homeVariable("HOME", home.Path());
  ScopedVariable netrcVariable("NETRC", netrc);
  const ProbeRun run = RunProbe(server.Url(), test::kPatientWaitMs);
  EXPECT_TRUE(run.Answered);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].find("Authorization"), std::string::npos) << server.Requests()[0];
}

// BusyBox httpd on loopback: a page, a missing one, a protected one, and
// CGIs that fail and redirect.
TEST(HttpProbe, BusyBoxHttpd) {
  if (!resettest::BusyBoxHas("httpd")) GTEST_SKIP() << "BusyBox without httpd";
  testlab::TempDirectory dir;
  testlab::RunOrThrow({"mkdir", "-p", dir.File("www/cgi-bin"), dir.File("www/private")});
  dir.WriteFile("www/index.html", "<p>lab</p>\n");
  dir.WriteFile("www/private/index.html", "<p>private</p>\n");
  dir.WriteFile("httpd.conf", "/private:admin:tulvexon\n");
  dir.WriteFile("www/cgi-bin/fail",
                "#!/bin/sh\n"
                "printf 'Status: 500 Internal Server Error\\r\\n"
                "Content-Type: text/plain\\r\\n\\r\\nbroken\\n'\n",
                0755);
  dir.WriteFile("www/cgi-bin/moved",
                "#!/bin/sh\n"
                "printf 'Status: 302 Found\\r\\nLocation: /cgi-bin/fail\\r\\n\\r\\n'\n",
                0755);
  const uint16_t port = testlab::FreeLoopbackPort();
  testlab::ProcessSet processes;
  testlab::StartOptions start;
  start.LogPath = dir.File("httpd.log");
  processes.Start({"busybox", "httpd", "-f", "-p", "127.0.0.1:" + std::to_string(port), "-h",
                   dir.File("www"), "-c", dir.File("httpd.conf")},
                  start);
  ASSERT_TRUE(testlab::WaitForTcpListener(port, test::kPatientWaitMs));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string Path;
    bool Answered;
  };
  const std::vector<Case> cases = {
      {"/", true},               // 200
      {"/missing.html", true},   // 404
      {"/private/", true},       // 401
      {"/cgi-bin/moved", true},  // 302 to the failing CGI, not followed
      {"/cgi-bin/fail", false},  // 500
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const ProbeRun run = RunProbe(base + c.Path, test::kPatientWaitMs);
    EXPECT_EQ(run.Answered, c.Answered);
    EXPECT_EQ(run.RoundTripMs >= 0, c.Answered);
  }
}

// The certificate is checked as usual: one no system trusts fails the
// probe, though the server would answer; without TLS the same port does not
// speak HTTP.
TEST(HttpProbe, UntrustedCertificateFails) {
  if (testlab::RunCommand({"openssl", "version"}).ExitCode != 0) GTEST_SKIP() << "no openssl";
  resettest::TlsServer server;
  const std::string at = "127.0.0.1:" + std::to_string(server.Port()) + "/";
  for (const std::string& url : {"https://" + at, "http://" + at}) {
    SCOPED_TRACE(url);
    const ProbeRun run = RunProbe(url, kNeverMs);
    EXPECT_FALSE(run.Answered);
    EXPECT_TRUE(run.Ended);
  }
}

#endif

}  // namespace
}  // namespace pingard
