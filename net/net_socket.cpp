// TNetSocket: one blocking platform socket with millisecond time-outs.
#include "net/net_socket.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "net/address_literals.h"
#include "net/socket_errors.h"
#include "net/socket_interface.h"

namespace pingard {
namespace {

constexpr const char* kSocketLibraryName = "ws2_32.dll";

}  // namespace

TNetSocket::TNetSocket() {
  if (!LoadSocketInterface(kSocketLibraryName)) {
    throw ESocketError(0,
                       std::string("Error loading Socket interface (") + kSocketLibraryName + ")!");
  }
  // The Windows start-up call answers 0 or an error number, never -1, so
  // ErrorCode is 0 after construction; POSIX has no such call at all.
  RecordResult(0);
}

TNetSocket::~TNetSocket() {
  // Only this class's Close runs here; a derived class that needs its own
  // (the stream's half-close) calls it from its own destructor.
  TNetSocket::Close();
  ReleaseSocketInterface();
}

int32_t TNetSocket::RecordResult(int32_t result) {
  ErrorCode = result == -1 ? LastSocketError() : 0;
  return ErrorCode;
}

ResolvedEndpoint TNetSocket::ResolveEndpoint(const std::string& host, const std::string& port) {
  ResolvedEndpoint endpoint;
  const bool addOn = AddOnResolverAvailable();
  if (addOn && FamilyChoice == FamilyAny) {
    if (IsIPv4Literal(host)) {
      FamilyChoice = FamilyIPv4;
    } else if (IsIPv6Literal(host)) {
      FamilyChoice = FamilyIPv6;
    } else {
      FamilyChoice = PreferIPv4 ? FamilyIPv4 : FamilyIPv6;
    }
  }
  if (ModernResolverAvailable() || (FamilyChoice == FamilyIPv6 && addOn)) {
    ResolveModern(host, port, endpoint);
  } else {
    ResolveLegacy(host, port, endpoint);
  }
  return endpoint;
}

void TNetSocket::ResolveModern(const std::string& host, const std::string& port,
                               ResolvedEndpoint& endpoint) {
  addrinfo hints{};
  if (SocketHandle != kInvalidSocket) {
    hints.ai_family = UsesIPv6 ? AF_INET6 : AF_INET;
  } else {
    hints.ai_family = FamilyChoice == FamilyIPv4   ? AF_INET
                      : FamilyChoice == FamilyIPv6 ? AF_INET6
                                                   : AF_UNSPEC;
  }
  hints.ai_socktype = SocketType();
  hints.ai_protocol = SocketProtocol();

  const char* node = host.c_str();
  const char* service = port.c_str();
  if (ResolvesWithoutService()) {
    hints.ai_socktype = 0;
    hints.ai_protocol = 0;
    service = nullptr;
  } else if (host == "0.0.0.0") {
    hints.ai_flags = AI_PASSIVE;  // no host: the any-address of the family
    node = nullptr;
  } else if (host == "127.0.0.1") {
    node = nullptr;  // no host, not passive: the loopback address of the family
  }

  addrinfo* results = nullptr;
  if (getaddrinfo(node, service, &hints, &results) != 0) return;
  for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && !endpoint.HasIPv4 &&
        entry->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(&endpoint.IPv4Address, entry->ai_addr, sizeof(sockaddr_in));
      endpoint.HasIPv4 = true;
    } else if (entry->ai_family == AF_INET6 && !endpoint.HasIPv6 &&
               entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      std::memcpy(&endpoint.IPv6Address, entry->ai_addr, sizeof(sockaddr_in6));
      endpoint.HasIPv6 = true;
    }
  }
  if (endpoint.HasIPv4 || endpoint.HasIPv6) {
    endpoint.UseIPv6 = PreferIPv4 ? !endpoint.HasIPv4 : endpoint.HasIPv6;
  }
  freeaddrinfo(results);
}

