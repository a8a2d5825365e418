// The Windows build has no /metrics server: a Listen setting is answered
// with one line, and the watching goes on without it.
#include "app/common/metrics_endpoint.h"

namespace pingard {

struct MetricsEndpoint::Parts {
  IMonitorObserver observer;  // hears everything and keeps nothing
};

MetricsEndpoint::MetricsEndpoint(const std::string&) : parts_(std::make_unique<Parts>()) {}

MetricsEndpoint::~MetricsEndpoint() = default;

IMonitorObserver& MetricsEndpoint::Observer() {
  return parts_->observer;
}

MetricsStart StartMetricsEndpoint(const std::string& listen) {
  MetricsStart start;
  if (listen.empty()) return start;
  start.Notice = "Pingard: [Metrics] Listen=" + listen +
                 ": /metrics is not part of the Windows build; running without it";
  return start;
}

}  // namespace pingard
