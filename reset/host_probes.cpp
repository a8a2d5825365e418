#include "reset/host_probes.h"

#include "net/dns_probe.h"
#include "net/tcp_probe.h"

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

}  // namespace pingard
