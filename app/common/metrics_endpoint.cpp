#include "app/common/metrics_endpoint.h"

#include "core/listen_address.h"
#include "metrics/metrics_server.h"
#include "metrics/metrics_state.h"

namespace pingard {

struct MetricsEndpoint::Parts {
  explicit Parts(const std::string& listen) : server(listen, state) {}
  MetricsState state;
  MetricsServer server;
};

MetricsEndpoint::MetricsEndpoint(const std::string& listen)
    : parts_(std::make_unique<Parts>(listen)) {}

MetricsEndpoint::~MetricsEndpoint() = default;

IMonitorObserver& MetricsEndpoint::Observer() {
  return parts_->state;
}

MetricsStart StartMetricsEndpoint(const std::string& listen) {
  MetricsStart start;
  if (listen.empty()) return start;
  try {
    start.Endpoint = std::make_unique<MetricsEndpoint>(listen);
    start.Warning = EveryInterfaceWarning(listen);
  } catch (const EMetricsListen& e) {
    start.Reason = e.what();
  }
  return start;
}

}  // namespace pingard
