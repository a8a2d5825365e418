// TPingProber: one ICMP echo request, then wait for its reply.
#include "net/ping_prober.h"

#include <cstring>
#include <limits>

#include "net/echo_helper.h"
#include "net/seeded_generator.h"
#include "net/socket_shim.h"
#include "net/ticks.h"

namespace pingard {
namespace {

constexpr int32_t kProbeReceiveBuffer = 61440;
constexpr int32_t kDefaultProbeTimeoutMs = 5000;
constexpr int kLargestIdentifier = 32766;

// The span from the send to the arrival of the reply, in microseconds. The
// kernel stamps each datagram as it arrives, before this thread has been woken
// and scheduled, which on a busy machine can be milliseconds later. Its stamp
// is wall-clock time, so it is used only when the wall clock and the
// monotonic clock agree on the span from the send to the read (no step in
// between) and it lies inside that span; otherwise (and where the system
// keeps no stamp) the monotonic span counts.
uint64_t ReplySpanMicroseconds(NativeSocket handle, uint64_t sentAtUs, uint64_t readAtUs,
                               uint64_t sentAtRealUs, uint64_t readAtRealUs) {
  constexpr uint64_t kClockDisagreementUs = 100;
  const uint64_t span = readAtUs - sentAtUs;
  uint64_t arrivalUs = 0;
  if (!LastArrivalMicroseconds(handle, arrivalUs)) return span;
  if (readAtRealUs < sentAtRealUs || arrivalUs < sentAtRealUs || arrivalUs > readAtRealUs) {
    return span;
  }
  const uint64_t realSpan = readAtRealUs - sentAtRealUs;
  const uint64_t disagreement = realSpan > span ? realSpan - span : span - realSpan;
  if (disagreement > kClockDisagreementUs) return span;
  return arrivalUs - sentAtRealUs;
}

}  // namespace

TPingProber::TPingProber() : identifierGenerator_(SeededGenerator()) {
  TimeoutMs = kDefaultProbeTimeoutMs;
  PayloadSize = 32;
  SequenceCounter = 0;
  EchoSocket = std::make_unique<TIcmpSocket>();
}

TPingProber::~TPingProber() = default;

void TPingProber::BuildRequest() {
  if (EchoSocket->IsDatagram()) {
    CurrentIdentifier = EchoSocket->EchoIdentifier();
  } else {
    std::uniform_int_distribution<int> identifiers(0, kLargestIdentifier);
    CurrentIdentifier = identifiers(identifierGenerator_);
  }
  const uint32_t stamp = CurrentTick();
  ++SequenceCounter;
  Packet = BuildEchoRequest(RequestType, static_cast<uint16_t>(CurrentIdentifier),
                            static_cast<uint16_t>(SequenceCounter & 0xFFFF), stamp, PayloadSize);
  const uint16_t checksum =
      EchoSocket->UsesIPv6 ? IPv6EchoChecksum(Packet) : InternetChecksum(Packet);
  StoreLittleEndian16(Packet, kEchoChecksumOffset, checksum);
}

EchoExpectation TPingProber::CurrentExpectation() const {
  EchoExpectation expectation;
  // Linux raw ICMPv6 sockets and all datagram sockets deliver the message
  // from its type byte on; only raw IPv4 sockets include the IP header.
  const bool ipHeader = !EchoSocket->UsesIPv6 && !EchoSocket->IsDatagram();
  expectation.Layout = ipHeader ? ReplyLayout::IPv4Header : ReplyLayout::IcmpFirst;
  expectation.RequestType = RequestType;
  expectation.ReplyType = ReplyType;
  expectation.Identifier = static_cast<uint16_t>(CurrentIdentifier);
  // A raw socket draws a new identifier for every request, but only from
  // 0-32766: a reply to an earlier request may carry the same one, so the
  // sequence number must match as well, on both kinds of socket.
  expectation.CheckSequence = true;
  expectation.Sequence = static_cast<uint16_t>(SequenceCounter & 0xFFFF);
  return expectation;
}

bool TPingProber::Probe(const std::string& host) {
  RoundTripMs = -1;
  if (UseEchoHelper) return ProbeThroughHelper(host);
  // Binding "0.0.0.0" before the socket exists does nothing; later it binds
  // the existing socket, and whatever that answers, Connect overwrites.
  EchoSocket->Bind(LocalInterface, "0");
  EchoSocket->Connect(host, "0");
  if (EchoSocket->ErrorCode != 0) {
    // No socket, no address, no route. Where the system refuses every
    // socket for ICMP but offers its helper, the helper takes this probe and
    // every later one; a fresh socket object no longer reports the refusal.
    if (!EchoSocket->PermissionRefused() || !OpenEchoHelper()) return false;
    UseEchoHelper = true;
    EchoSocket = std::make_unique<TIcmpSocket>();
    return ProbeThroughHelper(host);
  }
  EchoSocket->SetReceiveBufferSize(kProbeReceiveBuffer);

  if (EchoSocket->UsesIPv6) {
    RequestType = 128;
    ReplyType = 129;
  } else {
    RequestType = 8;
    ReplyType = 0;
  }
  BuildRequest();
  // Only what can answer this request takes room in the receive buffer.
  EchoSocket->ReceiveOnlyEchoIdentifier(RequestType, static_cast<uint16_t>(CurrentIdentifier));
  // One deadline for the whole probe, counted from the send: on a raw socket
  // every echo reply from the host reaches every prober of it, so datagrams
  // that are not ours must not restart the wait, or a stream of them keeps a
  // dead host's probe waiting for ever. The time-out is read once, as the
  // settings dialog may change it meanwhile.
  const int32_t timeoutMs = TimeoutMs.load();
  const uint32_t requestStamp = LoadLittleEndian32(Packet, kEchoStampOffset);
  const uint32_t sentAt = CurrentTick();
  // The round trip is measured in microseconds and rounded once: the
  // difference of two millisecond ticks reads a steady 5.3 ms as 5 or 6,
  // depending on where the tick boundaries fall.
  const uint64_t sentAtUs = CurrentMicroseconds();
  const uint64_t sentAtRealUs = WallClockMicroseconds();
  EchoSocket->SendText(Packet);  // a failed send shows as a reply that never comes

  const EchoExpectation expectation = CurrentExpectation();
  for (;;) {
    int32_t waitMs = timeoutMs;  // a negative time-out keeps its meaning for the wait
    if (timeoutMs >= 0) {
      const uint32_t spent = ElapsedTicks(sentAt, CurrentTick());
      waitMs =
          spent >= static_cast<uint32_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int32_t>(spent);
    }
    if (!ReadReply(waitMs)) return false;
    const uint64_t receivedAtUs = CurrentMicroseconds();
    const uint64_t receivedAtRealUs = WallClockMicroseconds();
    const ReplyClassification reply = ClassifyEchoDatagram(Packet, expectation);
    if (reply.Verdict == ReplyVerdict::OtherMessage) return false;
    if (reply.Verdict == ReplyVerdict::KeepWaiting) {
      // What was already queued when the time was up is looked at, then no more.
      if (waitMs == 0 && timeoutMs >= 0) return false;
      continue;
    }
    // The time stamp the reply echoes makes a late reply count as the age of
    // the request it answers. A forged stamp must not turn into a negative time.
    // A reply that echoes this request's own stamp is timed by the finer clock.
    const uint64_t elapsed =
        reply.Stamp == requestStamp
            ? RoundToMilliseconds(ReplySpanMicroseconds(
                  EchoSocket->SocketHandle, sentAtUs, receivedAtUs, sentAtRealUs, receivedAtRealUs))
            : ElapsedTicks(reply.Stamp, CurrentTick());
    RoundTripMs = elapsed > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                      ? std::numeric_limits<int32_t>::max()
                      : static_cast<int32_t>(elapsed);
    return true;
  }
}

bool TPingProber::OpenEchoHelper() {
  if (!echoHelper_) echoHelper_ = std::make_unique<EchoHelper>();
  return echoHelper_->Open();
}

bool TPingProber::ProbeThroughHelper(const std::string& host) {
  RoundTripMs = -1;
  if (!OpenEchoHelper()) return false;
  // The socket object only resolves here; it never gets a socket.
  const ResolvedEndpoint target = EchoSocket->ResolveEndpoint(host, "0");
  if (!target.HasIPv4 && !target.HasIPv6) return false;
  ResolvedEndpoint source;
  if (LocalInterface != "0.0.0.0") source = EchoSocket->ResolveEndpoint(LocalInterface, "0");
  RequestType = target.UseIPv6 ? 128 : 8;
  ReplyType = target.UseIPv6 ? 129 : 0;
  // The system writes the echo header itself (its own identifier and
  // sequence); the data is the rest of the request a socket would carry,
  // from the time stamp on.
  ++SequenceCounter;
  CurrentIdentifier = 0;
  Packet = BuildEchoRequest(RequestType, 0, static_cast<uint16_t>(SequenceCounter & 0xFFFF),
                            CurrentTick(), PayloadSize);
  RoundTripMs =
      echoHelper_->Echo(target, source, Packet.substr(kEchoStampOffset), TimeoutMs.load());
  return RoundTripMs >= 0;
}

bool TPingProber::ReadReply(int32_t waitMs) {
  Packet = EchoSocket->ReceivePacket(waitMs);
  return EchoSocket->ErrorCode == 0;
}

uint16_t TPingProber::IPv6EchoChecksum(const std::string& message) {
  const sockaddr_in6& remote = EchoSocket->RemoteEndpoint.IPv6Address;
  in6_addr source = EchoSocket->LocalEndpoint.IPv6Address.sin6_addr;
  // The source address the kernel picks for this peer: connect a UDP socket
  // (which sends nothing) and ask for its local address.
  const NativeSocket query = OpenSocket(AF_INET6, SOCK_DGRAM, 0);
  if (query != kInvalidSocket) {
    sockaddr_in6 target = remote;
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(9);
    if (ConnectSocket(query, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) {
      sockaddr_in6 chosen{};
      socklen_t length = sizeof(chosen);
      if (::getsockname(query, reinterpret_cast<sockaddr*>(&chosen), &length) == 0) {
        source = chosen.sin6_addr;
      }
    }
    CloseSocket(query);
  }
  std::string pseudo(40, '\0');
  std::memcpy(pseudo.data(), &source, 16);
  std::memcpy(pseudo.data() + 16, &remote.sin6_addr, 16);
  const uint32_t length = htonl(static_cast<uint32_t>(message.size()));
  std::memcpy(pseudo.data() + 32, &length, 4);
  pseudo[39] = kProtocolIcmpV6;  // next header: ICMPv6
  return InternetChecksum(pseudo + message);
}

}  // namespace pingard
