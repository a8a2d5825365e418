#include "reset/host_probes.h"

#include <limits>

#include "net/dns_probe.h"
#include "net/tcp_probe.h"
#include "net/ticks.h"
#include "reset/http_probe.h"

namespace pingard {

namespace {

class TcpProbe : public IHostProbe {
 public:
  bool Probe(const CheckTarget& target, int32_t timeoutMs, int32_t& roundTripMs) override {
    return TcpConnectProbe(target.Address, target.Port, timeoutMs, roundTripMs);
  }
};

class DnsProbe : public IHostProbe {
 public:
  bool Probe(const CheckTarget& target, int32_t timeoutMs, int32_t& roundTripMs) override {
    return DnsQueryProbe(target.Address, target.Query, timeoutMs, roundTripMs) ==
           DnsProbeResult::Answered;
  }
};

class HttpProbe : public IHostProbe {
 public:
  bool Probe(const CheckTarget& target, int32_t timeoutMs, int32_t& roundTripMs) override {
    return HttpGetProbe(target.Url, timeoutMs, roundTripMs);
  }
};

}  // namespace

std::unique_ptr<IHostProbe> MakeHostProbe(HostCheck check) {
  switch (check) {
    case HostCheck::Tcp:
      return std::make_unique<TcpProbe>();
    case HostCheck::Dns:
      return std::make_unique<DnsProbe>();
    case HostCheck::Http:
      return std::make_unique<HttpProbe>();
    case HostCheck::Icmp:
      break;
  }
  return nullptr;
}

bool HttpGetProbe(const std::string& url, int32_t timeoutMs, int32_t& roundTripMs) {
  roundTripMs = -1;
  try {
    return HttpGetOnce(url, timeoutMs, roundTripMs);
  } catch (...) {
    roundTripMs = -1;
    return false;
  }
}

int32_t WholeMs(uint64_t microseconds) {
  const uint64_t ms = RoundToMilliseconds(microseconds);
  return ms > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(ms);
}

}  // namespace pingard
