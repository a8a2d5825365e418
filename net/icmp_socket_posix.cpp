// TIcmpSocket on POSIX systems: raw ICMP, with the unprivileged ICMP
// datagram socket as fallback.
#include <linux/filter.h>
#include <netinet/icmp6.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "net/icmp_socket.h"

namespace pingard {

void TIcmpSocket::Connect(const std::string& host, const std::string& port) {
  // Connecting again to another peer is allowed here, so every probe simply
  // connects to its host.
  TNetSocket::Connect(host, port);
}

NativeSocket TIcmpSocket::CreatePlatformSocket(int family) {
  const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  // How socket creation can fail, and what each answer leads to:
  //  - SOCK_RAW, EPERM or EACCES: the process lacks CAP_NET_RAW (not root).
  //    Try the ICMP datagram ("ping") socket, which Linux offers to users
  //    whose group is inside net.ipv4.ping_group_range (both families).
  //  - SOCK_DGRAM, EACCES: the group is outside ping_group_range (the
  //    kernel default "1 0" admits nobody). No probe can be sent: every
  //    probe fails at once and the next one tries again.
  //  - EAFNOSUPPORT: the kernel has no IPv6; EPROTONOSUPPORT: no ping
  //    sockets. Both end the probe the same way.
  datagram_ = false;
  permissionRefused_ = false;
  int handle = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (handle == -1 && (errno == EPERM || errno == EACCES)) {
    handle = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    datagram_ = handle != -1;
    permissionRefused_ = handle == -1 && (errno == EPERM || errno == EACCES);
  }
  if (handle != -1 && family == AF_INET6 && !datagram_) {
    // A raw ICMPv6 socket also sees neighbour discovery and multicast
    // listener traffic, which would only stretch the wait. Pass echo
    // requests and replies (the probe skips requests itself) and the error
    // messages, block the rest.
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (int type : {ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB,
                     ICMP6_ECHO_REQUEST, ICMP6_ECHO_REPLY}) {
      ICMP6_FILTER_SETPASS(type, &filter);
    }
    ::setsockopt(handle, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter));
  }
  return handle;
}

void TIcmpSocket::ReceiveOnlyEchoIdentifier(uint8_t requestType, uint16_t identifier) {
  if (datagram_ || SocketHandle == kInvalidSocket) return;
  // A raw IPv4 socket's datagram starts at the IP header, whose length is in
  // its first byte; a raw ICMPv6 socket's at the type byte. The index
  // register holds where the ICMP message starts. A load beyond the end
  // drops the datagram, as the probe would skip one that short.
  const bool ipHeader = !UsesIPv6;
  // The filter loads the identifier most significant byte first; the probe
  // stores it least significant byte first.
  const uint32_t wireIdentifier =
      static_cast<uint32_t>(((identifier & 0xFF) << 8) | (identifier >> 8));
  constexpr uint32_t kAccept = 0xFFFFFFFF;  // the whole datagram
  constexpr uint32_t kDrop = 0;
  sock_filter program[] = {
      ipHeader ? sock_filter BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0)
               : sock_filter BPF_STMT(BPF_LDX | BPF_IMM, 0),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),                   // type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, requestType, 2, 0),  // a request: drop
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),                   // identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wireIdentifier, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kDrop),
      BPF_STMT(BPF_RET | BPF_K, kAccept),
  };
  sock_fprog filter{};
  filter.len = static_cast<unsigned short>(sizeof(program) / sizeof(program[0]));
  filter.filter = program;
  // Where the system refuses a filter, the probe still skips what is not
  // its own, as it always does.
  ::setsockopt(SocketHandle, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter));
}

int32_t TIcmpSocket::PendingBytes() {
  if (!datagram_) return TNetSocket::PendingBytes();
  // Linux ping sockets answer FIONREAD with ENOTTY and report 0 for a
  // MSG_TRUNC peek, so peek at the next datagram itself. An ICMP message
  // never exceeds the largest IP payload.
  constexpr size_t kLargestDatagram = 65536;
  if (peekBuffer_.size() < kLargestDatagram) peekBuffer_.resize(kLargestDatagram);
  const ssize_t length =
      ::recv(SocketHandle, peekBuffer_.data(), peekBuffer_.size(), MSG_PEEK | MSG_DONTWAIT);
  return length > 0 ? static_cast<int32_t>(length) : 0;
}

}  // namespace pingard
