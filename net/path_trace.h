// The path to an IPv4 address, hop by hop: one ICMP echo request per TTL
// (1, 2, ...), each answered by the router where it expired (time
// exceeded) or by the target itself (echo reply). No name is looked up:
// the target is a dotted quad and hops are reported as the addresses that
// answered.
//
// What carries the probes, in the order tried:
//  - Linux: an unprivileged ICMP datagram socket (net.ipv4.ping_group_range
//    admits the process's group). IP_RECVERR queues the time-exceeded
//    messages on the socket's error queue, the router's address in
//    SO_EE_OFFENDER.
//  - Linux, when datagram sockets are refused: a raw ICMP socket (root or
//    CAP_NET_RAW). It sees every ICMP message of the host; an error message
//    is ours when the request it quotes carries our identifier and sequence.
//  - Windows: the system's ICMP helper (IcmpSendEcho2 with the TTL in its
//    options), which reports the hop of a TTL that expired in transit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pingard {

struct TraceLimits {
  int32_t MaxHops = 8;  // TTLs 1 to MaxHops
  // The whole trace, from its start to its last wait, in ms.
  int32_t BudgetMs = 4000;
  // The longest one hop is waited for, in ms (and never longer than what is
  // left of the budget): a hop that never answers costs this much, not the
  // rest of the trace.
  int32_t HopWaitMs = 500;
};

// What carried the probes of a trace.
enum class TraceCarrier {
  None,        // nothing could be opened; ErrorCode says why
  Datagram,    // the unprivileged ICMP datagram socket
  Raw,         // the raw ICMP socket
  EchoHelper,  // the system's ICMP helper
};

enum class TraceEnd {
  ReachedTarget,  // the target answered the last probe
  Unreachable,    // the last hop reported the target unreachable: nothing passes it
  HopsExhausted,  // MaxHops probes went out without the target answering
  BudgetSpent,    // no time was left for another probe
  Stopped,        // the stop check said so
  NoProbe,        // the target is no IPv4 address, or a probe could not be sent
};

struct TraceResult {
  // The address that answered each probe (index 0: TTL 1), empty where none
  // did; one entry per probe sent. When the target answered, it is the last.
  std::vector<std::string> Hops;
  bool ReachedTarget = false;
  TraceEnd End = TraceEnd::NoProbe;
  TraceCarrier Carrier = TraceCarrier::None;
  // Why nothing could be opened or sent (an errno value of this build), else 0.
  int32_t ErrorCode = 0;
};

struct TraceOptions {
  TraceLimits Limits;
  // Asked before each probe and while waiting for an answer (every few tens
  // of ms on sockets; between hops with the Windows helper, whose one call
  // waits for its hop): true ends the trace at once, with what it had.
  // Empty: never.
  std::function<bool()> Stop;
  // Called on the tracing thread after each probe with its TTL and the
  // entry it added to Hops. Empty: nobody is told.
  std::function<void(int32_t ttl, const std::string& hop)> HopDone;
};

// Traces the path to target (an IPv4 address in dotted-decimal form; any
// other text ends at once with NoProbe). Blocks the calling thread for at
// most the budget (plus one stop check's slice); never throws for a network
// reason.
TraceResult TracePath(const std::string& target, const TraceOptions& options = {});

}  // namespace pingard
