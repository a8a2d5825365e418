// The address and port the metrics are served on ([Metrics] Listen).
#pragma once

#include <optional>
#include <string>

namespace pingard {

// A numeric address (no brackets) and a port (1 to 65535).
struct ListenAddress {
  std::string Host;
  int Port = 0;
};

// Reads "127.0.0.1:9469" or "localhost:9469" (127.0.0.1). No other name is
// looked up: a lookup could leave the machine and wait on it. IPv6 addresses
// ("[::1]:9469") are refused with a reason: the HTTP library the system
// provides is built without IPv6.
// A text that is none of these: nothing, and why says what is wrong
// ("'94x' is not a port from 1 to 65535").
std::optional<ListenAddress> ReadListenAddress(const std::string& text, std::string& why);

// The warning for an address that serves on every interface (0.0.0.0), where
// anyone who can reach the machine reads the metrics:
// "Pingard: warning: [Metrics] Listen=0.0.0.0:9469 serves /metrics on every
// interface, with no authentication"; empty for any other text.
std::string EveryInterfaceWarning(const std::string& text);

}  // namespace pingard
