// The seam between the socket layer and the system's sockets: the handle
// type, the system's socket declarations, and the calls whose form differs
// between POSIX sockets and Winsock. Every failure is reported as an errno
// value of this build's <cerrno>, the numbers the layer hands on in
// ErrorCode; socket_shim_posix.cpp and socket_shim_win.cpp implement it.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <cstdint>

namespace pingard {

#ifdef _WIN32
using NativeSocket = SOCKET;  // 64 bits on 64-bit Windows
inline constexpr NativeSocket kInvalidSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
inline constexpr NativeSocket kInvalidSocket = -1;
#endif

// Makes the system's socket interface usable for the process; true when it
// is. Repeated calls are cheap and start it only once.
bool StartSocketSystem();

// The errno value of the last failed socket call of this thread.
int32_t LastSocketError();

// A socket that child processes do not inherit; kInvalidSocket on failure.
NativeSocket OpenSocket(int family, int type, int protocol);
void CloseSocket(NativeSocket socket);

// connect(): 0, or the error number. A non-blocking connect that goes on in
// the background answers EINPROGRESS (or EINTR where a signal cut in).
int32_t ConnectSocket(NativeSocket socket, const sockaddr* target, socklen_t length);

enum class SocketWait { Readable, Writable };
// Waits at most timeoutMs (-1: no limit) for the socket to become readable
// (data, or the end of the connection) or writable (a connect that ended,
// either way). Like poll(): 1 ready, 0 time-out, -1 failure.
int PollSocket(NativeSocket socket, SocketWait what, int timeoutMs);

// The bytes that one read would return at once; -1 when the system cannot
// tell.
int32_t QueuedSocketBytes(NativeSocket socket);

// Switches non-blocking mode on or off; 0, or -1 on failure.
int SetSocketNonBlocking(NativeSocket socket, bool nonBlocking);

// The outcome of the last non-blocking connect (SO_ERROR): 0 or its error
// number; the error of the query itself when that fails.
int32_t PendingSocketError(NativeSocket socket);

// send()/recv() for a byte count; -1 on failure. A peer that has gone costs
// an error, never a signal.
int64_t SendOnSocket(NativeSocket socket, const void* data, size_t count);
int64_t ReceiveOnSocket(NativeSocket socket, void* buffer, size_t count);

// Ends the sending direction (the peer reads the end of the stream).
void ShutdownSending(NativeSocket socket);

// setsockopt() with an int value.
int SetSocketIntOption(NativeSocket socket, int level, int name, int value);

// The longest one send may block, in ms (0: no limit); a send that runs out
// of it fails with EAGAIN.
void SetSocketSendTimeout(NativeSocket socket, int32_t timeoutMs);

// The wall clock, in microseconds since 1970.
uint64_t WallClockMicroseconds();
// The wall-clock time the system stamped on the last datagram read from the
// socket as it arrived, in microseconds since 1970; false where the system
// keeps no such stamp (or has none for this datagram).
bool LastArrivalMicroseconds(NativeSocket socket, uint64_t& arrivalUs);

}  // namespace pingard
