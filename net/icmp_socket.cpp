// TIcmpSocket: what every system shares; the sockets themselves are made by
// icmp_socket_posix.cpp or icmp_socket_win.cpp.
#include "net/icmp_socket.h"

namespace pingard {

int32_t TIcmpSocket::SocketType() const {
  return datagram_ ? kSocketDatagram : kSocketRaw;
}

uint16_t TIcmpSocket::EchoIdentifier() const {
  // On a datagram socket the kernel writes its local port, in network byte
  // order, into the identifier field of every request it sends.
  const uint16_t port =
      UsesIPv6 ? LocalEndpoint.IPv6Address.sin6_port : LocalEndpoint.IPv4Address.sin_port;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&port);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace pingard
