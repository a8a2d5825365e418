// The http method on Windows (WinHTTP) against an in-test server on
// loopback: the request as sent, the credentials only after the device asks
// for them and never in comm.log, the status as the outcome, no redirect
// followed, and a port nobody listens on.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "reset/reset_check.h"
#include "tests/net/test_peer.h"
#include "tests/platform/platform_test_files.h"
#include "tests/reset/reset_test_support.h"

namespace pingard {
namespace {

using platformtest::InDirectory;
using platformtest::ReadFile;
using platformtest::TempDir;
using resettest::MethodRun;
using resettest::RunMethodSession;
using resettest::SessionRig;
using resettest::StartedAnd;

// Answers each request on loopback with the next of its answers, and keeps
// every request it read (headers and body).
class FakeHttpServer {
 public:
  explicit FakeHttpServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeHttpServer() {
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return listener_.Port(); }
  std::vector<std::string> Requests() {
    if (thread_.joinable()) thread_.join();
    return requests_;
  }

 private:
  // One request: the headers, then as many body bytes as Content-Length says.
  static bool ReadRequest(SOCKET peer, std::string& held, std::string& request) {
    size_t end;
    while ((end = held.find("\r\n\r\n")) == std::string::npos) {
      char buffer[2048];
      const int got = ::recv(peer, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      held.append(buffer, static_cast<size_t>(got));
    }
    size_t bodyLength = 0;
    std::string lower = held.substr(0, end);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t field = lower.find("content-length:");
    if (field != std::string::npos) bodyLength = std::stoul(lower.substr(field + 15));
    while (held.size() < end + 4 + bodyLength) {
      char buffer[2048];
      const int got = ::recv(peer, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      held.append(buffer, static_cast<size_t>(got));
    }
    request = held.substr(0, end + 4 + bodyLength);
    held.erase(0, request.size());
    return true;
  }

  void Serve() {
    size_t next = 0;
    while (next < answers_.size()) {
      SOCKET peer = INVALID_SOCKET;
      try {
        peer = listener_.Accept(10000);
      } catch (const std::runtime_error&) {
        return;
      }
      DWORD waitMs = 10000;
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&waitMs),
                   sizeof waitMs);
      std::string held;
      std::string request;
      // A connection kept alive carries the next request too.
      while (next < answers_.size() && ReadRequest(peer, held, request)) {
        requests_.push_back(request);
        const std::string& answer = answers_[next++];
        ::send(peer, answer.data(), static_cast<int>(answer.size()), 0);
      }
      ::closesocket(peer);
    }
  }

