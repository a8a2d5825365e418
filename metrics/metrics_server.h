// /metrics over HTTP for a Prometheus server: GET (and HEAD) /metrics answer
// with MetricsState::Render(); other paths 404, other methods on /metrics 405.
// One thread accepts and a few answer, one request per connection, each
// with a short time to send it; a connection that sends nothing is not
// handed over until it does. So a scrape never competes with the probes for
// more than that, and slow or idle connections cannot starve it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/listen_address.h"

namespace pingard {

class MetricsState;

// A listen text that is not usable or an address that cannot be bound; what()
// says why ("port 9469 is out of range", "Address already in use").
class EMetricsListen : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ReadListenAddress (core/listen_address.h); throws EMetricsListen with the
// reason when the text is not usable.
ListenAddress ParseListenAddress(const std::string& text);

class MetricsServer {
 public:
  // Binds at once and serves state until destroyed; throws EMetricsListen
  // when the text is not usable or the address cannot be bound (in use, not
  // an address of this machine, a privileged port). state must outlive the
  // server.
  MetricsServer(const std::string& listen, const MetricsState& state);
  ~MetricsServer();  // stops accepting and waits for the answer in progress
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The content type of the text exposition format.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace pingard
