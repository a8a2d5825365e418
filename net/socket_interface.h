// The process-wide socket interface: a load count kept under one lock, and
// the binder that says what loading the socket library yielded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace pingard {

// What binding the socket library by name yielded. POSIX sockets need no
// loading and Winsock is started once per process, so the system binder
// answers "loaded, with getaddrinfo" unless Winsock cannot start;
// tests install another binder to reach the failure and legacy-resolver paths.
struct SocketLibrary {
  bool Loaded = true;
  bool HasModernResolver = true;        // getaddrinfo, freeaddrinfo, getnameinfo
  bool AddOnLoaded = false;             // the IPv6 add-on library
  bool AddOnHasModernResolver = false;  // the three functions found in the add-on
};
using SocketLibraryBinder = SocketLibrary (*)(const std::string& libraryName);

// Installs the binder consulted by the first LoadSocketInterface of a load
// cycle (count 0 -> 1); nullptr restores the system binder. Returns the
// previous one. Kept behind SocketInterfaceLock with the load count.
SocketLibraryBinder SetSocketLibraryBinder(SocketLibraryBinder binder);

// Process-wide socket interface: a load count under SocketInterfaceLock.
bool LoadSocketInterface(const std::string& libraryName = "ws2_32.dll");
void ReleaseSocketInterface();
int32_t SocketInterfaceLoadCount();
bool ModernResolverAvailable();
bool AddOnResolverAvailable();
std::mutex& SocketInterfaceLock();

}  // namespace pingard
