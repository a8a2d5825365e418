// The socket seam on POSIX systems: the calls themselves, errno as it is.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "net/socket_shim.h"

namespace pingard {

// Passes each socket operation straight to its Linux system call and keeps no state of its own
// between calls. Failures surface in two ways: some functions return the errno value itself, while
// others return -1 and leave errno for LastSocketError, which must be asked before another call
// overwrites it. The two clock functions both yield wall-clock microseconds, so the prober can
// compare their results.
bool StartSocketSystem() {
  return true;  // POSIX sockets live in the C library: nothing to start
}

int32_t LastSocketError() {
  return errno;
}

NativeSocket OpenSocket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void CloseSocket(NativeSocket socket) {
  ::close(socket);
}

// errno is read only after -1, because a successful call does not reset it and an old error could
// remain there.
int32_t ConnectSocket(NativeSocket socket, const sockaddr* target, socklen_t length) {
  return ::connect(socket, target, length) == -1 ? errno : 0;
}

int PollSocket(NativeSocket socket, SocketWait what, int timeoutMs) {
  // poll reports POLLERR and POLLHUP unasked, so a failed connect also ends the wait with 1.
  pollfd entry{socket, static_cast<short>(what == SocketWait::Readable ? POLLIN : POLLOUT), 0};
  return ::poll(&entry, 1, timeoutMs);
}

int32_t QueuedSocketBytes(NativeSocket socket) {
  int queued = 0;
  if (::ioctl(socket, FIONREAD, &queued) != 0) return -1;
  return queued;
}

int SetSocketNonBlocking(NativeSocket socket, bool nonBlocking) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags == -1) return -1;
  // F_SETFL replaces the whole set of status flags, hence the read first: only O_NONBLOCK changes.
  return ::fcntl(socket, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

int32_t PendingSocketError(NativeSocket socket) {
  int pending = 0;
  socklen_t size = sizeof(pending);
  // Reading SO_ERROR also clears it, so a second query can answer 0 after a failed connect.
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) == -1 ? errno : pending;
}

int64_t SendOnSocket(NativeSocket socket, const void* data, size_t count) {
  // MSG_NOSIGNAL: a peer that has closed must cost an EPIPE, never SIGPIPE.
  return ::send(socket, data, count, MSG_NOSIGNAL);
}

int64_t ReceiveOnSocket(NativeSocket socket, void* buffer, size_t count) {
  return ::recv(socket, buffer, count, 0);
}

void ShutdownSending(NativeSocket socket) {
  ::shutdown(socket, SHUT_WR);
}

int SetSocketIntOption(NativeSocket socket, int level, int name, int value) {
  return ::setsockopt(socket, level, name, &value, sizeof(value));
}

void SetSocketSendTimeout(NativeSocket socket, int32_t timeoutMs) {
  timeval limit{};
  // The microsecond part must stay below one million: 1500 ms becomes 1 s and 500000 us.
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

uint64_t WallClockMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

bool LastArrivalMicroseconds(NativeSocket socket, uint64_t& arrivalUs) {
  // The first request switches stamping on for the socket, so the socket's
  // first datagram has none.
  timespec arrival{};
  // On failure arrivalUs keeps the caller's value.
  if (::ioctl(socket, SIOCGSTAMPNS, &arrival) != 0) return false;
  arrivalUs = static_cast<uint64_t>(arrival.tv_sec) * 1000000u +
              static_cast<uint64_t>(arrival.tv_nsec) / 1000u;
  return true;
}

}  // namespace pingard
