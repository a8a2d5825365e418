// Blocking sockets with millisecond time-outs. Every operation records its
// outcome in ErrorCode (0, an errno value or one of the codes of
// net/socket_errors.h) and never throws for a network reason; the only thrown
// error is ESocketError when the socket interface cannot be loaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/receive_until.h"
#include "net/socket_shim.h"

namespace pingard {

// The numbers SocketType and SocketProtocol answer. They are those of the
// socket interface the layer was first written for; Linux uses the same
// ones, so they go to socket() and the resolver's hints unchanged everywhere.
inline constexpr int32_t kSocketStream = 1;
inline constexpr int32_t kSocketDatagram = 2;
inline constexpr int32_t kSocketRaw = 3;
inline constexpr int32_t kProtocolIcmp = 1;
inline constexpr int32_t kProtocolTcp = 6;
inline constexpr int32_t kProtocolIcmpV6 = 58;
static_assert(kSocketStream == SOCK_STREAM && kSocketDatagram == SOCK_DGRAM &&
              kSocketRaw == SOCK_RAW);
static_assert(kProtocolIcmp == IPPROTO_ICMP && kProtocolTcp == IPPROTO_TCP &&
              kProtocolIcmpV6 == IPPROTO_ICMPV6);

enum AddressFamily : int32_t { FamilyAny = 0, FamilyIPv4 = 1, FamilyIPv6 = 2 };

struct ResolvedEndpoint {
  bool UseIPv6 = false;
  bool HasIPv4 = false;
  sockaddr_in IPv4Address{};
  bool HasIPv6 = false;
  sockaddr_in6 IPv6Address{};
};

class TNetSocket {
 public:
  // May rewrite the chunk just read (the telnet client strips commands here).
  using ChunkFilter = std::function<void(TNetSocket& socket, std::string& chunk)>;

  // Throws ESocketError (net/socket_errors.h) when the socket interface
  // cannot be loaded.
  TNetSocket();
  virtual ~TNetSocket();
  TNetSocket(const TNetSocket&) = delete;
  TNetSocket& operator=(const TNetSocket&) = delete;

  void Bind(const std::string& address, const std::string& port);
  virtual void Close();
  virtual void Connect(const std::string& host, const std::string& port);
  virtual int32_t SendBytes(const void* data, int32_t count);
  virtual int32_t SendText(const std::string& text);
  virtual int32_t ReceiveBytes(void* buffer, int32_t count);
  // Collects packets until the terminator arrives (time-out, line limit and
  // line ends as the fields below say) and returns the bytes before it;
  // empty when it did not come, and also when it came first: ErrorCode tells
  // those apart. Callers that need to know use ReceiveUntilTerminator.
  virtual std::string ReceiveUntil(int32_t timeoutMs, const std::string& terminator);
  // The same call with its own limits instead of TimeoutPerPacket and
  // LineLimit, saying whether the terminator was found. Sets ErrorCode and
  // PendingInput exactly as ReceiveUntil does.
  ReceiveUntilResult ReceiveUntilTerminator(int32_t timeoutMs, const std::string& terminator,
                                            const ReceiveUntilLimits& limits);
  virtual std::string ReceivePacket(int32_t timeoutMs);
  virtual int32_t PendingBytes();
  virtual int32_t SocketType() const { return 0; }
  virtual int32_t SocketProtocol() const { return 0; }

  bool WaitReadable(int32_t timeoutMs);
  void SetReceiveBufferSize(int32_t bytes);
  // The longest one send may block, in ms (0: no limit); a send that runs out
  // of it fails with EAGAIN, or sends part of its bytes. Only for a socket
  // that exists; the answer of the system is not examined.
  void SetSendTimeout(int32_t timeoutMs);

  ResolvedEndpoint ResolveEndpoint(const std::string& host, const std::string& port);
  void CreateSocketFor(const ResolvedEndpoint& endpoint);
  void ReadSocketAddresses();
  int32_t RecordResult(int32_t result);

  struct PendingOption {
    int32_t Kind;  // SO_RCVBUF is the only one in use
    int32_t Value;
  };

  ChunkFilter ReadFilter;
  ResolvedEndpoint LocalEndpoint;
  ResolvedEndpoint RemoteEndpoint;
  std::string PendingInput;
  int32_t LineLimit = 0;    // ReceiveUntil: see ReceiveUntilLimits
  bool AnyLineEnd = false;  // ReceiveUntil: any line end matches CR LF
  bool LastLineEndCR = false;
  bool LastLineEndLF = false;
  AddressFamily FamilyChoice = FamilyAny;
  bool UsesIPv6 = false;
  bool PreferIPv4 = true;
  std::vector<PendingOption> PendingOptions;
  bool TimeoutPerPacket = true;  // ReceiveUntil: see ReceiveUntilLimits
  // The longest a Connect may take, in ms; -1: as long as the system tries
  // (about two minutes for a TCP peer whose SYNs go unanswered). A connect
  // that runs out of it fails with kErrorTimedOut.
  int32_t ConnectTimeoutMs = -1;
  // With a ConnectTimeoutMs: asked before the connect starts and at least
  // every kConnectStopCheckMs while it waits; true ends it with ECANCELED
  // (a caller whose user gave up on it). Empty: never asked.
  std::function<bool()> ConnectStop;
  inline static constexpr int kConnectStopCheckMs = 100;
  NativeSocket SocketHandle = kInvalidSocket;
  int32_t ErrorCode = 0;

 protected:
  // Creates the platform socket for the family (AF_INET / AF_INET6) with
  // SocketType and SocketProtocol; kInvalidSocket on failure, with
  // LastSocketError() telling why.
  virtual NativeSocket CreatePlatformSocket(int family);
  // True when resolution looks the host up alone (no service, no type or
  // protocol hints): raw sockets, and ICMP datagram sockets, which have no port.
  virtual bool ResolvesWithoutService() const { return SocketType() == kSocketRaw; }

 private:
  // The socket address of the endpoint for the socket's family, or nullptr
  // when the endpoint has none (a cleared address).
  const sockaddr* TargetAddress(const ResolvedEndpoint& endpoint, socklen_t& length) const;
  void ReadAddressesAfterConnect(const ResolvedEndpoint& target);
  // connect() within ConnectTimeoutMs; records the outcome in ErrorCode.
  void ConnectWithin(const sockaddr* target, socklen_t length);
  void ResolveModern(const std::string& host, const std::string& port, ResolvedEndpoint& endpoint);
  void ResolveLegacy(const std::string& host, const std::string& port, ResolvedEndpoint& endpoint);
  std::string ReadQueued(int32_t count);
};

// Base of the two protocol clients.
class TNetClient {
 public:
  TNetClient() = default;
  virtual ~TNetClient() = default;
  TNetClient(const TNetClient&) = delete;
  TNetClient& operator=(const TNetClient&) = delete;

  std::string RemoteHost = "127.0.0.1";
  std::string RemotePort = "0";
  std::string LocalInterface = "0.0.0.0";
  // Written by the main thread while a worker may be waiting with it.
  std::atomic<int32_t> TimeoutMs{5000};
};

}  // namespace pingard
