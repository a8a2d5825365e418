// TIcmpSocket on Windows: raw ICMP only. A process that may not open raw
// sockets probes through the system's ICMP helper (see TPingProber).
#include <cerrno>
#include <cstring>

#include "net/icmp_socket.h"
#include "net/socket_shim.h"

namespace pingard {
namespace {

// True when the endpoint's address for the family is the one in current.
bool SameHost(const ResolvedEndpoint& endpoint, const ResolvedEndpoint& current, bool ipv6) {
  if (ipv6) {
    return endpoint.HasIPv6 && current.HasIPv6 &&
           std::memcmp(&endpoint.IPv6Address.sin6_addr, &current.IPv6Address.sin6_addr,
                       sizeof(in6_addr)) == 0 &&
           endpoint.IPv6Address.sin6_scope_id == current.IPv6Address.sin6_scope_id;
  }
  return endpoint.HasIPv4 && current.HasIPv4 &&
         endpoint.IPv4Address.sin_addr.s_addr == current.IPv4Address.sin_addr.s_addr;
}

}  // namespace

void TIcmpSocket::Connect(const std::string& host, const std::string& port) {
  // A raw socket refuses a second connect (WSAEISCONN), so it stays
  // connected to its first host. Probing the same host again needs nothing;
  // another host gets a new socket of the same family (the any-address is
  // its local one). The host is kept in connectedHost_: Winsock names no
  // peer for a raw socket, and the Bind before every probe reads the
  // socket's addresses again.
  if (SocketHandle != kInvalidSocket && (connectedHost_.HasIPv4 || connectedHost_.HasIPv6)) {
    const ResolvedEndpoint endpoint = ResolveEndpoint(host, port);
    if (SameHost(endpoint, connectedHost_, UsesIPv6)) {
      ErrorCode = 0;
      PendingInput.clear();
      RemoteEndpoint = connectedHost_;
      return;
    }
    const AddressFamily family = UsesIPv6 ? FamilyIPv6 : FamilyIPv4;
    Close();
    FamilyChoice = family;
  }
  TNetSocket::Connect(host, port);
  connectedHost_ = ErrorCode == 0 ? RemoteEndpoint : ResolvedEndpoint{};
}

NativeSocket TIcmpSocket::CreatePlatformSocket(int family) {
  // WSAEACCES (EACCES here): the process is not an administrator. No probe
  // can be sent on a socket until it is; the prober asks the helper instead.
  datagram_ = false;
  permissionRefused_ = false;
  connectedHost_ = ResolvedEndpoint{};
  const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  const NativeSocket handle = OpenSocket(family, SOCK_RAW, protocol);
  if (handle == kInvalidSocket) {
    const int32_t error = LastSocketError();
    permissionRefused_ = error == EACCES || error == EPERM;
  }
  return handle;
}

void TIcmpSocket::ReceiveOnlyEchoIdentifier(uint8_t, uint16_t) {
  // Winsock offers no socket filter; the probe skips what is not its own.
}

int32_t TIcmpSocket::PendingBytes() {
  return TNetSocket::PendingBytes();
}

}  // namespace pingard
