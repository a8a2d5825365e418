#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pingard {

// How a host is probed ([HostN] Check). Icmp is the echo request every host
// used before the key existed; the others are for providers and hosts that
// drop or deprioritise ICMP.
enum class HostCheck {
  Icmp,  // an ICMP echo request (TPingProber)
  Tcp,   // a TCP connect to the host's Port, closed at once without data
  Dns,   // a DNS query for Query, sent to the host as the server
  Http,  // a GET of Url; any status below 500 answers
};

// "icmp", "tcp", "dns", "http": the key's values and the metrics' check label.
const char* HostCheckName(HostCheck check);
// Reads a check's name (any case); false when it names none.
bool ParseHostCheck(std::string_view text, HostCheck& check);

// The port a tcp check connects to when the host names none.
inline constexpr int32_t kDefaultCheckPort = 443;

// What one probe of a check other than ICMP is aimed at.
struct CheckTarget {
  HostCheck Check = HostCheck::Icmp;
  // The host's address as resolved at start-up or by the dialog: tcp
  // connects to it, dns sends its query to it. http does not use it (Url).
  std::string Address;
  int32_t Port = kDefaultCheckPort;  // tcp
  // dns: the name asked for, type A; empty or ".": the root zone, type NS.
  std::string Query;
  std::string Url;  // http: http:// or https://
};

// One prober of a check other than ICMP; used by one worker thread.
class IHostProbe {
 public:
  virtual ~IHostProbe() = default;
  // One probe that ends within about timeoutMs: true with the round trip in
  // whole ms, false when no answer counted (whatever the cause). Never throws.
  virtual bool Probe(const CheckTarget& target, int32_t timeoutMs, int32_t& roundTripMs) = 0;
};

// Makes the prober of a check (never asked for Icmp). nullptr: the check
// cannot be made here; every probe of that host then fails.
using HostProbeFactory = std::function<std::unique_ptr<IHostProbe>(HostCheck check)>;

}  // namespace pingard
