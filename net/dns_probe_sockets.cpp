// One DNS query over a UDP socket of the socket layer.
#include "net/dns_probe_sockets.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "net/dns_message.h"
#include "net/seeded_generator.h"
#include "net/socket_shim.h"
#include "net/ticks.h"

namespace pingard {
namespace {

constexpr uint16_t kDnsPort = 53;
// A reply may be as long as a datagram can be; a shorter buffer would cut
// one (and Winsock then fails the read instead of returning a part).
constexpr size_t kLargestDatagram = 65536;
// Source ports are drawn from the dynamic range (RFC 6335), the one Windows
// itself hands out; a port in use is passed over for another draw.
constexpr uint32_t kFirstDynamicPort = 49152;
constexpr uint32_t kDynamicPorts = 65536 - kFirstDynamicPort;
constexpr int kPortDraws = 8;

// Closes the socket on every way out.
class SocketGuard {
 public:
  explicit SocketGuard(NativeSocket socket) : socket_(socket) {}
  ~SocketGuard() {
    if (socket_ != kInvalidSocket) CloseSocket(socket_);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  NativeSocket Get() const { return socket_; }

 private:
  NativeSocket socket_;
};

// Binds socket to a random port of the dynamic range; when every draw is
// taken, the system picks one.
bool BindRandomPort(NativeSocket socket, int family, std::mt19937& random) {
  for (int draw = 0; draw <= kPortDraws; ++draw) {
    const uint16_t port = draw == kPortDraws
                              ? 0
                              : static_cast<uint16_t>(kFirstDynamicPort + random() % kDynamicPorts);
    sockaddr_storage local{};
    socklen_t length;
    if (family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_any;
      v6->sin6_port = htons(port);
      length = sizeof(sockaddr_in6);
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_ANY);
      v4->sin_port = htons(port);
      length = sizeof(sockaddr_in);
    }
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), length) == 0) return true;
  }
  return false;
}

// The server: an IPv4 or IPv6 literal as inet_pton reads one (no zone),
// port 53. Never a name lookup.
bool ServerAddress(const std::string& server, sockaddr_storage& target, socklen_t& length) {
  auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
  if (inet_pton(AF_INET, server.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(kDnsPort);
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
  if (inet_pton(AF_INET6, server.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(kDnsPort);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

DnsProbeResult Probe(const std::string& server, const std::string& query, int32_t timeoutMs,
                     int32_t& roundTripMs) {
  std::string name;
  uint16_t type = 0;
  if (!DnsProbeQuestion(query, name, type)) return DnsProbeResult::Error;
  if (!StartSocketSystem()) return DnsProbeResult::Error;

  sockaddr_storage target{};
  socklen_t targetLength = 0;
  if (!ServerAddress(server, target, targetLength)) return DnsProbeResult::Error;
  const int family = target.ss_family;

  std::mt19937 random = SeededGenerator();
  std::string message;
  if (!BuildDnsQuery(static_cast<uint16_t>(random()), name, type, message)) {
    return DnsProbeResult::Error;
  }
  if (timeoutMs <= 0) return DnsProbeResult::NoAnswer;

  const SocketGuard socket(OpenSocket(family, SOCK_DGRAM, IPPROTO_UDP));
  if (socket.Get() == kInvalidSocket) return DnsProbeResult::Error;
  // Connected, the socket receives only what comes from the server's
  // address and port 53.
  if (!BindRandomPort(socket.Get(), family, random) ||
      ConnectSocket(socket.Get(), reinterpret_cast<const sockaddr*>(&target), targetLength) != 0 ||
      SetSocketNonBlocking(socket.Get(), true) != 0) {
    return DnsProbeResult::Error;
  }

  const uint64_t sentAtUs = CurrentMicroseconds();
  const uint64_t deadlineUs = sentAtUs + static_cast<uint64_t>(timeoutMs) * 1000u;
  if (SendOnSocket(socket.Get(), message.data(), message.size()) !=
      static_cast<int64_t>(message.size())) {
    // Nothing left: the network is unreachable from here, or the system
    // refused the datagram (a full buffer is no different: no answer).
    return DnsProbeResult::NoAnswer;
  }

  std::string datagram(kLargestDatagram, '\0');
  while (true) {
    const uint64_t nowUs = CurrentMicroseconds();
    if (nowUs >= deadlineUs) return DnsProbeResult::NoAnswer;
    // Rounded up, so the last wait does not end a little before the deadline
    // and spin.
    const int waitMs = static_cast<int>((deadlineUs - nowUs + 999u) / 1000u);
    const int ready = PollSocket(socket.Get(), SocketWait::Readable, waitMs);
    if (ready < 0 && LastSocketError() != EINTR) return DnsProbeResult::NoAnswer;
    if (ready <= 0) continue;
    const int64_t got = ReceiveOnSocket(socket.Get(), datagram.data(), datagram.size());
    if (got < 0) {
      const int32_t error = LastSocketError();
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) continue;
      // ECONNREFUSED (ECONNRESET on Windows): the server's host says no one
      // listens on port 53. That is not an answer, and none will come.
      return DnsProbeResult::NoAnswer;
    }
    const uint64_t answeredAtUs = CurrentMicroseconds();
    const DnsReplyMatch match =
        MatchDnsReply(std::string_view(datagram.data(), static_cast<size_t>(got)), message);
    if (!match.Answers) continue;  // another query's answer, a forgery or garbage
    roundTripMs = static_cast<int32_t>(RoundToMilliseconds(answeredAtUs - sentAtUs));
    return match.Rcode == kDnsRcodeNoError || match.Rcode == kDnsRcodeNxDomain
               ? DnsProbeResult::Answered
               : DnsProbeResult::Failed;
  }
}

}  // namespace

DnsProbeResult DnsQueryProbeOverSockets(const std::string& server, const std::string& query,
                                        int32_t timeoutMs, int32_t& roundTripMs) {
  roundTripMs = 0;
  try {
    return Probe(server, query, timeoutMs, roundTripMs);
  } catch (...) {
    // Only an allocation can throw here.
    return DnsProbeResult::Error;
  }
}

}  // namespace pingard
