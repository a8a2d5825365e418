// Process-wide socket interface state.
#include "net/socket_interface.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/socket_shim.h"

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

// The system's own sockets: loaded when the system could start them (POSIX
// sockets live in the C library and always can), with the modern resolver
// always present.
SocketLibrary SystemSocketLibrary(const std::string& /*libraryName*/) {
  SocketLibrary library;
  library.Loaded = StartSocketSystem();
  return library;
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

}  // namespace pingard