  std::vector<std::string> answers_;
  testpeer::TestListener listener_;
  std::thread thread_;
  std::vector<std::string> requests_;
};

std::string Answer(const std::string& status, const std::string& headers = "",
                   const std::string& body = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "\r\n" + body;
}

RestartSettings HttpRestart(const std::string& url) {
  RestartSettings restart;
  restart.Method = ResetMethod::Http;
  restart.Url = url;
  restart.HttpMethod = "POST";
  restart.Body = "action=reboot";
  restart.ContentType = "application/x-www-form-urlencoded";
  return restart;
}

TEST(HttpSessionWindows, PostWithCredentialsOnlyWhenAskedForEndsInResetOk) {
  FakeHttpServer server({Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"ap\"\r\n"),
                         Answer("200 OK", "", "rebooting")});
  ASSERT_NE(server.Port(), 0);
  TempDir dir;
  InDirectory in(dir.Path());
  SessionRig rig({}, {});
  RestartSettings restart =
      HttpRestart("http://127.0.0.1:" + std::to_string(server.Port()) + "/cgi-bin/reboot?now=1");
  restart.User = "admin";
  restart.Password = "tulvexon";
  const MethodRun run = RunMethodSession(rig, restart, 20000, 30000);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Calls, StartedAnd("ShowResetOk"));
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("POST /cgi-bin/reboot?now=1 HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(requests[0].find("Authorization:"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("Content-Type: application/x-www-form-urlencoded\r\n"),
            std::string::npos);
  EXPECT_EQ(requests[0].substr(requests[0].size() - 13), "action=reboot");
  // admin:tulvexon in base64.
  EXPECT_NE(requests[1].find("Authorization: Basic YWRtaW46dHVsdmV4b24=\r\n"), std::string::npos)
      << requests[1];
  const std::string transcript = ReadFile(dir.File("comm.log"));
  EXPECT_EQ(transcript.rfind("POST http://127.0.0.1:" + std::to_string(server.Port()) +
                                 "/cgi-bin/reboot?now=1\r\n",
                             0),
            0u)
      << transcript;
  EXPECT_NE(transcript.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("rebooting"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("tulvexon"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("YWRtaW46"), std::string::npos) << transcript;
}

// A dry run asks with HEAD for a name beside the Url, never the Url itself,
// with the credentials once asked for them; only their refusal fails.
TEST(HttpSessionWindows, CheckAsksWithHeadBesideTheUrl) {
  const std::string challenge =
      Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"ap\"\r\n");
  struct Case {
    std::string Name;
    std::string Then;  // the answer once the credentials came
    bool Ok;
  };
  const std::vector<Case> cases = {{"credentials pass", Answer("404 Not Found"), true},
                                   {"credentials refused", challenge, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeHttpServer server({challenge, c.Then});
    ASSERT_NE(server.Port(), 0);
    TempDir dir;
    InDirectory in(dir.Path());
    ResetStepSettings step;
    step.Restart =
        HttpRestart("http://127.0.0.1:" + std::to_string(server.Port()) + "/cgi-bin/reboot?now=1");
    step.Restart.User = "admin";
    step.Restart.Password = "tulvexon";
    const Event stop(Event::Mode::Manual, false);
    const ResetCheckResult result = CheckResetStep(step, stop, 20000);
    EXPECT_EQ(result.Ok, c.Ok) << result.Reason;
    if (!c.Ok) {
      EXPECT_EQ(result.Reason, "http: status 401");
      EXPECT_EQ(result.DeviceSaid, "HTTP/1.1 401 Unauthorized");
    }
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests) {
      EXPECT_EQ(request.rfind("HEAD /cgi-bin/pingard-check HTTP/1.1\r\n", 0), 0u) << request;
      EXPECT_EQ(request.find("action=reboot"), std::string::npos) << request;
      EXPECT_EQ(request.find("Content-Type"), std::string::npos) << request;
    }
    EXPECT_NE(requests[1].find("Authorization: Basic YWRtaW46dHVsdmV4b24=\r\n"), std::string::npos)
        << requests[1];
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(transcript.rfind("HEAD http://127.0.0.1:" + std::to_string(server.Port()) +
                                   "/cgi-bin/pingard-check\r\n",
                               0),
              0u)
        << transcript;
    EXPECT_EQ(transcript.find("tulvexon"), std::string::npos) << transcript;
  }
}

struct StatusCase {
  std::string Name;
  std::string Answer;
  std::string Outcome;
};

TEST(HttpSessionWindows, StatusIsTheOutcomeAndNoRedirectIsFollowed) {
  const std::vector<StatusCase> cases = {
      {"204", Answer("204 No Content"), "ShowResetOk"},
      {"302 not followed", Answer("302 Found", "Location: http://127.0.0.1:1/elsewhere\r\n"),
       "ShowResetOk"},
      {"500", Answer("500 Internal Server Error"), "ShowMethodFailed(http: status 500)"},
      {"401 without user", Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"ap\"\r\n"),
       "ShowMethodFailed(http: status 401)"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeHttpServer server({c.Answer});
    TempDir dir;
    InDirectory in(dir.Path());
    SessionRig rig({}, {});
    RestartSettings restart = HttpRestart("http://127.0.0.1:" + std::to_string(server.Port()));
    restart.HttpMethod = "get";
    const MethodRun run = RunMethodSession(rig, restart, 20000, 30000);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd(c.Outcome));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET / HTTP/1.1\r\n", 0), 0u) << requests[0];
  }
}

TEST(HttpSessionWindows, RefusedPortIsCannotConnectAndBadSettingsAreSaid) {
  TempDir dir;
  InDirectory in(dir.Path());
  struct Case {
    std::string Url;
    std::string Fingerprint;
    std::string Outcome;
  };
  // Port 1 on loopback: nobody listens there in the test's namespace.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:1/", "", "ShowCannotConnectTo(127.0.0.1)"},
      {"ftp://127.0.0.1/", "", "ShowMethodFailed(http: Url must start with http:// or https://)"},
      {"https://127.0.0.1:1/", std::string(64, 'a'),
       "ShowMethodFailed(http: TlsFingerprint is not supported in this build)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    SessionRig rig({}, {});
    RestartSettings restart = HttpRestart(c.Url);
    restart.TlsFingerprint = c.Fingerprint;
    const MethodRun run = RunMethodSession(rig, restart, 5000, 30000);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd(c.Outcome));
  }
}

}  // namespace
}  // namespace pingard
