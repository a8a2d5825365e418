#include "core/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace pingard {

namespace {

constexpr const char* kExample = "such as 127.0.0.1:9469 or [::1]:9469";

bool IsNumericAddress(const std::string& host, int family) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(family, host.c_str(), buffer) == 1;
}

}  // namespace

std::optional<ListenAddress> ReadListenAddress(const std::string& text, std::string& why) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      why = std::string("not an address and port ") + kExample;
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (!IsNumericAddress(host, AF_INET6)) {
      why = "'" + host + "' is not an IPv6 address";
      return std::nullopt;
    }
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || text.find(':') != colon) {
      why = std::string("not an address and port ") + kExample;
      return std::nullopt;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host == "localhost") {
      host = "127.0.0.1";
    } else if (!IsNumericAddress(host, AF_INET)) {
      why = "'" + host + "' is not a numeric address or localhost";
      return std::nullopt;
    }
  }
  int number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || error != std::errc{} || end != port.data() + port.size() || number < 1 ||
      number > 65535) {
    why = "'" + port + "' is not a port from 1 to 65535";
    return std::nullopt;
  }
  why.clear();
  return ListenAddress{host, number};
}

}  // namespace pingard
