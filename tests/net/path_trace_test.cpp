// The path trace without a lab: which received messages answer a probe
// (byte tables), which targets it accepts, and a trace of loopback through
// whatever this system carries probes with (a socket on Linux, the ICMP
// helper on Windows and under Wine).
#include "net/path_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/echo_message.h"
#include "net/trace_reply.h"

namespace pingard {
namespace {

// Addresses are held as numbers with the first octet in the top byte: 0xC6 is 198, 0x12 is 18,
// then 3 and 2. Source, target and "other" all differ, so a mixed-up address field shows up as a
// failed case.
constexpr uint32_t kTarget = 0xC6120302;  // 198.18.3.2
constexpr uint32_t kRouter = 0xC6120101;  // 198.18.1.1
constexpr uint32_t kOther = 0xC6120909;   // 198.18.9.9
constexpr uint32_t kClient = 0xC6120001;  // 198.18.0.1
constexpr uint16_t kIdentifier = 0x4D2A;
// Above zero, so that kSequence - 1 is a plausible earlier probe (2) and does not wrap around.
constexpr uint16_t kSequence = 3;

// Writes the address in network order whatever the host's byte order: i = 0 shifts by 24 and
// stores the first octet, i = 3 shifts by 0 and stores the last. The string must already hold
// offset + 4 bytes, as nothing here grows it.
void PutAddress(std::string& bytes, size_t offset, uint32_t address) {
  for (size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<char>((address >> (24 - 8 * i)) & 0xFF);
  }
}

// An IPv4 header of headerWords 32-bit words (options zero) before payload.
std::string IPv4(uint32_t from, uint32_t to, uint8_t protocol, const std::string& payload,
                 int headerWords = 5) {
  // Fields not set below stay zero, among them the total length and the checksum. The accepted
  // cases therefore also require that the classifier does without them.
  std::string header(static_cast<size_t>(headerWords) * 4, '\0');
  // Version 4 in the high half, the length in words in the low half: 5 gives 0x45 (20 bytes), 7
  // gives 0x47 (28 bytes). headerWords must stay within 5 to 15: fewer leaves no room for the
  // addresses, more spills into the version.
  header[0] = static_cast<char>(0x40 | headerWords);
  header[8] = 1;  // TTL
  header[9] = static_cast<char>(protocol);
  PutAddress(header, 12, from);
  PutAddress(header, 16, to);
  return header + payload;
}

// Type 8 makes a request and type 0 a reply; the layout is the same, so one builder serves both.
std::string Echo(uint8_t type, uint16_t identifier, uint16_t sequence) {
  return BuildEchoRequest(type, identifier, sequence, 0x01020304, 8);
}

// An ICMP error (type, code, checksum, unused) quoting the offending IP
// header and the first 8 bytes of its payload.
std::string IcmpError(uint8_t type, const std::string& quotedDatagram, size_t quotedBytes) {
  // Code and checksum stay zero. A quotedBytes beyond the datagram is harmless, since substr stops
  // at its end.
  std::string message(8, '\0');
  message[0] = static_cast<char>(type);
  return message + quotedDatagram.substr(0, quotedBytes);
}

// What the client would have sent for Probe(): its target, identifier and sequence must agree with
// that function, or the cases that quote this request stop matching.
std::string OurRequest(int headerWords = 5) {
  return IPv4(kClient, kTarget, 1, Echo(8, kIdentifier, kSequence), headerWords);
}

struct RawCase {
  const char* Name;
  std::string Datagram;
  TraceReplyKind Kind;
  // The sender expected in the reply, 0 where the datagram is not ours.
  uint32_t From;
};

// The table behind both raw datagram tests. Most refused cases alter one detail of an accepted
// one, so a failure points at the check that is missing. Quoting 28 bytes means a 20-byte header
// plus 8 of ICMP, and 27 falls one short; with a 7-word header the same quote needs 28 + 8 = 36.
// First byte 0x4F claims a 60-byte header in a datagram of at most 31 bytes, and 0x65 claims
// version 6 with an otherwise valid length.
std::vector<RawCase> RawCases() {
  const std::string ours = OurRequest();
  return {
      {"EchoReplyFromTheTarget", IPv4(kTarget, kClient, 1, Echo(0, kIdentifier, kSequence)),
       TraceReplyKind::EchoReply, kTarget},
      {"EchoReplyFromAnotherHost", IPv4(kOther, kClient, 1, Echo(0, kIdentifier, kSequence)),
       TraceReplyKind::NotOurs, 0},
      {"EchoReplyToAnotherIdentifier",
       IPv4(kTarget, kClient, 1, Echo(0, kIdentifier + 1, kSequence)), TraceReplyKind::NotOurs, 0},
      {"EchoReplyToAnEarlierProbe", IPv4(kTarget, kClient, 1, Echo(0, kIdentifier, kSequence - 1)),
       TraceReplyKind::NotOurs, 0},
      {"OurOwnRequestLoopedBack", ours, TraceReplyKind::NotOurs, 0},
      {"TimeExceededQuotingOurs", IPv4(kRouter, kClient, 1, IcmpError(11, ours, 28)),
       TraceReplyKind::TimeExceeded, kRouter},
      {"TimeExceededQuotingMoreThanEightBytes",
       IPv4(kRouter, kClient, 1, IcmpError(11, ours, ours.size())), TraceReplyKind::TimeExceeded,
       kRouter},
      {"TimeExceededQuotingAHeaderWithOptions",
       IPv4(kRouter, kClient, 1, IcmpError(11, OurRequest(7), 36)), TraceReplyKind::TimeExceeded,
       kRouter},
      {"UnreachableQuotingOurs", IPv4(kRouter, kClient, 1, IcmpError(3, ours, 28)),
       TraceReplyKind::Unreachable, kRouter},
      {"TimeExceededForAnotherIdentifier",
       IPv4(kRouter, kClient, 1,
            IcmpError(11, IPv4(kClient, kTarget, 1, Echo(8, kIdentifier + 1, kSequence)), 28)),
       TraceReplyKind::NotOurs, 0},
      {"TimeExceededForAnEarlierProbe",
       IPv4(kRouter, kClient, 1,
            IcmpError(11, IPv4(kClient, kTarget, 1, Echo(8, kIdentifier, kSequence - 1)), 28)),
       TraceReplyKind::NotOurs, 0},
      {"TimeExceededForAnotherTarget",
       IPv4(kRouter, kClient, 1,
            IcmpError(11, IPv4(kClient, kOther, 1, Echo(8, kIdentifier, kSequence)), 28)),
       TraceReplyKind::NotOurs, 0},
      {"TimeExceededForAUdpDatagram",
       IPv4(kRouter, kClient, 1,
            IcmpError(11, IPv4(kClient, kTarget, 17, Echo(8, kIdentifier, kSequence)), 28)),
       TraceReplyKind::NotOurs, 0},
      {"TimeExceededQuotingAnEchoReply",
       IPv4(kRouter, kClient, 1,
            IcmpError(11, IPv4(kClient, kTarget, 1, Echo(0, kIdentifier, kSequence)), 28)),
       TraceReplyKind::NotOurs, 0},
      {"TimeExceededQuotingTooLittle", IPv4(kRouter, kClient, 1, IcmpError(11, ours, 27)),
       TraceReplyKind::NotOurs, 0},
      {"ParameterProblemQuotingOurs", IPv4(kRouter, kClient, 1, IcmpError(12, ours, 28)),
       TraceReplyKind::NotOurs, 0},
      {"NotIcmp", IPv4(kTarget, kClient, 17, Echo(0, kIdentifier, kSequence)),
       TraceReplyKind::NotOurs, 0},
      {"HeaderLengthBeyondTheDatagram",
       std::string(1, '\x4F') +
           IPv4(kTarget, kClient, 1, Echo(0, kIdentifier, kSequence)).substr(1, 30),
       TraceReplyKind::NotOurs, 0},
      {"NotIPv4",
       std::string(1, '\x65') +
           IPv4(kTarget, kClient, 1, Echo(0, kIdentifier, kSequence)).substr(1),
       TraceReplyKind::NotOurs, 0},
      {"Empty", std::string(), TraceReplyKind::NotOurs, 0},
  };
}

TraceProbe Probe() {
  TraceProbe probe;
  probe.Target = kTarget;
  probe.Identifier = kIdentifier;
  probe.Sequence = kSequence;
  return probe;
}

TEST(TraceReplyTest, RawDatagramsAnswerTheProbeOnlyWhenTheyAreItsOwn) {
  for (const RawCase& c : RawCases()) {
    SCOPED_TRACE(c.Name);
    const TraceReply reply = ClassifyRawTraceDatagram(c.Datagram, Probe());
    EXPECT_EQ(reply.Kind, c.Kind);
    // For an ICMP error this is the outer source, the router that sent it, and not the target
    // named in the quoted header.
    EXPECT_EQ(reply.From, c.From);
  }
}

TEST(TraceReplyTest, CutShortAnAnswerIsNeverReadBeyondItsEnd) {
  // Every prefix of a message that counts must not count (a quoted request
  // needs all of its 8 bytes), and must be looked at within its own bytes:
  // the string_view ends where the copy ends, so ASan sees any read past it.
  for (const RawCase& c : RawCases()) {
    // Refused cases have no complete answer to cut down, so they would prove nothing here.
    if (c.Kind == TraceReplyKind::NotOurs) continue;
    SCOPED_TRACE(c.Name);
    // An echo reply needs 20 + 8 = 28 bytes; an error needs 20 + 8 for itself and 20 + 8 for the
    // quote, 56. The case with options needs 64, so its prefixes below 56 are all too short as
    // well.
    const size_t needed = c.Kind == TraceReplyKind::EchoReply ? 28 : 56;
    for (size_t length = 0; length < needed; ++length) {
      const std::string prefix = c.Datagram.substr(0, length);
      EXPECT_EQ(ClassifyRawTraceDatagram(prefix, Probe()).Kind, TraceReplyKind::NotOurs)
          << length << " bytes";
    }
  }
}

TEST(TraceReplyTest, DatagramSocketMessagesAreMatchedBySequenceAndSender) {
  // The kernel writes the identifier of a datagram socket's requests and
  // delivers only replies to them: whatever identifier a reply carries is
  // this socket's, and the sequence tells the probes apart.
  struct Case {
    const char* Name;
    // Starts at the ICMP header, with no IP header before it, which is why the sender is passed
    // separately. The identifier 0x9999 differs from the probe's on purpose: it must not matter.
    // Seven bytes cut off the low byte of the sequence, which sits in bytes 6 and 7.
    std::string Message;
    uint32_t From;
    bool Ours;
  } cases[] = {
      {"ReplyFromTheTarget", Echo(0, 0x9999, kSequence), kTarget, true},
      {"ReplyFromAnotherHost", Echo(0, 0x9999, kSequence), kOther, false},
      {"ReplyToAnEarlierProbe", Echo(0, 0x9999, kSequence - 1), kTarget, false},
      {"NotAReply", Echo(8, 0x9999, kSequence), kTarget, false},
      {"TooShort", Echo(0, 0x9999, kSequence).substr(0, 7), kTarget, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TraceReply reply = ClassifyDatagramTraceReply(c.Message, c.From, Probe());
    EXPECT_EQ(reply.Kind, c.Ours ? TraceReplyKind::EchoReply : TraceReplyKind::NotOurs);
    EXPECT_EQ(reply.From, c.Ours ? kTarget : 0u);
  }
  // A quoted request is judged likewise: type 8 and the right sequence count, the identifier does
  // not, and 7 bytes are too few.
  EXPECT_TRUE(QuotesTraceProbe(Echo(8, 0x1234, kSequence), Probe()));
  EXPECT_FALSE(QuotesTraceProbe(Echo(8, 0x1234, kSequence + 1), Probe()));
  EXPECT_FALSE(QuotesTraceProbe(Echo(0, 0x1234, kSequence), Probe()));
  EXPECT_FALSE(QuotesTraceProbe(Echo(8, 0x1234, kSequence).substr(0, 7), Probe()));
}

TEST(TraceReplyTest, OnlyDottedQuadsAreTargetsAndHopsReadAsThem) {
  struct Case {
    const char* Text;
    bool Valid;
    // Compared only for valid rows.
    uint32_t Address;
  } cases[] = {
      {"198.18.3.2", true, kTarget},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"127.0.0.1", true, 0x7F000001},
      {"", false, 0},
      {"localhost", false, 0},
      {"router.lab", false, 0},
      {"::1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.", false, 0},
      {"1..3.4", false, 0},
      {"256.1.1.1", false, 0},
      {"1.2.3.1000", false, 0},
      {"01.2.3.4", false, 0},
      {" 1.2.3.4", false, 0},
      {"1.2.3.4 ", false, 0},
      {"1.2.3.4x", false, 0},
      {"0x7f.0.0.1", false, 0},
      {"-1.2.3.4", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    uint32_t address = 0x5A5A5A5A;
    EXPECT_EQ(ParseDottedQuad(c.Text, address), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(address, c.Address);
      EXPECT_EQ(DottedQuad(address), c.Text);
    } else {
      EXPECT_EQ(address, 0x5A5A5A5Au) << "left as it was";
    }
  }
}

TEST(PathTraceTest, WhatIsNoIPv4AddressIsNotTracedAtAll) {
  // No name is looked up: a name (even localhost) ends the trace unsent.
  for (const char* target : {"localhost", "::1", "", "198.18.3"}) {
    SCOPED_TRACE(target);
    const TraceResult trace = TracePath(target);
    EXPECT_EQ(trace.End, TraceEnd::NoProbe);
    // No carrier was even chosen, so this holds on systems with and without ICMP access.
    EXPECT_EQ(trace.Carrier, TraceCarrier::None);
    EXPECT_TRUE(trace.Hops.empty());
    EXPECT_FALSE(trace.ReachedTarget);
  }
}

// Why this system carries no probe here; empty when it does.
std::string NoCarrier(const TraceResult& trace) {
  // Meaningful only after tracing a valid address, since a refused target also leaves the carrier
  // at None.
  if (trace.Carrier != TraceCarrier::None) return "";
  return "no ICMP socket nor helper here (error " + std::to_string(trace.ErrorCode) +
         "): allow ping_group_range or run as root; CI runs as root";
}

TEST(PathTraceTest, LoopbackIsTheTargetAtTheFirstHop) {
  std::vector<std::string> told;
  TraceOptions options;
  options.HopDone = [&told](int32_t ttl, const std::string& hop) {
    told.push_back(std::to_string(ttl) + " " + hop);
  };
  const TraceResult trace = TracePath("127.0.0.1", options);
  const std::string missing = NoCarrier(trace);
  // Must precede the expectations below: without a carrier there are no hops to compare.
  if (!missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(trace.Hops, std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(trace.ReachedTarget);
  EXPECT_EQ(trace.End, TraceEnd::ReachedTarget);
  EXPECT_EQ(trace.ErrorCode, 0);
  // The callback ran exactly once, with TTLs counted from 1.
  EXPECT_EQ(told, std::vector<std::string>{"1 127.0.0.1"});
#ifdef _WIN32
  EXPECT_EQ(trace.Carrier, TraceCarrier::EchoHelper);
#endif
}

TEST(PathTraceTest, AStopSetBeforehandSendsNothing) {
  int asked = 0;
  TraceOptions options;
  // Counting the calls shows that the trace ended because it asked, not for some other reason.
  options.Stop = [&asked] {
    ++asked;
    return true;
  };
  options.HopDone = [](int32_t, const std::string&) { ADD_FAILURE() << "no hop was probed"; };
  const TraceResult trace = TracePath("127.0.0.1", options);
  const std::string missing = NoCarrier(trace);
  if (!missing.empty()) GTEST_SKIP() << missing;
  EXPECT_EQ(trace.End, TraceEnd::Stopped);
  EXPECT_TRUE(trace.Hops.empty());
  // At least once, leaving open how often the trace asks.
  EXPECT_GE(asked, 1);
}

}  // namespace
}  // namespace pingard
