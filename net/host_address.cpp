#include "net/host_address.h"

#include "net/socket_shim.h"

namespace pingard {

std::string ResolveHostAddress(const std::string& host) {
  // May run before any socket exists (start-up resolves the hosts first).
  if (!StartSocketSystem()) return host;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return host;
  }
  std::string address = host;
  for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) address = text;
    break;
  }
  ::freeaddrinfo(result);
  return address;
}

}  // namespace pingard
