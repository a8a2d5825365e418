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

  // Sends one echo request carrying payload to the target's address (the
  // family its UseIPv6 names), from source's address of that family when it
  // has one, and waits at most timeoutMs for the reply (-1: no limit;
  // another negative value: fails at once). The round trip in ms, or -1 when
  // no echo reply came in time.
  int32_t Echo(const ResolvedEndpoint& target, const ResolvedEndpoint& source,
               const std::string& payload, int32_t timeoutMs);

 private:
  void Release();

  void* ipv4_ = nullptr;  // the system's handles; null when not open
  void* ipv6_ = nullptr;
};

}  // namespace pingard
