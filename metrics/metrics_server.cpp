#include "metrics/metrics_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

#include "metrics/metrics_state.h"

namespace pingard {

namespace {

// How long an idle or slow connection may hold the one answering thread, and
// so how long shutdown may wait for it at most.
constexpr time_t kConnectionTimeoutS = 1;

constexpr const char* kExample = "such as 127.0.0.1:9469 or [::1]:9469";

bool IsNumericAddress(const std::string& host, int family) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(family, host.c_str(), buffer) == 1;
}

// Only SO_REUSEADDR (a restart must not wait for the old connections' TIME_WAIT);
// the library's default also sets SO_REUSEPORT, which would let a second
// program bind the same port and take half the scrapes.
void ListenSocketOptions(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why binding the address fails, asked the kernel directly: the library only
// says that it failed.
std::string BindFailure(const ListenAddress& address) {
  const bool v6 = address.Host.find(':') != std::string::npos;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(address.Port));
    inet_pton(AF_INET6, address.Host.c_str(), &in6->sin6_addr);
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<uint16_t>(address.Port));
    inet_pton(AF_INET, address.Host.c_str(), &in4->sin_addr);
    length = sizeof *in4;
  }
  const int sock = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return std::strerror(errno);
  ListenSocketOptions(sock);
  std::string reason = "cannot bind";
  if (bind(sock, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(sock, 1) != 0) {
    reason = std::strerror(errno);
  }
  close(sock);
  return reason;
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      throw EMetricsListen(std::string("not an address and port ") + kExample);
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (!IsNumericAddress(host, AF_INET6)) {
      throw EMetricsListen("'" + host + "' is not an IPv6 address");
    }
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || text.find(':') != colon) {
      throw EMetricsListen(std::string("not an address and port ") + kExample);
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host == "localhost") {
      host = "127.0.0.1";
    } else if (!IsNumericAddress(host, AF_INET)) {
      throw EMetricsListen("'" + host + "' is not a numeric address or localhost");
    }
  }
  int number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || error != std::errc{} || end != port.data() + port.size() || number < 1 ||
      number > 65535) {
    throw EMetricsListen("'" + port + "' is not a port from 1 to 65535");
  }
  return {host, number};
}

struct MetricsServer::Impl {
  httplib::Server Server;
  std::thread Thread;
  std::atomic<bool> Finished{false};
};

MetricsServer::MetricsServer(const std::string& listen, const MetricsState& state)
    : impl_(std::make_unique<Impl>()) {
  const ListenAddress address = ParseListenAddress(listen);
  httplib::Server& server = impl_->Server;

  server.new_task_queue = [] { return new httplib::ThreadPool(1); };
  server.set_socket_options(ListenSocketOptions);
  // One request per connection: a scrape a second apart gains nothing from a
  // connection kept open, and an idle one would hold the answering thread.
  server.set_keep_alive_max_count(1);
  server.set_keep_alive_timeout(kConnectionTimeoutS);
  server.set_read_timeout(kConnectionTimeoutS, 0);
  server.set_write_timeout(kConnectionTimeoutS, 0);
  server.set_payload_max_length(4096);

  server.Get("/metrics", [&state](const httplib::Request&, httplib::Response& response) {
    response.set_content(state.Render(), kMetricsContentType);
  });
  const auto notAllowed = [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
  };
  server.Post("/metrics", notAllowed);
  server.Put("/metrics", notAllowed);
  server.Patch("/metrics", notAllowed);
  server.Delete("/metrics", notAllowed);
  server.Options("/metrics", notAllowed);

  if (!server.bind_to_port(address.Host, address.Port)) throw EMetricsListen(BindFailure(address));

  impl_->Thread = std::thread([impl = impl_.get()] {
    impl->Server.listen_after_bind();
    impl->Finished = true;
  });
}

MetricsServer::~MetricsServer() {
  // stop() does nothing before the thread has begun to listen, and must come
  // only once after that.
  while (!impl_->Server.is_running() && !impl_->Finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->Server.stop();
  impl_->Thread.join();
}

}  // namespace pingard
