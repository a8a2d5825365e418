// No ICMP helper on this system: probes need a raw or datagram socket.
#include "net/echo_helper.h"

namespace pingard {

EchoHelper::~EchoHelper() = default;

bool EchoHelper::Open() {
  return false;
}

int32_t EchoHelper::Echo(const ResolvedEndpoint& /*target*/, const ResolvedEndpoint& /*source*/,
                         const std::string& /*payload*/, int32_t /*timeoutMs*/) {
  return -1;
}

EchoHelper::HopReply EchoHelper::EchoWithTtl(uint32_t /*target*/, uint8_t /*ttl*/,
                                             const std::string& /*payload*/,
                                             int32_t /*timeoutMs*/) {
  return {};
}

void EchoHelper::Release() {}

}  // namespace pingard
