// The probes of a path trace on Linux: the unprivileged ICMP datagram socket,
// or a raw ICMP socket where datagram sockets are refused.
// <linux/errqueue.h> needs timespec declared first.
#include <time.h>
// clang-format off
#include <linux/errqueue.h>
// clang-format on
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "net/echo_message.h"
#include "net/hop_probe.h"
#include "net/seeded_generator.h"
#include "net/socket_shim.h"
#include "net/ticks.h"
#include "net/trace_reply.h"

namespace pingard {
namespace {

// The longest one wait runs before the stop check is asked again.
constexpr int32_t kStopCheckMs = 20;
// Room for any ICMP message (and the IP header a raw socket adds).
constexpr size_t kLargestDatagram = 65536;
constexpr int32_t kPayloadSize = 32;
// The most datagrams one look at the socket reads before the time and the
// stop check are asked again: a raw socket sees every ICMP message of the
// system, and a flood of others' must not keep the trace reading past its
// bounds.
constexpr int kReadsPerLook = 256;

uint16_t DrawIdentifier() {
  std::mt19937 generator = SeededGenerator();
  // Above the probers' 0-32766 (net/ping_prober.h): a reply to a watchdog's
  // probe of the same host is never taken for the trace's.
  return static_cast<uint16_t>(std::uniform_int_distribution<int>(32767, 0xFFFE)(generator));
}

class SocketHopProbe : public HopProbe {
 public:
  SocketHopProbe(NativeSocket handle, bool datagram, uint32_t target)
      : handle_(handle), datagram_(datagram), buffer_(kLargestDatagram, '\0') {
    probe_.Target = target;
    // A datagram socket's requests carry its local port whatever is
    // written here; a raw socket sees every ICMP message of the system,
    // and a drawn identifier tells this trace's from those of others.
    probe_.Identifier = datagram ? 0 : DrawIdentifier();
    targetAddress_.sin_family = AF_INET;
    targetAddress_.sin_addr.s_addr = htonl(target);
  }
  ~SocketHopProbe() override { CloseSocket(handle_); }
  SocketHopProbe(const SocketHopProbe&) = delete;
  SocketHopProbe& operator=(const SocketHopProbe&) = delete;

  TraceCarrier Carrier() const override {
    return datagram_ ? TraceCarrier::Datagram : TraceCarrier::Raw;
  }

  HopAnswer Probe(int32_t ttl, int32_t waitMs, const std::function<bool()>& stop) override {
    HopAnswer answer;
    probe_.Sequence = static_cast<uint16_t>(ttl);
    if (const int32_t error = Send(ttl); error != 0) {
      answer.Kind = HopAnswerKind::SendFailed;
      answer.ErrorCode = error;
      return answer;
    }
    const uint32_t sentAt = CurrentTick();
    for (;;) {
      if (stop && stop()) {
        answer.Kind = HopAnswerKind::Stopped;
        return answer;
      }
      // What is already queued is read even when the time is up.
      answer = datagram_ ? ReadDatagramAnswers() : ReadRawAnswers();
      if (answer.Kind != HopAnswerKind::Nothing) return answer;
      const uint32_t spent = ElapsedTicks(sentAt, CurrentTick());
      if (spent >= static_cast<uint32_t>(std::max(waitMs, 0))) return answer;
      const int32_t left = waitMs - static_cast<int32_t>(spent);
      pollfd entry{handle_, POLLIN, 0};
      ::poll(&entry, 1, std::min(left, kStopCheckMs));
    }
  }

 private:
  int32_t Send(int32_t ttl) {
    std::string request =
        BuildEchoRequest(8, probe_.Identifier, probe_.Sequence, CurrentTick(), kPayloadSize);
    StoreLittleEndian16(request, kEchoChecksumOffset, InternetChecksum(request));
    if (SetSocketIntOption(handle_, IPPROTO_IP, IP_TTL, ttl) != 0) return errno;
    int32_t error = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // An ICMP error that came after its hop was given up leaves the
      // socket's pending error set, and the next send would fail with it
      // once: the queue is emptied first, and a failed send tried again.
      if (datagram_) ReadDatagramAnswers();
      const ssize_t sent =
          ::sendto(handle_, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&targetAddress_), sizeof(targetAddress_));
      if (sent >= 0) return 0;
      error = errno;
    }
    return error;
  }

