#include "app/common/metrics_endpoint.h"

namespace pingard {

MetricsEndpoint::MetricsEndpoint(const std::string& listen) : server_(listen, state_) {}

MetricsStart StartMetricsEndpoint(const std::string& listen) {
  MetricsStart start;
  if (listen.empty()) return start;
  try {
    start.Endpoint = std::make_unique<MetricsEndpoint>(listen);
  } catch (const EMetricsListen& e) {
    start.Reason = e.what();
  }
  return start;
}

std::string MetricsListenErrorLine(const std::string& listen, const std::string& reason) {
  return "Pingard: [Metrics] Listen=" + listen + ": cannot listen: " + reason;
}

std::string MetricsListenBoxText(const std::string& listen, const std::string& reason) {
  return "[Metrics] Listen=" + listen + ": nelze přijímat spojení (" + reason + ").";
}

}  // namespace pingard