void TNetSocket::ResolveLegacy(const std::string& host, const std::string& port,
                               ResolvedEndpoint& endpoint) {
  // The legacy lookups hand back records shared by every caller in the
  // process, so the whole resolution runs under the interface lock.
  std::lock_guard<std::mutex> guard(SocketInterfaceLock());
  endpoint.HasIPv4 = true;
  endpoint.IPv4Address.sin_family = AF_INET;

  const servent* service = nullptr;
  if (const protoent* protocol = getprotobynumber(SocketProtocol())) {
    service = getservbyname(port.c_str(), protocol->p_name);
  }
  if (service != nullptr) {
    endpoint.IPv4Address.sin_port = static_cast<decltype(sockaddr_in::sin_port)>(service->s_port);
  } else {
    uint32_t value = 0;
    const char* end = port.data() + port.size();
    const auto parsed = std::from_chars(port.data(), end, value);
    if (parsed.ec != std::errc{} || parsed.ptr != end || value > 0xFFFF) value = 0;
    endpoint.IPv4Address.sin_port = htons(static_cast<uint16_t>(value));
  }

  if (host == "255.255.255.255") {
    endpoint.IPv4Address.sin_addr.s_addr = INADDR_NONE;
    return;
  }
  decltype(in_addr::s_addr) address = inet_addr(host.c_str());
  if (address == INADDR_NONE) {
    const hostent* entry = gethostbyname(host.c_str());
    if (entry != nullptr && entry->h_addrtype == AF_INET && entry->h_length == 4 &&
        entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr) {
      std::memcpy(&address, entry->h_addr_list[0], sizeof(address));
    }
  }
  endpoint.IPv4Address.sin_addr.s_addr = address;
}

NativeSocket TNetSocket::CreatePlatformSocket(int family) {
  return OpenSocket(family, SocketType(), SocketProtocol());
}

void TNetSocket::CreateSocketFor(const ResolvedEndpoint& endpoint) {
  ErrorCode = 0;
  if (SocketHandle != kInvalidSocket) return;
  PendingInput.clear();
  UsesIPv6 = endpoint.UseIPv6;
  const NativeSocket handle = CreatePlatformSocket(UsesIPv6 ? AF_INET6 : AF_INET);
  if (handle == kInvalidSocket) {
    ErrorCode = LastSocketError();
  } else {
    SocketHandle = handle;
  }
  for (const PendingOption& option : PendingOptions) {
    if (SocketHandle == kInvalidSocket) break;
    SetSocketIntOption(SocketHandle, SOL_SOCKET, option.Kind, option.Value);
  }
  PendingOptions.clear();
}

const sockaddr* TNetSocket::TargetAddress(const ResolvedEndpoint& endpoint,
                                          socklen_t& length) const {
  if (UsesIPv6) {
    if (endpoint.IPv6Address.sin6_family != AF_INET6) return nullptr;
    length = sizeof(endpoint.IPv6Address);
    return reinterpret_cast<const sockaddr*>(&endpoint.IPv6Address);
  }
  if (endpoint.IPv4Address.sin_family != AF_INET) return nullptr;
  length = sizeof(endpoint.IPv4Address);
  return reinterpret_cast<const sockaddr*>(&endpoint.IPv4Address);
}

void TNetSocket::Bind(const std::string& address, const std::string& port) {
  ErrorCode = 0;
  if (SocketHandle == kInvalidSocket && FamilyChoice == FamilyAny && address == "0.0.0.0" &&
      port == "0") {
    return;  // created later by Connect, in the family the target chooses
  }
  const ResolvedEndpoint endpoint = ResolveEndpoint(address, port);
  if (SocketHandle == kInvalidSocket) CreateSocketFor(endpoint);
  socklen_t length = 0;
  const sockaddr* target = TargetAddress(endpoint, length);
  if (SocketHandle == kInvalidSocket) {
    ErrorCode = EBADF;
  } else if (target == nullptr) {
    // Linux takes a cleared (AF_UNSPEC) address as "any" on bind and as
    // "dissolve the association" on connect, both of which succeed; an
    // address that did not resolve must fail instead.
    ErrorCode = EAFNOSUPPORT;
  } else {
    RecordResult(::bind(SocketHandle, target, length));
  }
  ReadSocketAddresses();
  PendingInput.clear();
}

