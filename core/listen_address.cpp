#include "core/listen_address.h"

#include <charconv>

#include "net/socket_shim.h"  // inet_pton, from the system's socket headers

namespace pingard {

namespace {

constexpr const char* kExample = "such as 127.0.0.1:9469";

bool IsNumericAddress(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

std::optional<ListenAddress> ReadListenAddress(const std::string& text, std::string& why) {
  if (!text.empty() && text.front() == '[') {
    why = std::string("IPv6 addresses are not served; use an IPv4 address ") + kExample;
    return std::nullopt;
  }
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || text.find(':') != colon) {
    why = std::string("not an address and port ") + kExample;
    return std::nullopt;
  }
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host == "localhost") {
    host = "127.0.0.1";
  } else if (!IsNumericAddress(host)) {
    why = "'" + host + "' is not a numeric address or localhost";
    return std::nullopt;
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

std::string EveryInterfaceWarning(const std::string& text) {
  std::string why;
  const std::optional<ListenAddress> address = ReadListenAddress(text, why);
  // inet_pton takes only the dotted quad: this is the one spelling of it.
  if (!address || address->Host != "0.0.0.0") return std::string();
  return "Pingard: warning: [Metrics] Listen=" + text +
         " serves /metrics on every interface, with no authentication";
}

}  // namespace pingard
