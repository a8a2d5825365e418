#include "core/recovery_trace.h"

#include <utility>

#include "core/url_parts.h"
#include "net/host_address.h"

namespace pingard {

namespace {}  // namespace

BreakLocation LocateBreak(const PathHops& hops, const std::string& deviceAddress) {
  BreakLocation where;
  size_t device = hops.Hops.size();
  for (size_t ttl = 0; ttl < hops.Hops.size(); ++ttl) {
    const std::string& hop = hops.Hops[ttl];
    if (hop.empty()) continue;
    where.LastHop = hop;
    where.LastHopTtl = static_cast<int32_t>(ttl) + 1;
    if (device == hops.Hops.size() && !deviceAddress.empty() && hop == deviceAddress) device = ttl;
  }
  // A router that reports the target unreachable answers a later probe than
  // the one that found it (a late "host unreachable" after its neighbour
  // lookup failed): its distance is where it first answered.
  for (size_t ttl = 0; ttl < hops.Hops.size(); ++ttl) {
    if (!where.LastHop.empty() && hops.Hops[ttl] == where.LastHop) {
      where.LastHopTtl = static_cast<int32_t>(ttl) + 1;
      break;
    }
  }
  if (device == hops.Hops.size()) return where;  // the device is not on the path: Unknown
  where.Where = BreakLocation::Place::AtDevice;
  for (size_t ttl = device + 1; ttl < hops.Hops.size(); ++ttl) {
    const std::string& hop = hops.Hops[ttl];
    if (!hop.empty() && hop != deviceAddress) where.Where = BreakLocation::Place::BeyondDevice;
  }
  return where;
}

std::string DeviceHost(const ResetStepSettings& step) {
  if (step.Restart.Method == ResetMethod::Http) {
    std::string host = UrlHost(step.Restart.Url);
    if (!host.empty()) return host;
  }
  return step.HostName;
}

PathTrace::PathTrace(PathTracer tracer, std::string target, std::string deviceHost,
                     Event& stopEvent, IMainDispatcher& dispatcher, Done done)
    : tracer_(std::move(tracer)),
      target_(std::move(target)),
      deviceHost_(std::move(deviceHost)),
      stopEvent_(stopEvent),
      dispatcher_(dispatcher),
      done_(std::move(done)) {}

PathTrace::~PathTrace() {
  Stop();
  WaitFor(Event::kInfinite);
}

void PathTrace::Execute() {
  // The device's name is resolved here, not on the main thread: a resolver
  // that hangs must not hold the watching up.
  std::string device;
  try {
    if (!deviceHost_.empty()) device = ResolveHostAddress(deviceHost_);
  } catch (...) {
    device.clear();
  }
  PathHops hops;
  try {
    if (!stop_.IsSet() && tracer_) hops = tracer_(target_, stop_);
  } catch (...) {
    hops = PathHops();
  }
  // Once shutdown has begun this hands nothing over and leaves the
  // dispatcher alone.
  dispatcher_.RunOnMain([this, &hops, &device] { done_(hops, device); }, stopEvent_);
}

}  // namespace pingard
