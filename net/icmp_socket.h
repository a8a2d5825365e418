#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_socket.h"

namespace pingard {

// Raw ICMP socket (kSocketRaw; kProtocolIcmp, or kProtocolIcmpV6 on IPv6).
// Where the system refuses raw sockets (EPERM/EACCES) it falls back to an
// unprivileged ICMP datagram socket; then the kernel owns the echo identifier
// and strips the IP header. Windows has no such datagram socket: there the
// prober turns to the system's ICMP helper instead (net/echo_helper.h).
class TIcmpSocket : public TNetSocket {
 public:
  int32_t SocketType() const override;
  int32_t SocketProtocol() const override { return UsesIPv6 ? kProtocolIcmpV6 : kProtocolIcmp; }
  int32_t PendingBytes() override;
  // Every probe connects to its host. Where a raw socket cannot be
  // connected twice (Windows), the socket stays connected to the host it
  // first had and is replaced by a new one when the host changes.
  void Connect(const std::string& host, const std::string& port) override;

  // True once the socket in use is an unprivileged datagram socket.
  bool IsDatagram() const { return datagram_; }

  // True when the last attempt to create the socket was refused for lack of
  // permission for both kinds (raw and datagram): no probe can be sent until
  // the system allows one of them.
  bool PermissionRefused() const { return permissionRefused_; }

  // The identifier the kernel puts into requests sent on a datagram socket,
  // as the echo header's bytes 4-5 read least significant byte first. Valid
  // after a successful Connect on a datagram socket.
  uint16_t EchoIdentifier() const;

 protected:
  friend class TNetSocket;
  NativeSocket CreatePlatformSocket(int family) override;
  bool ResolvesWithoutService() const override { return true; }

  bool datagram_ = false;
  bool permissionRefused_ = false;

 private:
  std::vector<char> peekBuffer_;
};

}  // namespace pingard
