// /metrics as both programs start it: after start-up, when [Metrics] Listen
// is set, the counts (an observer of the controller) and their HTTP server.
#pragma once

#include <memory>
#include <string>

#include "core/monitor_events.h"

namespace pingard {

class MetricsEndpoint {
 public:
  // Binds at once; throws EMetricsListen.
  explicit MetricsEndpoint(const std::string& listen);
  ~MetricsEndpoint();

  // To be added to the controller's observers (which tells it the hosts at
  // once); lives as long as this object.
  IMonitorObserver& Observer();

 private:
  struct Parts;  // the counts and their server
  std::unique_ptr<Parts> parts_;
};

struct MetricsStart {
  std::unique_ptr<MetricsEndpoint> Endpoint;  // null when off or failed
  std::string Reason;                         // why it failed; empty otherwise
  // A line to print when the program goes on without /metrics although the
  // settings ask for it (a build without it); empty otherwise.
  std::string Notice;
  // A line to print once when it serves on every interface; empty otherwise.
  std::string Warning;
};

// Starts /metrics when listen ([Metrics] Listen) is not empty.
MetricsStart StartMetricsEndpoint(const std::string& listen);

// "Pingard: [Metrics] Listen=<text>: cannot listen: <reason>; the watchdog
// runs without metrics", the line both programs print to standard error once
// before they go on watching without /metrics.
std::string MetricsListenErrorLine(const std::string& listen, const std::string& reason);

// The same for the tray program's error box, in Czech.
std::string MetricsListenBoxText(const std::string& listen, const std::string& reason);

}  // namespace pingard
