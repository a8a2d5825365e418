#include "metrics/metrics_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "metrics/metrics_state.h"

namespace pingard {

namespace {

// How long an idle or slow connection may hold the one answering thread, and
// so how long shutdown may wait for it at most.
constexpr time_t kConnectionTimeoutS = 1;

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
  std::string why;
  const std::optional<ListenAddress> address = ReadListenAddress(text, why);
  if (!address) throw EMetricsListen(why);
  return *address;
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
