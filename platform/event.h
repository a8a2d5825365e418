#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace pingard {

// Manual- or auto-reset event with timed waits. A wait takes its time-out as an
// unsigned 32-bit count of milliseconds, as the Windows wait does: 0xFFFFFFFF
// (-1 as a signed value) means no limit.
class Event {
 public:
  enum class Mode { Manual, Auto };
  inline static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  Event(Mode mode, bool initiallySet);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was (or became) set within the time-out. An auto-reset
  // event is taken (cleared) by a successful wait.
  bool Wait(uint32_t timeoutMs);
  bool IsSet() const;

  // Calls fn each time Set() runs, until removed; fn runs on the setting thread
  // after the event's lock is released, so it may be called once more after
  // RemoveSetListener returned and must own what it touches. Returns 0 (and
  // registers nothing) when the event is already set.
  uint64_t AddSetListener(std::function<void()> fn);
  void RemoveSetListener(uint64_t id);

 private:
  const Mode mode_;
  bool set_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<uint64_t, std::function<void()>>> listeners_;
  uint64_t lastListenerId_ = 0;
};

}  // namespace pingard
