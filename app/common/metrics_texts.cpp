#include "app/common/metrics_endpoint.h"

namespace pingard {

std::string MetricsListenErrorLine(const std::string& listen, const std::string& reason) {
  return "Pingard: [Metrics] Listen=" + listen + ": cannot listen: " + reason +
         "; the watchdog runs without metrics";
}

std::string MetricsListenBoxText(const std::string& listen, const std::string& reason) {
  return "[Metrics] Listen=" + listen + ": nelze přijímat spojení (" + reason +
         "). Pingard hlídá dál, bez metrik.";
}

}  // namespace pingard
