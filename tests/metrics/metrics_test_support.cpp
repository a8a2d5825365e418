#include "tests/metrics/metrics_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace pingard::test {

namespace {

struct Fd {
  int Value;
  ~Fd() {
    if (Value >= 0) close(Value);
  }
};

bool Connect(int sock, const std::string& address, int port) {
  if (address.find(':') != std::string::npos) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address.c_str(), &to.sin6_addr);
    return connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  return connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

int Socket(const std::string& address) {
  return socket(address.find(':') != std::string::npos ? AF_INET6 : AF_INET,
                SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Binds sock to 127.0.0.1 at a port the kernel picks, and returns that port.
int BindLoopback(int sock) {
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof any;
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&any), length) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  return ntohs(any.sin_port);
}

}  // namespace

HttpReply HttpRequest(const std::string& address, int port, const std::string& method,
                      const std::string& target, int timeoutMs) {
  HttpReply reply;
  const Fd sock{Socket(address)};
  if (sock.Value < 0 || !Connect(sock.Value, address, port)) return reply;
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + address +
                              "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  if (send(sock.Value, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return reply;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string raw;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return reply;
    pollfd p{sock.Value, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return reply;
    char buffer[4096];
    const ssize_t got = recv(sock.Value, buffer, sizeof buffer, 0);
    if (got < 0) return reply;
    if (got == 0) break;
    raw.append(buffer, static_cast<size_t>(got));
  }

  const size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
  size_t lineEnd = raw.find("\r\n");
  reply.Status = std::stoi(raw.substr(9, 3));
  while (lineEnd < headEnd) {
    const size_t next = raw.find("\r\n", lineEnd + 2);
    const std::string line = raw.substr(lineEnd + 2, next - lineEnd - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      reply.Headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    lineEnd = next;
  }
  reply.Body = raw.substr(headEnd + 4);
  return reply;
}

int FreePort() {
  const Fd sock{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  return BindLoopback(sock.Value);
}

TakenPort::TakenPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  port_ = BindLoopback(fd_);
  if (listen(fd_, 1) != 0) throw std::runtime_error("cannot listen on 127.0.0.1");
}

TakenPort::~TakenPort() {
  if (fd_ >= 0) close(fd_);
}

int ConnectTo(const std::string& address, int port) {
  const int sock = Socket(address);
  if (sock >= 0 && !Connect(sock, address, port)) {
    close(sock);
    return -1;
  }
  return sock;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace pingard::test