void TNetSocket::Connect(const std::string& host, const std::string& port) {
  const ResolvedEndpoint endpoint = ResolveEndpoint(host, port);
  if (SocketHandle == kInvalidSocket) CreateSocketFor(endpoint);
  socklen_t length = 0;
  const sockaddr* target = TargetAddress(endpoint, length);
  if (SocketHandle == kInvalidSocket) {
    ErrorCode = EBADF;
  } else if (target == nullptr) {
    ErrorCode = EAFNOSUPPORT;  // see Bind: never hand connect a cleared address
  } else {
    ConnectWithin(target, length);
  }
  if (ErrorCode == 0) {
    ReadAddressesAfterConnect(endpoint);
  } else {
    ReadSocketAddresses();
  }
  PendingInput.clear();
  LastLineEndCR = false;
  LastLineEndLF = false;
}

void TNetSocket::ConnectWithin(const sockaddr* target, socklen_t length) {
  const int32_t limitMs = ConnectTimeoutMs;
  if (limitMs < 0) {
    ErrorCode = ConnectSocket(SocketHandle, target, length);
    return;
  }
  // A blocking connect waits as long as the system keeps retrying, which no
  // caller with a budget can afford: start it without blocking, wait for the
  // socket to become writable within the limit, then take the outcome from
  // SO_ERROR. The socket is blocking again afterwards, whatever happened.
  const auto stopped = [this] { return ConnectStop && ConnectStop(); };
  if (stopped()) {
    ErrorCode = ECANCELED;
    return;
  }
  if (SetSocketNonBlocking(SocketHandle, true) == -1) {
    ErrorCode = LastSocketError();
    return;
  }
  int32_t error = ConnectSocket(SocketHandle, target, length);
  if (error != 0) {
    // EINTR: the attempt goes on in the background, as with EINPROGRESS.
    if (error == EINPROGRESS || error == EINTR) {
      using Clock = std::chrono::steady_clock;
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
      int waitMs = static_cast<int>(limitMs);
      for (;;) {
        // In slices when someone may call the connect off meanwhile.
        const int sliceMs = ConnectStop ? std::min(waitMs, kConnectStopCheckMs) : waitMs;
        const int result = PollSocket(SocketHandle, SocketWait::Writable, sliceMs);
        const bool interrupted = result == -1 && LastSocketError() == EINTR;
        if (interrupted || (result == 0 && sliceMs < waitMs)) {
          if (stopped()) {
            error = ECANCELED;
            break;
          }
          // Rounded up: the wait never ends before the limit is reached.
          const auto left =
              std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
          waitMs = left > 0 ? static_cast<int>(left) : 0;
          continue;
        }
        if (result == -1) {
          error = LastSocketError();
        } else if (result == 0) {
          error = kErrorTimedOut;
        } else {
          error = PendingSocketError(SocketHandle);
        }
        break;
      }
    }
  }
  SetSocketNonBlocking(SocketHandle, false);
  ErrorCode = error;
}

