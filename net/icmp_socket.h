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

  // From now on, lets through to this socket only the messages a probe of
  // this identifier acts on: those that carry it in the echo header's bytes
  // 4-5 (read least significant byte first) and are not of the request's
  // type. Everything else would be skipped by the probe anyway, but on a raw
  // socket it would first take room in the receive buffer: another program's
  // flood of pings between the same two addresses fills the buffer while the
  // probing thread waits for the processor, and the probe's own reply is
  // dropped. Called before each request is sent; a datagram socket needs it
  // not (the kernel delivers only its own replies), nor does a system
  // without socket filters.
  void ReceiveOnlyEchoIdentifier(uint8_t requestType, uint16_t identifier);

 protected:
  friend class TNetSocket;
  NativeSocket CreatePlatformSocket(int family) override;
  bool ResolvesWithoutService() const override { return true; }

  bool datagram_ = false;
  bool permissionRefused_ = false;
  // Where a raw socket is connected only once: the host it is connected to
  // (no address: not connected yet).
  ResolvedEndpoint connectedHost_;

 private:
  std::vector<char> peekBuffer_;
};

}  // namespace pingard
