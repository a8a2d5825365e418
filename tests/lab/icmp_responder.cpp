// Crafted ICMP echo responder for the namespace lab.
//
//   pingard_icmp_responder [-6] MODE [ARG...]
//
// Run it inside a namespace whose kernel does not answer echo requests
// itself (net.ipv4.icmp_echo_ignore_all=1, net.ipv6.icmp.echo_ignore_all=1).
// It reads echo requests on a raw socket and, for each one, sends exactly
// what MODE asks for, to the request's source:
//
//   silent               nothing
//   echo                 the reply at once
//   delay MS             the reply after MS milliseconds
//   request-first        an echo request carrying the request's identifier,
//                        sequence and stamp, then the reply
//   unreachable          a destination-unreachable message (IPv4 type 3,
//                        IPv6 type 1) with the request's identifier at offset 4
//   flood COUNT GAP_MS   COUNT echo replies with another identifier, GAP_MS
//                        apart, then the reply
//   stale                to request k+1 the reply to request k (its own
//                        identifier, sequence and stamp); nothing to request 1
//   stale-stamp          to request k+1 a reply with its identifier and
//                        sequence but the time stamp of request k; nothing to
//                        request 1
//   wrong-sequence       a reply with the request's identifier and stamp but
//                        the next sequence number
//   lossy K              the reply at once, except to every K-th request of
//                        each address (IPv4: the request's destination, IPv6:
//                        its source), which gets nothing; after SIGUSR1 every
//                        request is answered (the loss has stopped). IPv4
//                        replies come from the address the request was sent to.
//   spray TARGET COUNT GAP_MS [SOURCE]
//                        answers nothing; sends COUNT echo replies that answer
//                        no request (identifier 0xFFFF, which raw-socket
//                        probers never draw) to TARGET, GAP_MS apart, from
//                        SOURCE when given; then waits for SIGTERM
//
// When file descriptor 3 is open it writes "ready\n" there once the socket
// exists, then closes it. It ends on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// RFC 1071, computed on big-endian words: an implementation independent of
// the one under test.
uint16_t Checksum(const Bytes& message) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < message.size(); i += 2) sum += (message[i] << 8) | message[i + 1];
  if (message.size() & 1) sum += message.back() << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

struct Responder {
  bool IPv6 = false;
  int Socket = -1;

  uint8_t RequestType() const { return IPv6 ? 128 : 8; }
  uint8_t ReplyType() const { return IPv6 ? 129 : 0; }

  // Sets the checksum (raw ICMPv6 sockets have the kernel fill it) and sends.
  void Send(Bytes message, const sockaddr_storage& to, socklen_t toLength) const {
    message[2] = 0;
    message[3] = 0;
    if (!IPv6) {
      const uint16_t sum = Checksum(message);
      message[2] = static_cast<uint8_t>(sum >> 8);
      message[3] = static_cast<uint8_t>(sum & 0xFF);
    }
    if (::sendto(Socket, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 toLength) == -1) {
      std::perror("sendto");
    }
  }

  // Send from a given IPv4 source address (the request's destination), so
  // that a namespace with several addresses answers from the one asked.
  void SendFrom(Bytes message, const sockaddr_storage& to, socklen_t toLength,
                const uint8_t* source) const {
    message[2] = 0;
    message[3] = 0;
    const uint16_t sum = Checksum(message);
    message[2] = static_cast<uint8_t>(sum >> 8);
    message[3] = static_cast<uint8_t>(sum & 0xFF);
    iovec part{message.data(), message.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr header{};
    header.msg_name = const_cast<sockaddr_storage*>(&to);
    header.msg_namelen = toLength;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    cmsghdr* info = CMSG_FIRSTHDR(&header);
    info->cmsg_level = IPPROTO_IP;
    info->cmsg_type = IP_PKTINFO;
    info->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo packet{};
    std::memcpy(&packet.ipi_spec_dst, source, 4);
    std::memcpy(CMSG_DATA(info), &packet, sizeof(packet));
    if (::sendmsg(Socket, &header, 0) == -1) std::perror("sendmsg");
  }

  Bytes ReplyTo(const Bytes& request) const {
    Bytes reply = request;
    reply[0] = ReplyType();
    return reply;
  }
};

volatile std::sig_atomic_t lossStopped = 0;

void StopLoss(int) {
  lossStopped = 1;
}

void SleepMs(long ms) {
  timespec delay{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&delay, &delay) == -1 && errno == EINTR) {
  }
}

