// The socket seam on Windows: Winsock, its error numbers turned into the
// errno values the layer reports on every system.
#include <cerrno>
#include <mutex>

#include "net/socket_shim.h"

namespace pingard {
namespace {

// Winsock's error numbers and the errno value each one stands for. A bad
// handle reads as EBADF, as it does where sockets are descriptors; a send
// after our own half-close as EPIPE.
struct ErrorPair {
  int Winsock;
  int32_t Errno;
};
constexpr ErrorPair kErrorPairs[] = {
    {WSAEINTR, EINTR},
    {WSAEBADF, EBADF},
    {WSAENOTSOCK, EBADF},
    {WSAEACCES, EACCES},
    {WSAEFAULT, EFAULT},
    {WSAEINVAL, EINVAL},
    {WSAEMFILE, EMFILE},
    {WSAEWOULDBLOCK, EAGAIN},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEALREADY, EALREADY},
    {WSAEDESTADDRREQ, EDESTADDRREQ},
    {WSAEMSGSIZE, EMSGSIZE},
    {WSAEPROTOTYPE, EPROTOTYPE},
    {WSAENOPROTOOPT, ENOPROTOOPT},
    {WSAEPROTONOSUPPORT, EPROTONOSUPPORT},
    {WSAESOCKTNOSUPPORT, EPROTONOSUPPORT},
    {WSAEOPNOTSUPP, EOPNOTSUPP},
    {WSAEPFNOSUPPORT, EAFNOSUPPORT},
    {WSAEAFNOSUPPORT, EAFNOSUPPORT},
    {WSAEADDRINUSE, EADDRINUSE},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAENETDOWN, ENETDOWN},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAENETRESET, ENETRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAECONNRESET, ECONNRESET},
    {WSAENOBUFS, ENOBUFS},
    {WSAEISCONN, EISCONN},
    {WSAENOTCONN, ENOTCONN},
    {WSAESHUTDOWN, EPIPE},
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAELOOP, ELOOP},
    {WSAENAMETOOLONG, ENAMETOOLONG},
    {WSAEHOSTDOWN, EHOSTUNREACH},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
};

int32_t ErrnoFor(int winsockError) {
  for (const ErrorPair& pair : kErrorPairs) {
    if (pair.Winsock == winsockError) return pair.Errno;
  }
  // Nothing to translate it to (WSANOTINITIALISED, WSASYSNOTREADY, ...):
  // the number itself, which the layer's own codes never collide with, as
  // every Winsock number they share is translated above.
  return winsockError;
}

}  // namespace

bool StartSocketSystem() {
  // Winsock is started once and stays up until the process ends: every
  // socket object, on whichever thread, may use it from then on.
  static std::once_flag started;
  static bool usable = false;
  std::call_once(started, [] {
    WSADATA data{};
    usable = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return usable;
}

int32_t LastSocketError() {
  return ErrnoFor(::WSAGetLastError());
}

NativeSocket OpenSocket(int family, int type, int protocol) {
  return ::WSASocketW(family, type, protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void CloseSocket(NativeSocket socket) {
  ::closesocket(socket);
}

int32_t ConnectSocket(NativeSocket socket, const sockaddr* target, socklen_t length) {
  if (::connect(socket, target, length) == 0) return 0;
  const int error = ::WSAGetLastError();
  // A non-blocking connect that goes on says "would block" here.
  return error == WSAEWOULDBLOCK ? EINPROGRESS : ErrnoFor(error);
}

int PollSocket(NativeSocket socket, SocketWait what, int timeoutMs) {
  if (what == SocketWait::Writable) {
    // A connect that fails is reported in the exception set, which some
    // versions of WSAPoll never report at all.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, nullptr, &writable, &failed, timeoutMs < 0 ? nullptr : &limit);
  }
  WSAPOLLFD entry{};
  entry.fd = socket;
  entry.events = POLLRDNORM;
  return ::WSAPoll(&entry, 1, timeoutMs);
}

int32_t QueuedSocketBytes(NativeSocket socket) {
  u_long queued = 0;
  if (::ioctlsocket(socket, FIONREAD, &queued) != 0) return -1;
  return queued > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(queued);
}

int SetSocketNonBlocking(NativeSocket socket, bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  return ::ioctlsocket(socket, FIONBIO, &mode) == 0 ? 0 : -1;
}

int32_t PendingSocketError(NativeSocket socket) {
  int pending = 0;
  int size = sizeof(pending);
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) != 0) {
    return LastSocketError();
  }
  return pending == 0 ? 0 : ErrnoFor(pending);
}

int64_t SendOnSocket(NativeSocket socket, const void* data, size_t count) {
  const int length = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
  const int sent = ::send(socket, static_cast<const char*>(data), length, 0);
  // A send that ran out of its time limit fails with EAGAIN on every system.
  if (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAETIMEDOUT) {
    ::WSASetLastError(WSAEWOULDBLOCK);
  }
  return sent;
}

int64_t ReceiveOnSocket(NativeSocket socket, void* buffer, size_t count) {
  const int length = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
  return ::recv(socket, static_cast<char*>(buffer), length, 0);
}

void ShutdownSending(NativeSocket socket) {
  ::shutdown(socket, SD_SEND);
}

int SetSocketIntOption(NativeSocket socket, int level, int name, int value) {
  return ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof(value));
}

void SetSocketSendTimeout(NativeSocket socket, int32_t timeoutMs) {
  const DWORD limit = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof(limit));
}

uint64_t WallClockMicroseconds() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr uint64_t kFrom1601To1970 = 116444736000000000u;  // in 100 ns
  return ticks < kFrom1601To1970 ? 0 : (ticks - kFrom1601To1970) / 10u;
}

bool LastArrivalMicroseconds(NativeSocket /*socket*/, uint64_t& /*arrivalUs*/) {
  return false;  // Winsock keeps no arrival stamp: the monotonic span counts
}

}  // namespace pingard