void TNetSocket::ReadSocketAddresses() {
  LocalEndpoint = ResolvedEndpoint{};
  RemoteEndpoint = ResolvedEndpoint{};
  if (SocketHandle == kInvalidSocket) return;
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  auto store = [this](ResolvedEndpoint& endpoint, const sockaddr_storage& from) {
    if (UsesIPv6 && from.ss_family == AF_INET6) {
      std::memcpy(&endpoint.IPv6Address, &from, sizeof(sockaddr_in6));
      endpoint.HasIPv6 = true;
      endpoint.UseIPv6 = true;
    } else if (!UsesIPv6 && from.ss_family == AF_INET) {
      std::memcpy(&endpoint.IPv4Address, &from, sizeof(sockaddr_in));
      endpoint.HasIPv4 = true;
    }
  };
  if (::getsockname(SocketHandle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    store(LocalEndpoint, address);
  }
  address = sockaddr_storage{};
  length = sizeof(address);
  if (::getpeername(SocketHandle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    store(RemoteEndpoint, address);
  }
}

void TNetSocket::ReadAddressesAfterConnect(const ResolvedEndpoint& target) {
  ReadSocketAddresses();
  if (RemoteEndpoint.HasIPv4 || RemoteEndpoint.HasIPv6) return;
  // Raw and ICMP datagram sockets have no peer port, and Linux answers
  // getpeername on them with ENOTCONN: the peer is the address connected to.
  RemoteEndpoint = ResolvedEndpoint{};
  if (UsesIPv6) {
    RemoteEndpoint.IPv6Address = target.IPv6Address;
    RemoteEndpoint.HasIPv6 = true;
    RemoteEndpoint.UseIPv6 = true;
  } else {
    RemoteEndpoint.IPv4Address = target.IPv4Address;
    RemoteEndpoint.HasIPv4 = true;
  }
}

void TNetSocket::Close() {
  if (SocketHandle != kInvalidSocket) CloseSocket(SocketHandle);
  SocketHandle = kInvalidSocket;
  PendingOptions.clear();
  FamilyChoice = FamilyAny;
  ErrorCode = 0;
}

int32_t TNetSocket::SendBytes(const void* data, int32_t count) {
  if (count < 0) {
    ErrorCode = EINVAL;
    return -1;
  }
  const int64_t sent = SendOnSocket(SocketHandle, data, static_cast<size_t>(count));
  RecordResult(sent == -1 ? -1 : 0);
  return static_cast<int32_t>(sent);
}

int32_t TNetSocket::SendText(const std::string& text) {
  return SendBytes(text.data(), static_cast<int32_t>(text.size()));
}

int32_t TNetSocket::ReceiveBytes(void* buffer, int32_t count) {
  if (count < 0) {
    ErrorCode = EINVAL;
    return -1;
  }
  int64_t received = ReceiveOnSocket(SocketHandle, buffer, static_cast<size_t>(count));
  if (received == 0) {
    ErrorCode = kErrorPeerClosed;
  } else {
    RecordResult(received == -1 ? -1 : 0);
  }
  if (ReadFilter && received > 0) {
    std::string chunk(static_cast<const char*>(buffer), static_cast<size_t>(received));
    ReadFilter(*this, chunk);
    // A filter may shrink the chunk but never grow it past what was read.
    if (chunk.size() > static_cast<size_t>(received)) chunk.resize(static_cast<size_t>(received));
    std::memcpy(buffer, chunk.data(), chunk.size());
    received = static_cast<int64_t>(chunk.size());
  }
  return static_cast<int32_t>(received);
}

std::string TNetSocket::ReadQueued(int32_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  const int32_t received = ReceiveBytes(bytes.data(), count);
  if (received < 0) return {};
  bytes.resize(static_cast<size_t>(received));
  return bytes;
}

std::string TNetSocket::ReceivePacket(int32_t timeoutMs) {
  ErrorCode = 0;
  if (!PendingInput.empty()) return std::exchange(PendingInput, std::string());
  std::this_thread::yield();
  int32_t queued = PendingBytes();
  if (queued > 0) return ReadQueued(queued);
  if (!WaitReadable(timeoutMs)) {
    ErrorCode = kErrorTimedOut;
    return {};
  }
  queued = PendingBytes();
  if (queued == 0) {
    ErrorCode = kErrorPeerClosed;  // readable with nothing queued: the peer has closed
    return {};
  }
  return ReadQueued(queued);
}

bool TNetSocket::WaitReadable(int32_t timeoutMs) {
  if (timeoutMs < -1) {
    // The seconds/microseconds split of a negative time-out other than -1
    // gives the readiness wait an invalid time; report that, do not wait.
    ErrorCode = EINVAL;
    return false;
  }
  if (SocketHandle == kInvalidSocket) {
    ErrorCode = EBADF;
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int waitMs = timeoutMs;
  for (;;) {
    const int result = PollSocket(SocketHandle, SocketWait::Readable, waitMs);
    // A signal handled elsewhere in the process must not end the wait early.
    if (result == -1 && LastSocketError() == EINTR) {
      if (timeoutMs != -1) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        waitMs = left > 0 ? static_cast<int>(left) : 0;
      }
      continue;
    }
    RecordResult(result);
    return ErrorCode == 0 && result > 0;
  }
}

int32_t TNetSocket::PendingBytes() {
  const int32_t queued = QueuedSocketBytes(SocketHandle);
  return queued < 0 ? 0 : queued;
}

void TNetSocket::SetReceiveBufferSize(int32_t bytes) {
  if (SocketHandle != kInvalidSocket) {
    SetSocketIntOption(SocketHandle, SOL_SOCKET, SO_RCVBUF, bytes);
    return;
  }
  PendingOptions.push_back(PendingOption{SO_RCVBUF, bytes});
}

void TNetSocket::SetSendTimeout(int32_t timeoutMs) {
  if (SocketHandle == kInvalidSocket) return;
  SetSocketSendTimeout(SocketHandle, timeoutMs);
}

}  // namespace pingard
