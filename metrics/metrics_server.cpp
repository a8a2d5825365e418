#include "metrics/metrics_server.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "metrics/metrics_state.h"

namespace pingard {

namespace {

// The threads that answer. A slow or idle connection holds one of them until
// it has sent its request or its time is up, and connections are taken in
// the order they came: a scrape waits about (connections ahead / threads) x
// kRequestTimeoutMs. Each thread costs a stack of which a few pages are
// touched and a buffer of max_request_size.
constexpr const char* kAnsweringThreads = "12";
// How long a connection may take to send its request (counted from when a
// thread took it up, not reset by each byte), and so how long shutdown may
// wait for an answer in progress at most. The listening socket hands a
// connection over only once its first bytes are there (below), so a real
// scraper's request, sent whole right after its connect, is read at once.
constexpr const char* kRequestTimeoutMs = "200";
// A connection that sends nothing stays with the kernel this long (rounded
// up to the next retransmission of its SYN-ACK: 1, 3, 7 s) before it is
// handed over at all: it never stands in the queue ahead of a scrape that
// came later with its request.
constexpr int kDeferAcceptSeconds = 5;

// Why binding the address fails, asked the kernel directly: the library's
// message is meant for its own log ("cannot bind to 127.0.0.1:9469: 98
// (Address already in use)"). The same options as the server's socket.
std::string BindFailure(const ListenAddress& address) {
  sockaddr_in in4{};
  in4.sin_family = AF_INET;
  in4.sin_port = htons(static_cast<uint16_t>(address.Port));
  inet_pton(AF_INET, address.Host.c_str(), &in4.sin_addr);
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return std::strerror(errno);
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  std::string reason = "cannot bind";
  if (bind(sock, reinterpret_cast<sockaddr*>(&in4), sizeof in4) != 0 || listen(sock, 1) != 0) {
    reason = std::strerror(errno);
  }
  close(sock);
  return reason;
}

// The listening socket the library opened for port: the one socket of this
// process that listens on it.
int ListeningSocket(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd == dirfd(dir)) continue;
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) {
      continue;
    }
    sockaddr_in local{};
    length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        local.sin_family == AF_INET && ntohs(local.sin_port) == port) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  return found;
}

// What the answering threads share.
struct Answering {
  const MetricsState* State = nullptr;
  // The library stamps each answer's Date header with gmtime(), whose result
  // lives in one buffer for the whole process: two threads sending headers
  // at once would write it together. Headers are a few hundred bytes, which
  // the socket always takes at once, so no thread waits long here.
  std::mutex Headers;
};

void SendHeaders(mg_connection* conn, Answering& answering) {
  std::lock_guard lock(answering.Headers);
  mg_response_header_send(conn);
}

void SendEmpty(mg_connection* conn, Answering& answering, int status, const char* allow) {
  mg_response_header_start(conn, status);
  if (allow != nullptr) mg_response_header_add(conn, "Allow", allow, -1);
  mg_response_header_add(conn, "Content-Length", "0", -1);
  SendHeaders(conn, answering);
}

// Everything reaches this one handler: the library would otherwise answer
// other paths itself, and cleans "/../metrics" into "/metrics" before any
// handler sees it.
int Answer(mg_connection* conn, void* data) {
  Answering& answering = *static_cast<Answering*>(data);
  const mg_request_info* request = mg_get_request_info(conn);
  const char* path = request->local_uri_raw != nullptr ? request->local_uri_raw : "";
  if (std::strcmp(path, "/metrics") != 0) {
    SendEmpty(conn, answering, 404, nullptr);
    return 404;
  }
  const bool head = std::strcmp(request->request_method, "HEAD") == 0;
  if (!head && std::strcmp(request->request_method, "GET") != 0) {
    SendEmpty(conn, answering, 405, "GET, HEAD");
    return 405;
  }
  const std::string body = answering.State->Render();
  const std::string length = std::to_string(body.size());
  mg_response_header_start(conn, 200);
  mg_response_header_add(conn, "Content-Type", kMetricsContentType, -1);
  mg_response_header_add(conn, "Content-Length", length.c_str(), -1);
  SendHeaders(conn, answering);
  if (!head) mg_write(conn, body.data(), body.size());
  return 200;
}

// The library's own messages (a client that went away, a bad request) are
// not the user's business; start-up failures are reported by the constructor.
int Quiet(const mg_connection*, const char*) {
  return 1;
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  std::string why;
  const std::optional<ListenAddress> address = ReadListenAddress(text, why);
  if (!address) throw EMetricsListen(why);
  return *address;
}

struct MetricsServer::Impl {
  Answering Answers;
  mg_context* Context = nullptr;
  int Listening = -1;
};

MetricsServer::MetricsServer(const std::string& listen, const MetricsState& state)
    : impl_(std::make_unique<Impl>()) {
  const ListenAddress address = ParseListenAddress(listen);
  const std::string ports = address.Host + ":" + std::to_string(address.Port);
  // One request per connection: a scrape a few seconds apart gains nothing
  // from a connection kept open, and an idle one would hold a thread. The
  // library has no limit per peer (its access list allows or denies
  // addresses, its throttle limits bytes per second): the short time per
  // request and the deferred accept are what keep slow peers from starving
  // a scrape.
  const char* options[] = {"listening_ports",
                           ports.c_str(),
                           "num_threads",
                           kAnsweringThreads,
                           "request_timeout_ms",
                           kRequestTimeoutMs,
                           "enable_keep_alive",
                           "no",
                           "max_request_size",
                           "4096",
                           nullptr};
  mg_callbacks callbacks{};
  callbacks.log_message = Quiet;
  mg_init_library(0);
  impl_->Context = mg_start(&callbacks, nullptr, options);
  if (impl_->Context == nullptr) {
    mg_exit_library();
    throw EMetricsListen(BindFailure(address));
  }
  impl_->Answers.State = &state;
  mg_set_request_handler(impl_->Context, "/", Answer, &impl_->Answers);
  impl_->Listening = ListeningSocket(address.Port);
  if (impl_->Listening >= 0) {
    // Best effort: without it idle connections are merely dropped after
    // kRequestTimeoutMs, as slow ones are.
    const int seconds = kDeferAcceptSeconds;
    setsockopt(impl_->Listening, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
  }
}

MetricsServer::~MetricsServer() {
  // The library's accepting thread looks at its stop flag only between waits
  // of two seconds; a listening socket that is shut down ends the wait at
  // once. The library closes it.
  if (impl_->Listening >= 0) shutdown(impl_->Listening, SHUT_RDWR);
  mg_stop(impl_->Context);
  mg_exit_library();
}

}  // namespace pingard
