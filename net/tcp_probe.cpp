// The tcp check: one connect, timed, and closed before a byte goes out.
#include "net/tcp_probe.h"

#include <cerrno>
#include <cstring>

#include "net/socket_shim.h"
#include "net/ticks.h"

namespace pingard {
namespace {

// The socket address of a numeric literal and port; false for anything the
// system would have to look up (the check is aimed at an address resolved
// beforehand, and a probe must never wait for a name server).
bool LiteralAddress(const std::string& address, int32_t port, sockaddr_storage& target,
                    socklen_t& length) {
  // Winsock reads an empty name as "this computer" even for a numeric host.
  if (address.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* results = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &results) != 0) return false;
  bool found = false;
  for (const addrinfo* entry = results; entry != nullptr && !found; entry = entry->ai_next) {
    if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) &&
        entry->ai_addrlen <= sizeof(target)) {
      std::memcpy(&target, entry->ai_addr, entry->ai_addrlen);
      length = static_cast<socklen_t>(entry->ai_addrlen);
      found = true;
    }
  }
  ::freeaddrinfo(results);
  return found;
}

// Waits for the connect started on socket to end, within what is left of
// timeoutMs since startUs; 0 when it was established, else its error number
// (ETIMEDOUT when the time ran out first).
int32_t AwaitConnect(NativeSocket socket, uint64_t startUs, int32_t timeoutMs) {
  const uint64_t limitUs = static_cast<uint64_t>(timeoutMs) * 1000u;
  for (;;) {
    const uint64_t spentUs = CurrentMicroseconds() - startUs;
    // Rounded up, so that the wait never ends before the limit is reached.
    const uint64_t leftUs = spentUs < limitUs ? limitUs - spentUs : 0;
    const int waitMs = static_cast<int>((leftUs + 999u) / 1000u);
    const int ready = PollSocket(socket, SocketWait::Writable, waitMs);
    if (ready > 0) return PendingSocketError(socket);
    if (ready == 0) {
      if (leftUs == 0) return ETIMEDOUT;
      continue;  // woke a little early: wait out the rest
    }
    const int32_t error = LastSocketError();
    // A signal handled elsewhere in the process must not end the probe.
    if (error != EINTR) return error;
  }
}

}  // namespace

bool TcpConnectProbe(const std::string& address, int32_t port, int32_t timeoutMs,
                     int32_t& roundTripMs) {
  roundTripMs = 0;
  if (port <= 0 || port > 0xFFFF) return false;
  if (timeoutMs < 0) timeoutMs = 0;
  if (!StartSocketSystem()) return false;
  sockaddr_storage target{};
  socklen_t length = 0;
  if (!LiteralAddress(address, port, target, length)) return false;

  const NativeSocket socket = OpenSocket(target.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == kInvalidSocket) return false;
  int32_t error = SetSocketNonBlocking(socket, true) == 0 ? 0 : EINVAL;
  uint64_t startUs = 0;
  uint64_t endUs = 0;
  if (error == 0) {
    startUs = CurrentMicroseconds();
    error = ConnectSocket(socket, reinterpret_cast<const sockaddr*>(&target), length);
    // EINTR: the attempt goes on in the background, as with EINPROGRESS.
    if (error == EINPROGRESS || error == EINTR) error = AwaitConnect(socket, startUs, timeoutMs);
    endUs = CurrentMicroseconds();
  }
  // A plain close: the peer sees the connection end (FIN) without a byte of
  // data; a connect still under way is simply abandoned.
  CloseSocket(socket);
  if (error != 0) return false;
  roundTripMs = static_cast<int32_t>(RoundToMilliseconds(endUs - startUs));
  return true;
}

}  // namespace pingard
