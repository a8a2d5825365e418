// The socket layer's own error codes and the one error it throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pingard {

// The layer's own error codes; every other non-zero ErrorCode is an errno value.
inline constexpr int32_t kErrorPeerClosed = 10054;
inline constexpr int32_t kErrorLineTooLong = 10055;
inline constexpr int32_t kErrorTimedOut = 10060;

// Thrown only when the socket interface cannot be loaded; no network
// condition ever raises it.
class ESocketError : public std::runtime_error {
 public:
  ESocketError(int32_t code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int32_t Code() const { return code_; }

 private:
  int32_t code_;
};

}  // namespace pingard
