// The trace the reset rule runs before a session: where the break lies,
// seen from the path to the first reset-enabled host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/monitor_events.h"
#include "core/reset_seam.h"
#include "core/settings.h"
#include "platform/event.h"
#include "platform/main_dispatcher.h"
#include "platform/worker_thread.h"

namespace pingard {

// What the hops say about the device at deviceAddress: BeyondDevice when the
// device is a hop and a later hop (another address) answered, AtDevice when
// it answered and nothing beyond it did, Unknown otherwise. LastHop is the
// furthest hop that answered, whatever the place.
BreakLocation LocateBreak(const PathHops& hops, const std::string& deviceAddress);

// The name or address of the device a step restarts: the host of an http
// step's URL, else the step's host name.
std::string DeviceHost(const ResetStepSettings& step);

// One trace on a thread of its own: resolves the device's host, runs the
// tracer toward target and hands what it found to the main thread (done runs
// there, unless shutdown began first: then nothing more is handed over).
// A tracer that throws found nothing.
//
// Everything the thread uses is in this object, or is the program's stop
// event (which outlives an abandoned thread) and the dispatcher (which the
// thread no longer touches once the stop event is set).
class PathTrace : public WorkerThread {
 public:
  using Done = std::function<void(const PathHops& hops, const std::string& deviceAddress)>;

  PathTrace(PathTracer tracer, std::string target, std::string deviceHost, Event& stopEvent,
            IMainDispatcher& dispatcher, Done done);
  ~PathTrace() override;  // waits for the thread; never called on one left running

  // Asks the tracer to return early (the user cancelled, or shutdown).
  void Stop() { stop_.Set(); }

 protected:
  void Execute() override;

 private:
  PathTracer tracer_;
  std::string target_;
  std::string deviceHost_;
  Event& stopEvent_;
  IMainDispatcher& dispatcher_;
  Done done_;
  Event stop_{Event::Mode::Manual, false};  // what the tracer watches
};

}  // namespace pingard
