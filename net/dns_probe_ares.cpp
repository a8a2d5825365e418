// DnsQueryProbe over c-ares: the library builds the query, draws its id,
// sends it from a socket of its own (connected to the server, so only the
// server's address and port reach it) and passes over every datagram whose
// id or question differ from the query's. One channel per probe, with all of
// its settings given here, so that neither /etc/resolv.conf nor the
// environment (LOCALDOMAIN, RES_OPTIONS) nor another probe can change what
// is asked of whom.
#include <ares.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/dns_message.h"
#include "net/dns_probe.h"
#include "net/socket_shim.h"
#include "net/ticks.h"

namespace pingard {
namespace {

constexpr int kDnsPort = 53;

// The library's process-wide set-up, once, before the first channel; it is
// never undone (a probe may run on any thread at any time).
bool LibraryReady() {
  static std::once_flag once;
  static int status = ARES_ENOTINITIALIZED;
  std::call_once(once, [] { status = ares_library_init(ARES_LIB_INIT_ALL); });
  return status == ARES_SUCCESS;
}

struct Outcome {
  bool Done = false;
  DnsProbeResult Result = DnsProbeResult::NoAnswer;
  uint64_t AnsweredAtUs = 0;
};

void OnAnswer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
  auto& outcome = *static_cast<Outcome*>(arg);
  outcome.Done = true;
  outcome.AnsweredAtUs = CurrentMicroseconds();
  if (abuf != nullptr && alen >= static_cast<int>(kDnsHeaderSize)) {
    // An answer came (the library has matched its id and question). With
    // ARES_FLAG_NOCHECKRESP every RCODE reaches here as it came; the
    // library's status folds it together with the answer count (ENODATA,
    // ENOTFOUND, ESERVFAIL...), the RCODE itself says what counts.
    const uint8_t rcode = abuf[3] & 0x0F;
    outcome.Result = rcode == kDnsRcodeNoError || rcode == kDnsRcodeNxDomain
                         ? DnsProbeResult::Answered
                         : DnsProbeResult::Failed;
    return;
  }
  switch (status) {
    case ARES_ENOMEM:
    case ARES_EBADQUERY:
    case ARES_EBADNAME:
    case ARES_EBADFAMILY:
      outcome.Result = DnsProbeResult::Error;
      break;
    default:
      // ETIMEOUT; ECONNREFUSED (the server's host says no one listens on
      // port 53, or the send failed); ECANCELLED and EDESTRUCTION at the
      // deadline: no answer came.
      outcome.Result = DnsProbeResult::NoAnswer;
      break;
  }
}

// The channel's sockets. They are the system's own; what is added is one
// check on what is read: the library takes any datagram with the query's id
// and question for the answer, the query itself echoed back (QR clear) or
// another opcode's message too. Those are passed over here as if nothing had
// come, and the query goes on waiting.
//
// The library reads each socket until it has nothing more (EAGAIN) and sets
// no mode on sockets it did not open itself: they are made non-blocking here.
ares_socket_t OpenProbeSocket(int family, int type, int protocol, void*) {
  return ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
}

int CloseProbeSocket(ares_socket_t socket, void*) {
  return ::close(socket);
}

int ConnectProbeSocket(ares_socket_t socket, const sockaddr* address, ares_socklen_t length,
                       void*) {
  return ::connect(socket, address, length);
}

ares_ssize_t ReceiveOnProbeSocket(ares_socket_t socket, void* buffer, size_t size, int flags,
                                  sockaddr* from, ares_socklen_t* fromLength, void*) {
  while (true) {
    const ssize_t got = ::recvfrom(socket, buffer, size, flags, from, fromLength);
    if (got < 3) return got;
    // The response bit set, opcode QUERY (the one every query here has).
    const auto flagsByte = static_cast<const uint8_t*>(buffer)[2];
    if ((flagsByte & 0xF8) == 0x80) return got;
    // Not an answer: read the next datagram, or report that none is there.
  }
}

ares_ssize_t SendOnProbeSocket(ares_socket_t socket, const iovec* parts, int count, void*) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = static_cast<size_t>(count);
  return ::sendmsg(socket, &message, MSG_NOSIGNAL);
}

const ares_socket_functions kProbeSockets = {OpenProbeSocket, CloseProbeSocket, ConnectProbeSocket,
                                             ReceiveOnProbeSocket, SendOnProbeSocket};