  // Everything queued on a datagram socket now: the error queue (where
  // IP_RECVERR puts the ICMP errors of this socket's requests) and the
  // replies. Nothing of this probe's: Nothing.
  HopAnswer ReadDatagramAnswers() {
    HopAnswer answer;
    for (int reads = 0; reads < kReadsPerLook; ++reads) {
      alignas(cmsghdr) char control[512];
      iovec data{buffer_.data(), buffer_.size()};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      const ssize_t length = ::recvmsg(handle_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
      if (length < 0) break;
      const std::string_view request(buffer_.data(), static_cast<size_t>(length));
      for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
           item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_RECVERR) continue;
        const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(item));
        if (error->ee_origin != SO_EE_ORIGIN_ICMP || !QuotesTraceProbe(request, probe_)) continue;
        const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(error));
        if (offender->sin_family != AF_INET) continue;
        if (error->ee_type == 11 || error->ee_type == 3) {
          answer.Kind =
              error->ee_type == 11 ? HopAnswerKind::TimeExceeded : HopAnswerKind::Unreachable;
          answer.From = ntohl(offender->sin_addr.s_addr);
        }
      }
      if (answer.Kind != HopAnswerKind::Nothing) return answer;
    }
    for (int reads = 0; reads < kReadsPerLook; ++reads) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof(from);
      const ssize_t length = ::recvfrom(handle_, buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length < 0) return answer;
      const TraceReply reply =
          ClassifyDatagramTraceReply(std::string_view(buffer_.data(), static_cast<size_t>(length)),
                                     ntohl(from.sin_addr.s_addr), probe_);
      if (reply.Kind == TraceReplyKind::EchoReply) {
        answer.Kind = HopAnswerKind::EchoReply;
        answer.From = reply.From;
        return answer;
      }
    }
    return answer;
  }

  // Everything queued on a raw socket now; what is not this probe's is
  // passed over.
  HopAnswer ReadRawAnswers() {
    HopAnswer answer;
    for (int reads = 0; reads < kReadsPerLook; ++reads) {
      const ssize_t length = ::recv(handle_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (length < 0) return answer;
      const TraceReply reply = ClassifyRawTraceDatagram(
          std::string_view(buffer_.data(), static_cast<size_t>(length)), probe_);
      switch (reply.Kind) {
        case TraceReplyKind::NotOurs:
          continue;
        case TraceReplyKind::EchoReply:
          answer.Kind = HopAnswerKind::EchoReply;
          break;
        case TraceReplyKind::TimeExceeded:
          answer.Kind = HopAnswerKind::TimeExceeded;
          break;
        case TraceReplyKind::Unreachable:
          answer.Kind = HopAnswerKind::Unreachable;
          break;
      }
      answer.From = reply.From;
      return answer;
    }
    return answer;
  }

  NativeSocket handle_;
  bool datagram_;
  TraceProbe probe_;
  sockaddr_in targetAddress_{};
  std::string buffer_;
};

}  // namespace

std::unique_ptr<HopProbe> OpenHopProbe(uint32_t target, int32_t& errorCode) {
  // How socket creation can fail, and what each answer leads to:
  //  - SOCK_DGRAM, EACCES: the process's group is outside
  //    net.ipv4.ping_group_range (the kernel's default "1 0" admits
  //    nobody); EPROTONOSUPPORT or ESOCKTNOSUPPORT: a kernel without ping
  //    sockets. Either way the raw socket is tried.
  //  - SOCK_RAW, EPERM: the process lacks CAP_NET_RAW. Nothing is left:
  //    the trace ends at once with that error.
  // The datagram socket comes first: it needs no privilege, and the kernel
  // hands it only its own messages.
  errorCode = 0;
  NativeSocket handle = OpenSocket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  const bool datagram = handle != kInvalidSocket;
  if (datagram) {
    // Without it the kernel drops time-exceeded messages for this socket
    // (they are no hard error): it is how the hops are learnt.
    if (SetSocketIntOption(handle, IPPROTO_IP, IP_RECVERR, 1) != 0) {
      errorCode = errno;
      CloseSocket(handle);
      return nullptr;
    }
  } else {
    handle = OpenSocket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (handle == kInvalidSocket) {
      errorCode = errno;
      return nullptr;
    }
  }
  return std::make_unique<SocketHopProbe>(handle, datagram, target);
}

}  // namespace pingard
