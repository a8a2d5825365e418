// The ICMP helper of Windows (iphlpapi): IcmpSendEcho2 and Icmp6SendEcho2,
// called without an event or completion routine, so each call waits for its
// reply or its time-out.
#include "net/echo_helper.h"

// icmpapi.h needs the declarations of iphlpapi.h first.
// clang-format off
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <cstddef>
#include <limits>
#include <vector>

namespace pingard {
namespace {

// The reply record of Icmp6SendEcho2, which MinGW's headers lack: the
// replying address (packed, 26 bytes), then the status and the round trip.
#pragma pack(push, 1)
struct IPv6ReplyAddress {
  USHORT Port;
  ULONG FlowInfo;
  USHORT Address[8];
  ULONG ScopeId;
};
#pragma pack(pop)
struct IPv6EchoReply {
  IPv6ReplyAddress Address;
  ULONG Status;
  unsigned int RoundTripTime;
};
static_assert(sizeof(IPv6ReplyAddress) == 26 && offsetof(IPv6EchoReply, Status) == 28 &&
              sizeof(IPv6EchoReply) == 36);

// Room for the reply record, the echoed data, an ICMP error's IP header and
// the status block the IPv6 call appends.
constexpr size_t kReplyOverhead = 256;

int32_t RoundTrip(ULONG status, ULONG milliseconds) {
  if (status != IP_SUCCESS) return -1;
  constexpr ULONG kLargest = static_cast<ULONG>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(milliseconds > kLargest ? kLargest : milliseconds);
}

EchoHelper::HopStatus HopStatusOf(ULONG status) {
  switch (status) {
    case IP_SUCCESS:
      return EchoHelper::HopStatus::EchoReply;
    case IP_TTL_EXPIRED_TRANSIT:
      return EchoHelper::HopStatus::TtlExpired;
    case IP_DEST_NET_UNREACHABLE:
    case IP_DEST_HOST_UNREACHABLE:
    case IP_DEST_PROT_UNREACHABLE:
    case IP_DEST_PORT_UNREACHABLE:
      return EchoHelper::HopStatus::Unreachable;
    default:
      return EchoHelper::HopStatus::NoAnswer;
  }
}

}  // namespace

EchoHelper::~EchoHelper() {
  Release();
}

bool EchoHelper::Open() {
  if (IsOpen()) return true;
  const HANDLE ipv4 = ::IcmpCreateFile();
  const HANDLE ipv6 = ::Icmp6CreateFile();
  ipv4_ = ipv4 == INVALID_HANDLE_VALUE ? nullptr : ipv4;
  ipv6_ = ipv6 == INVALID_HANDLE_VALUE ? nullptr : ipv6;
  return IsOpen();
}

void EchoHelper::Release() {
  if (ipv4_ != nullptr) ::IcmpCloseHandle(ipv4_);
  if (ipv6_ != nullptr) ::IcmpCloseHandle(ipv6_);
  ipv4_ = nullptr;
  ipv6_ = nullptr;
}

int32_t EchoHelper::Echo(const ResolvedEndpoint& target, const ResolvedEndpoint& source,
                         const std::string& payload, int32_t timeoutMs) {
  if (timeoutMs < -1 || payload.size() > std::numeric_limits<WORD>::max()) return -1;
  const DWORD limit = timeoutMs == -1 ? INFINITE : static_cast<DWORD>(timeoutMs);
  std::string request = payload;  // the calls take the data as non-const
  std::vector<unsigned char> reply(sizeof(IPv6EchoReply) + sizeof(ICMP_ECHO_REPLY) +
                                   payload.size() + kReplyOverhead);
  const auto replySize = static_cast<DWORD>(reply.size());
  const auto requestSize = static_cast<WORD>(request.size());

  if (target.UseIPv6) {
    if (ipv6_ == nullptr || !target.HasIPv6) return -1;
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    if (source.HasIPv6) from.sin6_addr = source.IPv6Address.sin6_addr;
    sockaddr_in6 to = target.IPv6Address;
    to.sin6_family = AF_INET6;
    const DWORD count =
        ::Icmp6SendEcho2(ipv6_, nullptr, nullptr, nullptr, &from, &to, request.data(), requestSize,
                         nullptr, reply.data(), replySize, limit);
    if (count == 0) return -1;
    const auto* answer = reinterpret_cast<const IPv6EchoReply*>(reply.data());
    return RoundTrip(answer->Status, answer->RoundTripTime);
  }

  // IcmpSendEcho2 always sends from the address the route chooses.
  if (ipv4_ == nullptr || !target.HasIPv4) return -1;
  const DWORD count =
      ::IcmpSendEcho2(ipv4_, nullptr, nullptr, nullptr, target.IPv4Address.sin_addr.s_addr,
                      request.data(), requestSize, nullptr, reply.data(), replySize, limit);
  if (count == 0) return -1;
  const auto* answer = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
  return RoundTrip(answer->Status, answer->RoundTripTime);
}

EchoHelper::HopReply EchoHelper::EchoWithTtl(uint32_t target, uint8_t ttl,
                                             const std::string& payload, int32_t timeoutMs) {
  HopReply hop;
  if (ipv4_ == nullptr || timeoutMs < 0 || payload.size() > std::numeric_limits<WORD>::max()) {
    return hop;
  }
  std::string request = payload;  // the call takes the data as non-const
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + payload.size() + kReplyOverhead);
  IP_OPTION_INFORMATION options{};
  options.Ttl = ttl;
  const DWORD count =
      ::IcmpSendEcho2(ipv4_, nullptr, nullptr, nullptr, htonl(target), request.data(),
                      static_cast<WORD>(request.size()), &options, reply.data(),
                      static_cast<DWORD>(reply.size()), static_cast<DWORD>(timeoutMs));
  // A call that ends in an error message reports it either way: as one
  // reply record with that status, or as no record with the status as the
  // last error and the record filled in all the same.
  const auto* answer = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
  const ULONG status = count > 0 ? answer->Status : static_cast<ULONG>(::GetLastError());
  if (count == 0 && answer->Status != status) return hop;
  hop.Status = HopStatusOf(status);
  hop.From = ntohl(answer->Address);
  if (hop.Status == HopStatus::EchoReply && hop.From != target) hop.Status = HopStatus::NoAnswer;
  if (hop.Status == HopStatus::NoAnswer) hop.From = 0;
  return hop;
}

}  // namespace pingard
