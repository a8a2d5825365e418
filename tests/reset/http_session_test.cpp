// The http restart method against real servers: BusyBox httpd as the access
// point's web interface (a reboot CGI behind basic authentication, a CGI
// that fails), listeners that never answer or refuse, and openssl s_server
// with a self-signed certificate for HTTPS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "reset/reset_session.h"
#include "reset/transcript.h"
#include "tests/lab/lab.h"
#include "tests/reset/access_point_lab.h"
#include "tests/reset/reset_test_support.h"
#include "tests/reset/tls_server.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::AccessPointLab;
using resettest::AccessPointOptions;
using resettest::MethodRun;
using resettest::ReadFile;
using resettest::RefusingPort;
using resettest::RunMethodSession;
using resettest::ScopedWorkingDir;
using resettest::SessionRig;
using resettest::StartedAnd;
using resettest::TlsServer;

constexpr const char* kPassword = "tulvexon";

RestartSettings HttpRestart(const std::string& url) {
  RestartSettings restart;
  restart.Method = ResetMethod::Http;
  restart.Url = url;
  return restart;
}

struct WebCase {
  std::string Name;
  std::string Path;  // of the Url, after the device's address
  std::string Method;
  std::string User;
  std::string Password;
  std::string Outcome;
  std::string Request;  // the request line comm.log shows, after the method
  std::string Status;   // the last status line comm.log shows
  std::string Body;     // what the reboot CGI got ("-": it did not run)
};

TEST(HttpSession, DeviceWebInterface) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  if (!resettest::BusyBoxHas("httpd")) GTEST_SKIP() << "BusyBox without httpd";
  AccessPointOptions options;
  options.RunTelnet = false;
  options.RunHttpd = true;
  options.Password = kPassword;
  AccessPointLab device(options);
  const std::string base = "http://" + device.Address();
  const std::string shown = base + "/cgi-bin/reboot";
  const std::vector<WebCase> cases = {
      {"reboot", "/cgi-bin/reboot", "POST", "admin", kPassword, "ShowResetOk", "POST " + shown,
       "HTTP/1.1 200 OK", "action=reboot&delay=0"},
      {"reboot with GET", "/cgi-bin/reboot", "GET", "admin", kPassword, "ShowResetOk",
       "GET " + shown, "HTTP/1.1 200 OK", ""},
      {"credentials in the Url", "/cgi-bin/reboot", "POST", "", "", "ShowResetOk", "POST " + shown,
       "HTTP/1.1 200 OK", "action=reboot&delay=0"},
      {"wrong password", "/cgi-bin/reboot", "POST", "admin", "wrong-one",
       "ShowMethodFailed(http: status 401)", "POST " + shown, "HTTP/1.1 401 Unauthorized", "-"},
      {"no credentials", "/cgi-bin/reboot", "POST", "", "", "ShowMethodFailed(http: status 401)",
       "POST " + shown, "HTTP/1.1 401 Unauthorized", "-"},
      {"server error", "/cgi-bin/fail", "POST", "admin", kPassword,
       "ShowMethodFailed(http: status 500)", "POST " + base + "/cgi-bin/fail", "HTTP/1.1 500", "-"},
      // A redirect counts as done and is not followed (it leads to the CGI that fails).
      {"redirect", "/cgi-bin/moved", "POST", "admin", kPassword, "ShowResetOk",
       "POST " + base + "/cgi-bin/moved", "HTTP/1.1 302 Found", "-"},
      {"not found", "/nothing", "GET", "", "", "ShowMethodFailed(http: status 404)",
       "GET " + base + "/nothing", "HTTP/1.1 404", "-"},
  };
  for (const WebCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    RestartSettings restart = HttpRestart(base + c.Path);
    if (c.Name == "credentials in the Url") {
      restart.Url = "http://admin:" + std::string(kPassword) + "@" + device.Address() + c.Path;
    }
    restart.HttpMethod = c.Method;
    restart.User = c.User;
    restart.Password = c.Password;
    restart.Body = "action=reboot&delay=0";
    restart.ContentType = "application/x-www-form-urlencoded";
    const std::string bodyBefore = device.HttpBody();
    SessionRig rig({}, {}, device.Address());
    const MethodRun run = RunMethodSession(rig, restart, 10000, 15000);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd(c.Outcome));
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(transcript.rfind(c.Request + "\r\n", 0), 0u) << transcript;
    EXPECT_NE(transcript.find("\r\n" + c.Status), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(kPassword), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("Authorization"), std::string::npos) << transcript;
    if (c.Body == "-") {
      EXPECT_EQ(device.HttpBody(), bodyBefore);
    } else {
      EXPECT_EQ(device.HttpBody(), c.Body);
      EXPECT_EQ(device.HttpMethod(), c.Method);
      EXPECT_NE(transcript.find("Rebooting...\n"), std::string::npos) << transcript;
    }
  }
}

