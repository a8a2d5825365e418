// Process-wide socket interface state and the millisecond tick counter.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/net_socket.h"

namespace pingard {
namespace {

// The one piece of process-wide mutable state in the network layer. Loading,
// unloading, the count and the binder are guarded by Lock; the two resolver
// flags are written only by the first load of a cycle and read freely later,
// so they are atomics rather than lock-guarded.
struct SocketInterfaceState {
  std::mutex Lock;
  int32_t LoadCount = 0;
  SocketLibraryBinder Binder = nullptr;
  std::atomic<bool> ModernResolver{false};
  std::atomic<bool> AddOnResolver{false};
};

SocketInterfaceState& InterfaceState() {
  static SocketInterfaceState state;
  return state;
}

// POSIX sockets live in the C library: there is nothing to load and the
// modern resolver is always present.
SocketLibrary SystemSocketLibrary(const std::string& /*libraryName*/) {
  return SocketLibrary{};
}

}  // namespace

SocketLibraryBinder SetSocketLibraryBinder(SocketLibraryBinder binder) {
  SocketInterfaceState& state = InterfaceState();
  std::lock_guard<std::mutex> guard(state.Lock);
  SocketLibraryBinder previous = state.Binder;
  state.Binder = binder;
  return previous;
}

bool LoadSocketInterface(const std::string& libraryName) {
  SocketInterfaceState& state = InterfaceState();
  std::lock_guard<std::mutex> guard(state.Lock);
  if (state.LoadCount == 0) {
    state.ModernResolver = false;
    state.AddOnResolver = false;
    SocketLibraryBinder binder = state.Binder ? state.Binder : &SystemSocketLibrary;
    const SocketLibrary library = binder(libraryName);
    if (!library.Loaded) return false;
    state.ModernResolver = library.HasModernResolver;
    if (!library.HasModernResolver && library.AddOnLoaded) {
      state.AddOnResolver = library.AddOnHasModernResolver;
    }
  }
  ++state.LoadCount;
  return true;
}

void ReleaseSocketInterface() {
  SocketInterfaceState& state = InterfaceState();
  std::lock_guard<std::mutex> guard(state.Lock);
  if (state.LoadCount > 0) --state.LoadCount;
}

int32_t SocketInterfaceLoadCount() {
  SocketInterfaceState& state = InterfaceState();
  std::lock_guard<std::mutex> guard(state.Lock);
  return state.LoadCount;
}

bool ModernResolverAvailable() {
  return InterfaceState().ModernResolver;
}

bool AddOnResolverAvailable() {
  return InterfaceState().AddOnResolver;
}

std::mutex& SocketInterfaceLock() {
  return InterfaceState().Lock;
}

uint32_t CurrentTick() {
  // CLOCK_MONOTONIC never jumps with NTP or a clock change; truncating the
  // milliseconds to 32 bits makes it wrap like the Windows tick counter.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint64_t CurrentMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t RoundToMilliseconds(uint64_t microseconds) {
  const uint64_t whole = microseconds / 1000u;
  const uint64_t rest = microseconds % 1000u;
  if (rest > 500u || (rest == 500u && whole % 2u == 1u)) return whole + 1u;
  return whole;
}

uint32_t ElapsedTicks(uint32_t older, uint32_t newer) {
  constexpr uint32_t kUpperHalf = 0x80000000u;
  if (newer == older) return 0;
  if (newer > older) return newer - older;
  // The counter went backwards: either it wrapped (older late in the upper
  // half, newer early in the lower half) or the readings came out of order.
  if (older >= kUpperHalf && newer < kUpperHalf) return newer - older;  // modulo 2^32
  return older - newer;
}

}  // namespace pingard
