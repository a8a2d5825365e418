#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/host_check.h"
#include "net/ping_prober.h"
#include "platform/event.h"
#include "platform/main_dispatcher.h"
#include "platform/worker_thread.h"

namespace pingard {

// The ping worker of one host: pauses PingInterval ms on StopEvent, probes its
// target and hands (HostIndex, value) to the main thread; the value is the
// round trip in ms or -1 for a failed probe. The worker does not wait for the
// main thread to handle the result, but it probes again only once its previous
// result has been handled (or StopEvent is set), so at most one result of a
// host is ever queued, and they are handled in the order of the probes. A
// result still queued when StopEvent is set is dropped. Created without
// running; the owner starts it.
class TPingTh : public WorkerThread {
 public:
  // Runs on the main thread for every result handed over.
  using ResultHandler = std::function<void(int32_t hostIndex, int32_t value)>;

  // Creates Prober (which may throw ESocketError) with probeTimeout as its time-out.
  TPingTh(std::string targetAddress, int32_t probeTimeout, int32_t hostIndex,
          const std::atomic<int32_t>& pingInterval, Event& stopEvent, IMainDispatcher& dispatcher,
          ResultHandler resultHandler);
  ~TPingTh() override;  // never while the thread runs

  // The prober's time-out in ms; a write takes effect from the next probe.
  int32_t ProbeTimeout() const;
  void SetProbeTimeout(int32_t timeoutMs);
  // What the next probe is sent to; replaced whole, from the next probe on.
  std::string TargetAddress() const;
  void SetTargetAddress(std::string address);

  // How the next probe is made: Icmp (the default) sends an echo request
  // through Prober to TargetAddress; any other check goes through probe to
  // target (probe may be nullptr: every probe of the host then fails).
  // Replaced whole, from the next probe on.
  void SetCheck(CheckTarget target, std::unique_ptr<IHostProbe> probe);
  CheckTarget Check() const;

  // True when the last probe could not be sent because the system allows
  // this process neither kind of ICMP socket. Written by the worker before it
  // hands the result over, and not again until that result has been handled;
  // read on the main thread.
  bool ProbeRefused() const { return probeRefused_.load(); }

  std::unique_ptr<TPingProber> Prober;
  const int32_t HostIndex;

 protected:
  void Execute() override;

 private:
  mutable std::mutex targetMutex_;
  std::string targetAddress_;
  CheckTarget check_;                       // under targetMutex_
  std::shared_ptr<IHostProbe> checkProbe_;  // under targetMutex_; used outside it
  const std::atomic<int32_t>& pingInterval_;
  Event& stopEvent_;
  ResultHandler resultHandler_;
  MainHandOff handOff_;
  std::atomic<bool> probeRefused_{false};
};

}  // namespace pingard