// Fills to (and from, when source is given) with an address of the family.
bool ParseAddress(bool ipv6, const char* text, sockaddr_storage& to, socklen_t& length) {
  to = sockaddr_storage{};
  if (ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
    v6->sin6_family = AF_INET6;
    length = sizeof(sockaddr_in6);
    return ::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
  v4->sin_family = AF_INET;
  length = sizeof(sockaddr_in);
  return ::inet_pton(AF_INET, text, &v4->sin_addr) == 1;
}

// args: TARGET COUNT GAP_MS [SOURCE]
int Spray(const Responder& responder, char** args, int count) {
  sockaddr_storage to{};
  socklen_t toLength = 0;
  if (!ParseAddress(responder.IPv6, args[0], to, toLength)) {
    std::fprintf(stderr, "bad target %s\n", args[0]);
    return 2;
  }
  if (count > 3) {
    sockaddr_storage source{};
    socklen_t sourceLength = 0;
    if (!ParseAddress(responder.IPv6, args[3], source, sourceLength) ||
        ::bind(responder.Socket, reinterpret_cast<const sockaddr*>(&source), sourceLength) != 0) {
      std::perror("bind");
      return 1;
    }
  }
  const long replies = std::strtol(args[1], nullptr, 10);
  const long gapMs = std::strtol(args[2], nullptr, 10);
  Bytes foreign(12 + 32, 0x55);
  foreign[0] = responder.ReplyType();
  foreign[1] = 0;
  foreign[4] = 0xFF;
  foreign[5] = 0xFF;
  for (long i = 0; i < replies; ++i) {
    foreign[6] = static_cast<uint8_t>(i & 0xFF);
    foreign[7] = static_cast<uint8_t>((i >> 8) & 0xFF);
    for (size_t b = 8; b < 12; ++b) foreign[b] = 0;
    responder.Send(foreign, to, toLength);
    SleepMs(gapMs);
  }
  for (;;) ::pause();
}

int Usage() {
  std::fprintf(stderr,
               "usage: pingard_icmp_responder [-6] silent|echo|delay MS|request-first|"
               "unreachable|flood COUNT GAP_MS|stale|stale-stamp|wrong-sequence|lossy K|"
               "spray TARGET COUNT GAP_MS [SOURCE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Responder responder;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "-6") == 0) {
    responder.IPv6 = true;
    ++arg;
  }
  if (arg >= argc) return Usage();
  const std::string mode = argv[arg++];
  const long first = arg < argc ? std::strtol(argv[arg], nullptr, 10) : 0;
  const long second = arg + 1 < argc ? std::strtol(argv[arg + 1], nullptr, 10) : 0;
  if ((mode == "delay" && arg >= argc) || (mode == "flood" && arg + 1 >= argc) ||
      (mode == "spray" && arg + 2 >= argc) || (mode == "lossy" && first < 1)) {
    return Usage();
  }
  if (mode == "lossy") {
    struct sigaction action {};
    action.sa_handler = StopLoss;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
  }

  responder.Socket = responder.IPv6 ? ::socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6)
                                    : ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (responder.Socket == -1) {
    std::perror("socket");
    return 1;
  }
  if (responder.IPv6) {
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
    ::setsockopt(responder.Socket, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter));
  }
  if (::fcntl(3, F_GETFD) != -1) {
    if (::write(3, "ready\n", 6) != 6) std::perror("ready");
    ::close(3);
  }

  if (mode == "spray") return Spray(responder, argv + arg, argc - arg);

  std::optional<Bytes> previous;
  std::map<std::string, long> requestsOf;  // lossy: requests seen per address
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t got = ::recvfrom(responder.Socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got == -1) {
      if (errno == EINTR) continue;
      std::perror("recvfrom");
      return 1;
    }
    // Raw IPv4 delivers the IP header first; raw ICMPv6 starts at the type.
    size_t header = 0;
    if (!responder.IPv6) {
      if (got < 20) continue;
      header = static_cast<size_t>(buffer[0] & 0x0F) * 4;
    }
    if (static_cast<size_t>(got) < header + 12) continue;
    const Bytes request(buffer.begin() + static_cast<long>(header), buffer.begin() + got);
    if (request[0] != responder.RequestType()) continue;

    if (mode == "silent") {
      continue;
    } else if (mode == "echo") {
      responder.Send(responder.ReplyTo(request), from, fromLength);
    } else if (mode == "delay") {
      SleepMs(first);
      responder.Send(responder.ReplyTo(request), from, fromLength);
    } else if (mode == "request-first") {
      responder.Send(request, from, fromLength);
      responder.Send(responder.ReplyTo(request), from, fromLength);
    } else if (mode == "unreachable") {
      // The offending datagram follows, as in a real error message: for IPv4
      // its IP header and first eight bytes, for IPv6 what the socket gave us.
      const size_t quoted = responder.IPv6 ? request.size() : header + 8;
      Bytes message(8 + quoted, 0);
      message[0] = static_cast<uint8_t>(responder.IPv6 ? 1 : 3);
      message[1] = 1;
      message[4] = request[4];
      message[5] = request[5];
      std::copy_n(buffer.begin(), quoted, message.begin() + 8);
      responder.Send(message, from, fromLength);
    } else if (mode == "flood") {
      Bytes other = responder.ReplyTo(request);
      other[4] = static_cast<uint8_t>(other[4] + 1);
      for (long i = 0; i < first; ++i) {
        responder.Send(other, from, fromLength);
        SleepMs(second);
      }
      responder.Send(responder.ReplyTo(request), from, fromLength);
    } else if (mode == "lossy") {
      const std::string address =
          responder.IPv6
              ? std::string(reinterpret_cast<const char*>(
                                &reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr),
                            16)
              : std::string(reinterpret_cast<const char*>(buffer.data() + 16), 4);
      const long seen = ++requestsOf[address];
      if (lossStopped || seen % first != 0) {
        if (responder.IPv6) {
          responder.Send(responder.ReplyTo(request), from, fromLength);
        } else {
          responder.SendFrom(responder.ReplyTo(request), from, fromLength, buffer.data() + 16);
        }
      }
    } else if (mode == "stale") {
      if (previous) responder.Send(responder.ReplyTo(*previous), from, fromLength);
      previous = request;
    } else if (mode == "wrong-sequence") {
      Bytes reply = responder.ReplyTo(request);
      reply[6] = static_cast<uint8_t>(reply[6] + 1);
      if (reply[6] == 0) reply[7] = static_cast<uint8_t>(reply[7] + 1);
      responder.Send(reply, from, fromLength);
    } else if (mode == "stale-stamp") {
      if (previous) {
        Bytes reply = responder.ReplyTo(request);
        std::memcpy(reply.data() + 8, previous->data() + 8, 4);
        responder.Send(reply, from, fromLength);
      }
      previous = request;
    } else {
      return Usage();
    }
  }
}
