// The system's ICMP helper: one echo request and the wait for its reply,
// sent by the system on the caller's behalf. Windows offers it to processes
// that may not open raw sockets; other systems have none (Open fails).
#pragma once

#include <cstdint>
#include <string>

#include "net/net_socket.h"

namespace pingard {

class EchoHelper {
 public:
  EchoHelper() = default;
  ~EchoHelper();
  EchoHelper(const EchoHelper&) = delete;
  EchoHelper& operator=(const EchoHelper&) = delete;

  // Opens the helper for both families (at most once); false when the
  // system has none or refuses it.
  bool Open();
  bool IsOpen() const { return ipv4_ != nullptr || ipv6_ != nullptr; }
  // Whether it can send IPv6 requests (some systems offer only IPv4).
  bool HasIPv6() const { return ipv6_ != nullptr; }

  // Sends one echo request carrying payload to the target's address (the
  // family its UseIPv6 names), from source's address of that family when it
  // has one, and waits at most timeoutMs for the reply (-1: no limit;
  // another negative value: fails at once). The round trip in ms, or -1 when
  // no echo reply came in time.
  int32_t Echo(const ResolvedEndpoint& target, const ResolvedEndpoint& source,
               const std::string& payload, int32_t timeoutMs);

  // What one IPv4 request with a given TTL brought back.
  enum class HopStatus {
    NoAnswer,     // nothing in time, or the system failed the call
    EchoReply,    // the target answered
    TtlExpired,   // a router on the way reported the TTL run out in transit
    Unreachable,  // a router (or the target) reported the target unreachable
  };
  struct HopReply {
    HopStatus Status = HopStatus::NoAnswer;
    // Who answered: the IPv4 address's bytes read most significant first.
    uint32_t From = 0;
  };
  // Sends one echo request carrying payload to the IPv4 address target
  // (read as From is) with its TTL set to ttl, and waits at most timeoutMs
  // (0 or more) for whatever answers it.
  HopReply EchoWithTtl(uint32_t target, uint8_t ttl, const std::string& payload, int32_t timeoutMs);

 private:
  void Release();

  void* ipv4_ = nullptr;  // the system's handles; null when not open
  void* ipv6_ = nullptr;
};

}  // namespace pingard
