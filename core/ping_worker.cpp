#include "core/ping_worker.h"

#include <utility>

namespace pingard {

TPingTh::TPingTh(std::string targetAddress, int32_t probeTimeout, int32_t hostIndex,
                 const std::atomic<int32_t>& pingInterval, Event& stopEvent,
                 IMainDispatcher& dispatcher, ResultHandler resultHandler)
    : Prober(std::make_unique<TPingProber>()),
      HostIndex(hostIndex),
      targetAddress_(std::move(targetAddress)),
      pingInterval_(pingInterval),
      stopEvent_(stopEvent),
      resultHandler_(std::move(resultHandler)),
      handOff_(dispatcher, stopEvent) {
  Prober->TimeoutMs.store(probeTimeout);
}

TPingTh::~TPingTh() {
  // The thread has ended (or never started) before the prober goes.
  WaitFor(Event::kInfinite);
  Prober.reset();
}

int32_t TPingTh::ProbeTimeout() const {
  return Prober->TimeoutMs.load();
}

void TPingTh::SetProbeTimeout(int32_t timeoutMs) {
  Prober->TimeoutMs.store(timeoutMs);
}

std::string TPingTh::TargetAddress() const {
  std::lock_guard<std::mutex> lock(targetMutex_);
  return targetAddress_;
}

void TPingTh::SetTargetAddress(std::string address) {
  std::lock_guard<std::mutex> lock(targetMutex_);
  targetAddress_ = std::move(address);
}

void TPingTh::SetCheck(CheckTarget target, std::unique_ptr<IHostProbe> probe) {
  std::lock_guard<std::mutex> lock(targetMutex_);
  check_ = std::move(target);
  checkProbe_ = std::move(probe);
}

CheckTarget TPingTh::Check() const {
  std::lock_guard<std::mutex> lock(targetMutex_);
  return check_;
}

void TPingTh::Execute() {
  for (;;) {
    // The interval is read afresh for every pause; a negative one is the
    // unsigned wait's "no limit", so the worker then only ends.
    if (stopEvent_.Wait(static_cast<uint32_t>(pingInterval_.load()))) return;
    if (Terminated()) return;
    // Normally the previous result was handled long ago. A main thread that
    // is busy holds the worker here rather than letting its results pile up.
    if (!handOff_.WaitUntilHandled()) return;

    CheckTarget check;
    std::shared_ptr<IHostProbe> checkProbe;
    {
      std::lock_guard<std::mutex> lock(targetMutex_);
      check = check_;
      checkProbe = checkProbe_;
    }
    int32_t value = -1;
    if (check.Check == HostCheck::Icmp) {
      try {
        if (Prober->Probe(TargetAddress())) value = Prober->RoundTripMs;
      } catch (...) {
        value = -1;
      }
      probeRefused_.store(value == -1 && Prober->EchoSocket->PermissionRefused());
    } else {
      int32_t roundTrip = 0;
      if (checkProbe && checkProbe->Probe(check, Prober->TimeoutMs.load(), roundTrip)) {
        value = roundTrip < 0 ? 0 : roundTrip;
      }
      probeRefused_.store(false);
    }

    // Copies only: a result that is dropped must not refer to this worker.
    handOff_.Send([handler = resultHandler_, index = HostIndex, value] { handler(index, value); });
  }
}

}  // namespace pingard