// The password of the echo cases: "%40" in a Url, "@" once decoded.
const std::string kEchoedPassword = "Sup3r@Secret";
const std::string kEchoedPasswordInUrl = "Sup3r%40Secret";
// base64 of "admin:Sup3r@Secret", the basic Authorization value.
const std::string kEchoedCredentials = "YWRtaW46U3VwM3JAU2VjcmV0";

// The body comm.log shows: the last record that is not the status line.
std::string BodyRecord(const std::string& transcript) {
  const size_t status = transcript.rfind("HTTP/1.1 200 OK\r\n");
  if (status == std::string::npos) return {};
  std::string body = transcript.substr(status + 17);
  if (body.size() >= 2) body.resize(body.size() - 2);
  return body;
}

// The device's diagnostics page echoes what the watchdog sent (BusyBox
// httpd's echo CGI): a login form's body carries the password, URL-encoded
// as forms are, or decoded; the padding puts it across the 4 KiB that
// comm.log keeps of a body.
TEST(HttpSession, DeviceThatEchoesTheRequestBodyGetsNoFormOfThePassword) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for the lab's network namespaces";
  if (!resettest::BusyBoxHas("httpd")) GTEST_SKIP() << "BusyBox without httpd";
  AccessPointOptions options;
  options.RunTelnet = false;
  options.RunHttpd = true;
  options.Password = kEchoedPassword;
  AccessPointLab device(options);
  const std::string echo = device.Address() + "/cgi-bin/echo";
  // The first five bytes of the password are the last ones kept.
  const std::string cut = std::to_string(4096 - 5 - std::string("password=").size());
  struct Case {
    std::string Name;
    std::string Url;
    std::string User;
    std::string Password;
    std::string Body;
    std::string Shown;  // the start of the body comm.log shows
  };
  const std::vector<Case> cases = {
      {"encoded in the body", "http://" + echo, "admin", kEchoedPassword,
       "password=" + kEchoedPasswordInUrl, "password=**************\n"},
      {"decoded from the Url's", "http://admin:" + kEchoedPasswordInUrl + "@" + echo, "", "",
       "password=" + kEchoedPassword, "password=************\n"},
      {"across the cut", "http://" + echo + "?pad=" + cut, "admin", kEchoedPassword,
       "password=" + kEchoedPassword, std::string(4096 - 14, '.') + "password=*****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    RestartSettings restart = HttpRestart(c.Url);
    restart.User = c.User;
    restart.Password = c.Password;
    restart.Body = c.Body;
    restart.ContentType = "application/x-www-form-urlencoded";
    SessionRig rig({}, {}, device.Address());
    const MethodRun run = RunMethodSession(rig, restart, 10000, 15000);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd("ShowResetOk"));
    const std::string transcript = ReadFile(dir.File("comm.log"));
    const std::string body = BodyRecord(transcript);
    EXPECT_EQ(body.rfind(c.Shown, 0), 0u) << transcript;
    EXPECT_EQ(transcript.find("Sup3r"), std::string::npos) << transcript;
    // The echo is otherwise shown as the device sent it.
    if (c.Name != "across the cut") {
      EXPECT_NE(body.find("\nHTTP_HOST=" + device.Address()), std::string::npos) << transcript;
    }
  }
}

