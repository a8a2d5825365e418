// What the core's tests reach inside a MainController beyond its queries: the
// rule's tests build monitors without a start-up, set MaxTimeouts, stop and
// hand out the reset token themselves.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/controller.h"

namespace pingard {

struct ControllerInternals {
  explicit ControllerInternals(MainController& c)
      : PingInterval(c.PingInterval),
        MaxTimeouts(c.MaxTimeouts),
        MinHostsDown(c.minHostsDown_),
        ResetHostName(c.ResetHostName),
        Challenges(c.Challenges),
        Answers(c.Answers),
        Monitors(c.Monitors),
        PingThreads(c.PingThreads),
        StopEvent(c.StopEvent),
        ResetIdleEvent(c.ResetIdleEvent),
        ResetThread(c.ResetThread) {}

  std::atomic<int32_t>& PingInterval;
  int32_t& MaxTimeouts;
  int32_t& MinHostsDown;
  std::string& ResetHostName;
  std::vector<std::string>& Challenges;
  std::vector<std::string>& Answers;
  std::array<std::unique_ptr<TPingObj>, kHostCount>& Monitors;
  std::array<std::unique_ptr<TPingTh>, kHostCount>& PingThreads;
  Event& StopEvent;
  Event& ResetIdleEvent;
  std::unique_ptr<IResetSession>& ResetThread;
};

inline ControllerInternals Internals(MainController& c) {
  return ControllerInternals(c);
}

}  // namespace pingard