// The channel, destroyed on every way out (which ends an open query with
// EDESTRUCTION).
class Channel {
 public:
  Channel() = default;
  ~Channel() {
    if (channel_ != nullptr) ares_destroy(channel_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ares_channel* Address() { return &channel_; }
  ares_channel Get() const { return channel_; }

 private:
  ares_channel channel_ = nullptr;
};

// Every setting the channel would otherwise take from resolv.conf, the
// environment or the library's defaults.
bool InitChannel(Channel& channel, int32_t timeoutMs) {
  ares_options options{};
  char noLookups[] = "b";  // only ares_gethostbyname reads it
  char noResolvConf[] = "/dev/null";
  // No search list and no host aliases; SERVFAIL, REFUSED and the like are
  // answers that end the query, not a reason to ask again; a truncated
  // answer is an answer too (its RCODE is in the header), not a reason to
  // ask again over TCP. No EDNS, no TCP, the socket closed with the channel.
  options.flags =
      ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES | ARES_FLAG_NOCHECKRESP | ARES_FLAG_IGNTC;
  options.timeout = timeoutMs;
  options.tries = 1;
  options.ndots = 1;
  options.udp_port = kDnsPort;
  options.tcp_port = kDnsPort;
  options.servers = nullptr;
  options.nservers = 0;  // the one server is set below, for either family
  options.domains = nullptr;
  options.ndomains = 0;
  options.lookups = noLookups;
  options.sortlist = nullptr;
  options.nsort = 0;
  options.resolvconf_path = noResolvConf;
  const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_NDOTS |
                   ARES_OPT_UDP_PORT | ARES_OPT_TCP_PORT | ARES_OPT_SERVERS | ARES_OPT_DOMAINS |
                   ARES_OPT_LOOKUPS | ARES_OPT_SORTLIST | ARES_OPT_NOROTATE | ARES_OPT_RESOLVCONF;
  if (ares_init_options(channel.Address(), &options, mask) != ARES_SUCCESS) return false;
  ares_set_socket_functions(channel.Get(), &kProbeSockets, nullptr);
  return true;
}

// The server: an IPv4 or IPv6 literal, port 53. A scoped IPv6 address has
// no place in the library's server list, so it is refused rather than sent
// to the wrong link.
bool SetServer(Channel& channel, const std::string& server) {
  ares_addr_port_node node{};
  node.next = nullptr;
  node.udp_port = kDnsPort;
  node.tcp_port = kDnsPort;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, server.c_str(), &v4) == 1) {
    node.family = AF_INET;
    node.addr.addr4 = v4;
  } else if (inet_pton(AF_INET6, server.c_str(), &v6) == 1) {
    node.family = AF_INET6;
    static_assert(sizeof(node.addr.addr6) == sizeof(v6));
    std::memcpy(&node.addr.addr6, &v6, sizeof(v6));
  } else {
    return false;
  }
  return ares_set_servers_ports(channel.Get(), &node) == ARES_SUCCESS;
}

// Runs the channel until the query has ended or the deadline has passed.
void RunUntil(const Channel& channel, const Outcome& outcome, uint64_t deadlineUs) {
  while (!outcome.Done) {
    const uint64_t nowUs = CurrentMicroseconds();
    if (nowUs >= deadlineUs) return;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.Get(), sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> waits;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const bool readable = ARES_GETSOCK_READABLE(bits, i) != 0;
      const bool writable = ARES_GETSOCK_WRITABLE(bits, i) != 0;
      if (!readable && !writable) continue;
      pollfd wait{};
      wait.fd = sockets[i];
      wait.events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
      waits.push_back(wait);
    }
    // Up to the deadline (rounded up so as not to spin in its last
    // microseconds), or earlier when the library has a time-out of its own.
    const uint64_t leftUs = deadlineUs - nowUs;
    timeval most{};
    most.tv_sec = static_cast<time_t>(leftUs / 1000000u);
    most.tv_usec = static_cast<suseconds_t>(leftUs % 1000000u);
    timeval buffer{};
    const timeval* wait = ares_timeout(channel.Get(), &most, &buffer);
    const uint64_t waitUs =
        static_cast<uint64_t>(wait->tv_sec) * 1000000u + static_cast<uint64_t>(wait->tv_usec);
    const int waitMs = static_cast<int>((waitUs + 999u) / 1000u);
    const int ready = poll(waits.data(), waits.size(), waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      ares_process_fd(channel.Get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
      continue;
    }
    for (const pollfd& each : waits) {
      if (outcome.Done) break;
      // An error or hang-up is handed on as readable: the library's read
      // then sees it.
      const bool read = (each.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool write = (each.revents & POLLOUT) != 0;
      if (!read && !write) continue;
      ares_process_fd(channel.Get(), read ? each.fd : ARES_SOCKET_BAD,
                      write ? each.fd : ARES_SOCKET_BAD);
    }
  }
}

DnsProbeResult Probe(const std::string& server, const std::string& query, int32_t timeoutMs,
                     int32_t& roundTripMs) {
  std::string name;
  uint16_t type = 0;
  if (!DnsProbeQuestion(query, name, type)) return DnsProbeResult::Error;
  if (!LibraryReady()) return DnsProbeResult::Error;
  if (timeoutMs <= 0) return DnsProbeResult::NoAnswer;

  // Declared before the channel, which outlives it: destroying the channel
  // ends an open query through OnAnswer.
  Outcome outcome;
  Channel channel;
  if (!InitChannel(channel, timeoutMs) || !SetServer(channel, server)) {
    return DnsProbeResult::Error;
  }
  // The library builds the query and draws its id (ares_send would send
  // the id of a query built here as it is).
  const uint64_t sentAtUs = CurrentMicroseconds();
  ares_query(channel.Get(), name.empty() ? "." : name.c_str(), kDnsClassIn, type, OnAnswer,
             &outcome);
  RunUntil(channel, outcome, sentAtUs + static_cast<uint64_t>(timeoutMs) * 1000u);
  if (!outcome.Done) return DnsProbeResult::NoAnswer;  // the channel ends the query
  if (outcome.Result == DnsProbeResult::Answered || outcome.Result == DnsProbeResult::Failed) {
    roundTripMs = static_cast<int32_t>(RoundToMilliseconds(outcome.AnsweredAtUs - sentAtUs));
  }
  return outcome.Result;
}

}  // namespace

DnsProbeResult DnsQueryProbe(const std::string& server, const std::string& query, int32_t timeoutMs,
                             int32_t& roundTripMs) {
  roundTripMs = 0;
  try {
    return Probe(server, query, timeoutMs, roundTripMs);
  } catch (...) {
    // Only an allocation can throw here.
    return DnsProbeResult::Error;
  }
}

}  // namespace pingard
