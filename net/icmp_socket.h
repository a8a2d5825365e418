#pragma once

#include "net/net_socket.h"

namespace pingard {

// Raw ICMP socket (type 3; protocol 1, or 58 on IPv6). Where the system refuses
// raw sockets (EPERM/EACCES) it falls back to an unprivileged ICMP datagram
// socket; then the kernel owns the echo identifier and strips the IP header.
class TIcmpSocket : public TNetSocket {
 public:
  int32_t SocketType() const override;
  int32_t SocketProtocol() const override { return UsesIPv6 ? 58 : 1; }

  // True once the socket in use is an unprivileged datagram socket.
  bool IsDatagram() const { return datagram_; }

 protected:
  friend class TNetSocket;
  bool datagram_ = false;
};

}  // namespace pingard