// A device that echoes the whole request, headers and all, as its page
// (BusyBox httpd keeps the Authorization header from its CGIs, so this one
// is written here): after a basic challenge, a 200 whose body is padding and
// the request. A query "?cut=N" pads so that the 4 KiB comm.log keeps of a
// body end N bytes into the Authorization value.
class EchoingWebDevice {
 public:
  EchoingWebDevice() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
      ADD_FAILURE() << "the echoing device cannot listen";
      return;
    }
    port_ = ntohs(where.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoingWebDevice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  EchoingWebDevice(const EchoingWebDevice&) = delete;
  EchoingWebDevice& operator=(const EchoingWebDevice&) = delete;
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd entry{listener_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      while (!stop_ && AnswerOne(client)) {
      }
      ::close(client);
    }
  }
  // False once the connection is done.
  bool AnswerOne(int client) {
    std::string request;
    size_t headEnd = std::string::npos;
    size_t total = 0;
    while (!stop_ && (headEnd == std::string::npos || request.size() < total)) {
      pollfd entry{client, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      request.append(buffer, static_cast<size_t>(got));
      if (headEnd == std::string::npos &&
          (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
        const size_t length = request.find("Content-Length: ");
        total = headEnd + 4 +
                (length < headEnd ? std::strtoul(request.c_str() + length + 16, nullptr, 10) : 0);
      }
    }
    if (stop_) return false;
    const size_t value = request.find("Authorization: Basic ");
    if (value == std::string::npos) {
      Send(client,
           "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"lab\"\r\n"
           "Content-Length: 0\r\n\r\n");
      return true;
    }
    size_t pad = 0;
    if (const size_t cut = request.find("?cut="); cut != std::string::npos) {
      pad = 4096 - std::strtoul(request.c_str() + cut + 5, nullptr, 10) - (value + 21);
    }
    const std::string body = std::string(pad, '.') + request;
    Send(client, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return false;
  }
  static void Send(int client, const std::string& bytes) {
    ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  int listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HttpSession, DeviceThatEchoesTheRequestGetsNoAuthorizationValue) {
  EchoingWebDevice device;
  const std::string at = "127.0.0.1:" + std::to_string(device.Port()) + "/reboot";
  struct Case {
    std::string Name;
    std::string Url;
    std::string User;
    std::string Password;
    std::string Shown;  // what comm.log shows of the Authorization header
  };
  const std::vector<Case> cases = {
      {"whole, after a challenge", "http://" + at, "admin", kEchoedPassword,
       "Authorization: Basic ************************\r\n"},
      {"whole, from the Url's credentials", "http://admin:" + kEchoedPasswordInUrl + "@" + at, "",
       "", "Authorization: Basic ************************\r\n"},
      {"across the cut", "http://" + at + "?cut=6", "admin", kEchoedPassword,
       "Authorization: Basic ******\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    RestartSettings restart = HttpRestart(c.Url);
    restart.HttpMethod = "GET";
    restart.User = c.User;
    restart.Password = c.Password;
    SessionRig rig({}, {});
    const MethodRun run = RunMethodSession(rig, restart, 10000, 15000);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd("ShowResetOk"));
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_NE((BodyRecord(transcript) + "\r\n").find(c.Shown), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(kEchoedCredentials.substr(0, 6)), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("Sup3r"), std::string::npos) << transcript;
  }
}

// A port on which the system accepts connections that nobody answers.
class SilentListener : public RefusingPort {
 public:
  SilentListener() { ListenSilently(); }
};

TEST(HttpSession, UnreachableOrSilentServer) {
  constexpr uint32_t kBudgetMs = 3000;
  SilentListener silent;
  RefusingPort refusing;
  struct Case {
    std::string Name;
    std::string Url;
    std::string Outcome;
  };
  const std::vector<Case> cases = {
      {"never answers", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/reboot",
       "ShowMethodFailed(http: no answer within 3 s)"},
      {"nothing listens", "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/reboot",
       "ShowCannotConnectTo(127.0.0.1)"},
      {"not a web address", "ftp://127.0.0.1/reboot",
       "ShowMethodFailed(http: Url must start with http:// or https://)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    SessionRig rig({}, {});
    const MethodRun run =
        RunMethodSession(rig, HttpRestart(c.Url), kBudgetMs, test::kPatientWaitMs);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd(c.Outcome));
    EXPECT_LT(run.Ms, kBudgetMs + test::kLoadSlackMs);
  }
}

// A stop request ends a request that is still waiting for its answer soon.
TEST(HttpSession, StopEndsAWaitingRequest) {
  SilentListener silent;
  ScopedWorkingDir dir;
  SessionRig rig({}, {});
  const MethodRun run = RunMethodSession(
      rig, HttpRestart("http://127.0.0.1:" + std::to_string(silent.Port()) + "/reboot"), 60000,
      test::kPatientWaitMs, 500);
  ASSERT_TRUE(run.Ended);
  // Far short of the 60 s budget.
  EXPECT_LT(run.Ms, test::kLoadSlackMs);
  EXPECT_EQ(run.Calls, StartedAnd("ShowMethodFailed(http: stopped)"));
}

std::string LowerWithoutColons(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ':') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

TEST(HttpSession, HttpsWithTheDevicesCertificate) {
  if (testlab::RunCommand({"openssl", "version"}).ExitCode != 0) GTEST_SKIP() << "no openssl";
  TlsServer server;
  const std::string right = server.Fingerprint();
  ASSERT_EQ(right.size(), 95u) << right;
  std::string wrong = right;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  struct Case {
    std::string Name;
    std::string Fingerprint;
    std::string Outcome;
  };
  const std::vector<Case> cases = {
      {"fingerprint as openssl shows it", right, "ShowResetOk"},
      {"lower case without colons", LowerWithoutColons(right), "ShowResetOk"},
      {"other certificate", wrong, "ShowMethodFailed(http: certificate fingerprint mismatch)"},
      {"no fingerprint", "", "ShowMethodFailed(http: certificate not trusted)"},
      {"not a fingerprint", "12:34",
       "ShowMethodFailed(http: TlsFingerprint must be 64 hex digits)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedWorkingDir dir;
    SessionRig rig({}, {});
    RestartSettings restart =
        HttpRestart("https://127.0.0.1:" + std::to_string(server.Port()) + "/");
    restart.HttpMethod = "GET";
    restart.User = "admin";
    restart.Password = kPassword;
    restart.TlsFingerprint = c.Fingerprint;
    const MethodRun run = RunMethodSession(rig, restart, 10000, 15000);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Calls, StartedAnd(c.Outcome));
    const std::string transcript = ReadFile(dir.File("comm.log"));
    EXPECT_EQ(transcript.find(kPassword), std::string::npos) << transcript;
  }
}

}  // namespace
}  // namespace pingard
