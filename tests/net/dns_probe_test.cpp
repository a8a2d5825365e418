// The DNS probe against a small in-test server on port 53 of a loopback
// address, which answers each query with exactly the datagrams a case needs:
// answers of every kind, answers to another query (id, question, port),
// cut and garbled datagrams. Port 53 needs root (or the private namespace
// the suite runs in); elsewhere these tests skip. The real server (dnsmasq)
// is in dns_probe_lab_test.cpp.
#include "net/dns_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/dns_probe_sockets.h"
#include "net/socket_shim.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using ProbeFunction = DnsProbeResult (*)(const std::string&, const std::string&, int32_t, int32_t&);

struct ProbeUnderTest {
  const char* Name;
  ProbeFunction Run;
};

const char* ResultName(DnsProbeResult result) {
  switch (result) {
    case DnsProbeResult::Answered:
      return "Answered";
    case DnsProbeResult::Failed:
      return "Failed";
    case DnsProbeResult::NoAnswer:
      return "NoAnswer";
    case DnsProbeResult::Error:
      return "Error";
  }
  return "?";
}

// What the server sends back for a query, made from the query's bytes.
enum class Shape {
  Answer,       // the query's header and question, QR and RA set, the given RCODE
  OtherId,      // the same with the id one higher: the answer to another query
  OtherName,    // the first label's first letter changed
  OtherType,    // type AAAA instead of A
  UpperCase,    // the name in upper case: the same name to DNS
  NotResponse,  // the QR bit clear: the query itself, echoed
  Truncated,    // the TC bit set: the answer did not fit
  HeaderOnly,   // the first 12 bytes only
  CutQuestion,  // the question's last two bytes missing
  Garbage,      // the right id, then 0xFF to the query's length
  Tiny,         // three bytes
  Empty,        // a datagram of no bytes
};

struct Reply {
  Shape Kind;
  uint8_t Rcode;
  bool FromOtherPort = false;  // sent from another socket of the server's address
  int DelayMs = 0;             // waited before it is sent
};

constexpr uint8_t kNoError = 0;
constexpr uint8_t kServFail = 2;
constexpr uint8_t kNxDomain = 3;
constexpr uint8_t kNotImp = 4;
constexpr uint8_t kRefused = 5;

std::string MakeReply(const std::string& query, const Reply& reply) {
  std::string out = query;
  out[2] = static_cast<char>(0x80 | (static_cast<uint8_t>(query[2]) & 0x7D));
  out[3] = static_cast<char>(0x80 | reply.Rcode);
  switch (reply.Kind) {
    case Shape::Answer:
      break;
    case Shape::OtherId:
      out[1] = static_cast<char>(static_cast<uint8_t>(out[1]) + 1);
      if (out[1] == 0) out[0] = static_cast<char>(static_cast<uint8_t>(out[0]) + 1);
      break;
    case Shape::OtherName:
      out[13] = out[13] == 'x' ? 'y' : 'x';
      break;
    case Shape::OtherType:
      out[out.size() - 3] = 28;
      break;
    case Shape::UpperCase:
      for (size_t i = 12; i + 4 < out.size(); ++i) {
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
      }
      break;
    case Shape::NotResponse:
      out[2] = static_cast<char>(static_cast<uint8_t>(out[2]) & 0x7F);
      break;
    case Shape::Truncated:
      out[2] = static_cast<char>(static_cast<uint8_t>(out[2]) | 0x02);
      break;
    case Shape::HeaderOnly:
      out.resize(12);
      break;
    case Shape::CutQuestion:
      out.resize(out.size() - 2);
      break;
    case Shape::Garbage:
      for (size_t i = 2; i < out.size(); ++i) out[i] = '\xFF';
      break;
    case Shape::Tiny:
      out = std::string("\x12\x34\x81", 3);
      break;
    case Shape::Empty:
      out.clear();
      break;
  }
  return out;
}

// One query as the server received it, and from which port.
struct ReceivedQuery {
  std::string Bytes;
  uint16_t SourcePort = 0;
};

uint16_t PortOf(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// A UDP server on port 53 of a loopback address. Serve() answers the next
// query on a thread of its own with the given replies, and keeps reading
// (a repeated query would be counted) until Finish().
class CraftedDnsServer {
 public:
  ~CraftedDnsServer() { Close(); }

  void Close() {
    Finish();
    for (NativeSocket* socket : {&socket_, &other_}) {
      if (*socket != kInvalidSocket) CloseSocket(*socket);
      *socket = kInvalidSocket;
    }
  }

  // Binds port 53 of a loopback address: the first free one of
  // 127.83.53.0/24 (several test processes may run at once), or ::1. Wine
  // binds every IPv4 loopback address but 127.0.0.1 as the wildcard, whose
  // answers then leave from 127.0.0.1 and miss the probe's connected
  // socket: under Wine it is 127.0.0.1, waited for while another process
  // has it. False with the reason when it cannot.
  bool Open(int family, std::string& why) {
    if (!StartSocketSystem()) {
      why = "no socket system";
      return false;
    }
#ifndef _WIN32
    std::mt19937 random(std::random_device{}());
    const int first = static_cast<int>(random() % 250);
    int next = 0;
#endif
    int32_t error = 0;
    const auto bound = [&] {
      if (family == AF_INET6) {
        address_ = "::1";
      } else {
#ifdef _WIN32
        address_ = "127.0.0.1";
#else
        address_ = "127.83.53." + std::to_string((first + next++) % 250 + 2);
#endif
      }
      error = Bind(family);
      return error != EADDRINUSE;
    };
#ifdef _WIN32
    const bool ended = family == AF_INET6 ? bound() : test::WaitUntil(bound, test::kPatientWaitMs);
#else
    // ::1 is the one IPv6 loopback address: a test that holds its port 53
    // (another case of this table in a process of its own) is waited for.
    bool ended = false;
    if (family == AF_INET6) {
      ended = test::WaitUntil(bound, test::kPatientWaitMs);
    } else {
      for (int i = 0; i < 250 && !ended; ++i) ended = bound();
    }
#endif
    if (ended && error == 0) return true;
    why = error == EADDRINUSE
              ? "port 53 of every address tried is taken"
              : "cannot bind port 53 of " + address_ + " (errno " + std::to_string(error) +
                    "): needs root, or the private namespace the suite runs in";
    return false;
  }

  const std::string& Address() const {
    return address_;
  }

  void Serve(std::vector<Reply> replies) {
    Finish();
    stop_ = false;
    received_.clear();
    thread_ = std::thread([this, replies = std::move(replies)] { Run(replies); });
  }

  // Ends the thread; the queries it received.
  std::vector<ReceivedQuery> Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  static int32_t Failure() {
    const int32_t error = LastSocketError();
    return error != 0 ? error : -1;
  }

  // Binds both sockets to address_ (port 53, and one of the system's
  // choice); 0 or the error number.
  int32_t Bind(int family) {
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      v6->sin6_port = htons(53);
      length = sizeof(sockaddr_in6);
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      inet_pton(AF_INET, address_.c_str(), &v4->sin_addr);
      v4->sin_port = htons(53);
      length = sizeof(sockaddr_in);
    }
    socket_ = OpenSocket(family, SOCK_DGRAM, IPPROTO_UDP);
    other_ = OpenSocket(family, SOCK_DGRAM, IPPROTO_UDP);
    int32_t error = 0;
    if (socket_ == kInvalidSocket || other_ == kInvalidSocket) {
      error = Failure();
    } else if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      error = Failure();
    } else {
      if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = 0;
      } else {
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = 0;
      }
      if (::bind(other_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        error = Failure();
      }
    }
    if (error != 0) {
      for (NativeSocket* socket : {&socket_, &other_}) {
        if (*socket != kInvalidSocket) CloseSocket(*socket);
        *socket = kInvalidSocket;
      }
    }
    return error;
  }

  // The next datagram within timeoutMs; false when none came.
  bool Receive(int timeoutMs, ReceivedQuery& query, sockaddr_storage& from, socklen_t& length) {
    if (PollSocket(socket_, SocketWait::Readable, timeoutMs) != 1) return false;
    char buffer[4096];
    length = sizeof(from);
    const auto got =
        ::recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return false;  // Winsock: the port unreachable of an earlier send
    query.Bytes.assign(buffer, static_cast<size_t>(got));
    query.SourcePort = PortOf(from);
    return true;
  }

  void Run(const std::vector<Reply>& replies) {
    sockaddr_storage from{};
    socklen_t length = 0;
    ReceivedQuery query;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kPatientWaitMs);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      if (Receive(20, query, from, length)) break;
    }
    if (query.Bytes.empty()) return;
    received_.push_back(query);
    if (query.Bytes.size() >= 17) {
      for (const Reply& reply : replies) {
        if (reply.DelayMs > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
        const std::string bytes = MakeReply(query.Bytes, reply);
        ::sendto(reply.FromOtherPort ? other_ : socket_, bytes.data(),
                 static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&from),
                 length);
      }
    }
    // Whatever else comes in while the probe runs: a query asked again.
    while (!stop_) {
      ReceivedQuery more;
      sockaddr_storage ignored{};
      if (Receive(20, more, ignored, length)) received_.push_back(more);
    }
  }

  std::string address_;
  NativeSocket socket_ = kInvalidSocket;
  NativeSocket other_ = kInvalidSocket;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<ReceivedQuery> received_;
};

// The question a probe must send: the name in wire form, type, class IN.
const std::string kLabQuestion(
    "\x03lab\x07"
    "example\x00\x00\x01\x00\x01",
    17);
const std::string kRootQuestion("\x00\x00\x02\x00\x01", 5);

// Checks the header of a query and returns its question.
std::string QuestionOf(const std::string& query) {
  EXPECT_GE(query.size(), 17u);
  if (query.size() < 12) return {};
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(query[i]); };
  EXPECT_EQ(byte(2), 0x01) << "a standard query with recursion desired";
  EXPECT_EQ(byte(3) & 0x0F, 0) << "no RCODE in a query";
  EXPECT_EQ(byte(4) << 8 | byte(5), 1) << "one question";
  EXPECT_EQ(byte(6) << 8 | byte(7), 0) << "no answers";
  EXPECT_EQ(byte(8) << 8 | byte(9), 0) << "no authority";
  EXPECT_EQ(byte(10) << 8 | byte(11), 0) << "no additional records";
  return query.substr(12);
}

class DnsCraftedServerTest : public ::testing::TestWithParam<ProbeUnderTest> {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.Open(AF_INET, why)) GTEST_SKIP() << why;
  }
  CraftedDnsServer server_;
};

struct CraftedCase {
  const char* Name;
  const char* Query;
  std::vector<Reply> Replies;
  DnsProbeResult Expected;
};

// The probe's time-out where the case expects no answer; where it expects
// one, the probe must wait for it however slow the machine is.
constexpr int32_t kSilenceTimeoutMs = 400;

TEST_P(DnsCraftedServerTest, CountsOnlyTheAnswerToItsOwnQuery) {
  // What the wrong datagrams carry, had they counted: SERVFAIL, so that a
  // probe that took one gives Failed instead of NoAnswer or Answered.
  const CraftedCase cases[] = {
      {"noerror", "lab.example", {{Shape::Answer, kNoError}}, DnsProbeResult::Answered},
      {"nxdomain", "lab.example", {{Shape::Answer, kNxDomain}}, DnsProbeResult::Answered},
      {"servfail", "lab.example", {{Shape::Answer, kServFail}}, DnsProbeResult::Failed},
      {"refused", "lab.example", {{Shape::Answer, kRefused}}, DnsProbeResult::Failed},
      {"notimp", "lab.example", {{Shape::Answer, kNotImp}}, DnsProbeResult::Failed},
      {"root default", "", {{Shape::Answer, kNoError}}, DnsProbeResult::Answered},
      {"root dot", ".", {{Shape::Answer, kNxDomain}}, DnsProbeResult::Answered},
      {"trailing dot", "lab.example.", {{Shape::Answer, kNoError}}, DnsProbeResult::Answered},
      {"name in upper case",
       "lab.example",
       {{Shape::UpperCase, kNoError}},
       DnsProbeResult::Answered},
      {"truncated answer", "lab.example", {{Shape::Truncated, kNoError}}, DnsProbeResult::Answered},
      {"truncated servfail",
       "lab.example",
       {{Shape::Truncated, kServFail}},
       DnsProbeResult::Failed},
      {"late answer",
       "lab.example",
       {{Shape::Answer, kNoError, false, 60}},
       DnsProbeResult::Answered},
      {"other id, then the answer",
       "lab.example",
       {{Shape::OtherId, kServFail}, {Shape::Answer, kNoError}},
       DnsProbeResult::Answered},
      {"other id alone", "lab.example", {{Shape::OtherId, kNoError}}, DnsProbeResult::NoAnswer},
      {"other name, then the answer",
       "lab.example",
       {{Shape::OtherName, kServFail}, {Shape::Answer, kNoError}},
       DnsProbeResult::Answered},
      {"other name alone",
       "lab.example",
       {{Shape::OtherName, kServFail}},
       DnsProbeResult::NoAnswer},
      {"other type, then the answer",
       "lab.example",
       {{Shape::OtherType, kServFail}, {Shape::Answer, kNxDomain}},
       DnsProbeResult::Answered},
      {"other type alone",
       "lab.example",
       {{Shape::OtherType, kServFail}},
       DnsProbeResult::NoAnswer},
      {"other port, then the answer",
       "lab.example",
       {{Shape::Answer, kServFail, true}, {Shape::Answer, kNoError}},
       DnsProbeResult::Answered},
      {"other port alone",
       "lab.example",
       {{Shape::Answer, kServFail, true}},
       DnsProbeResult::NoAnswer},
      {"header only, then the answer",
       "lab.example",
       {{Shape::HeaderOnly, kServFail}, {Shape::Answer, kNoError}},
       DnsProbeResult::Answered},
      {"header only alone",
       "lab.example",
       {{Shape::HeaderOnly, kServFail}},
       DnsProbeResult::NoAnswer},
      {"cut question, then the answer",
       "lab.example",
       {{Shape::CutQuestion, kServFail}, {Shape::Answer, kNoError}},
       DnsProbeResult::Answered},
      {"garbage, then the answer",
       "lab.example",
       {{Shape::Garbage, kServFail},
        {Shape::Tiny, kServFail},
        {Shape::Empty, kServFail},
        {Shape::Answer, kNoError}},
       DnsProbeResult::Answered},
      {"garbage alone",
       "lab.example",
       {{Shape::Garbage, kServFail}, {Shape::Tiny, kServFail}, {Shape::Empty, kServFail}},
       DnsProbeResult::NoAnswer},
      {"root: cut question alone", "", {{Shape::CutQuestion, kServFail}}, DnsProbeResult::NoAnswer},
      {"the query echoed, then the answer",
       "lab.example",
       {{Shape::NotResponse, kServFail}, {Shape::Answer, kNoError}},
       DnsProbeResult::Answered},
      {"silence", "lab.example", {}, DnsProbeResult::NoAnswer},
  };
  for (const CraftedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    server_.Serve(c.Replies);
    int32_t roundTripMs = -1;
    const int32_t timeoutMs =
        c.Expected == DnsProbeResult::NoAnswer ? kSilenceTimeoutMs : test::kPatientWaitMs;
    const DnsProbeResult result =
        GetParam().Run(server_.Address(), c.Query, timeoutMs, roundTripMs);
    const std::vector<ReceivedQuery> queries = server_.Finish();
    EXPECT_STREQ(ResultName(result), ResultName(c.Expected));
    ASSERT_EQ(queries.size(), 1u) << "one query, not asked again";
    const bool root = c.Query[0] == '\0' || std::string(c.Query) == ".";
    EXPECT_EQ(QuestionOf(queries[0].Bytes), root ? kRootQuestion : kLabQuestion);
    if (c.Expected == DnsProbeResult::NoAnswer) {
      EXPECT_EQ(roundTripMs, 0);
    } else {
      EXPECT_GE(roundTripMs, c.Replies.back().DelayMs > 0 ? c.Replies.back().DelayMs - 1 : 0);
    }
  }
}

TEST_P(DnsCraftedServerTest, DrawsTheIdAndSourcePortAnewForEachQuery) {
  constexpr int kProbes = 8;
  std::set<uint16_t> ids;
  std::set<uint16_t> ports;
  std::vector<uint16_t> idOrder;
  for (int i = 0; i < kProbes; ++i) {
    server_.Serve({{Shape::Answer, kNoError}});
    int32_t roundTripMs = 0;
    EXPECT_EQ(GetParam().Run(server_.Address(), "lab.example", test::kPatientWaitMs, roundTripMs),
              DnsProbeResult::Answered);
    const std::vector<ReceivedQuery> queries = server_.Finish();
    ASSERT_EQ(queries.size(), 1u);
    const auto id = static_cast<uint16_t>(static_cast<uint8_t>(queries[0].Bytes[0]) << 8 |
                                          static_cast<uint8_t>(queries[0].Bytes[1]));
    ids.insert(id);
    idOrder.push_back(id);
    ports.insert(queries[0].SourcePort);
  }
  // Random 16-bit values repeat among eight draws once in about 500 runs;
  // two repeats (or a counter) are what this rules out.
  EXPECT_GE(ids.size(), static_cast<size_t>(kProbes - 1)) << ::testing::PrintToString(idOrder);
  EXPECT_GE(ports.size(), static_cast<size_t>(kProbes - 1));
  bool counting = true;
  for (size_t i = 1; i < idOrder.size(); ++i) {
    counting = counting && idOrder[i] == static_cast<uint16_t>(idOrder[i - 1] + 1);
  }
  EXPECT_FALSE(counting) << "the ids count up";
}

TEST_P(DnsCraftedServerTest, AsksAnIPv6Server) {
  CraftedDnsServer v6;
  std::string why;
  if (!v6.Open(AF_INET6, why)) GTEST_SKIP() << why;
  v6.Serve({{Shape::Answer, kNxDomain}});
  int32_t roundTripMs = 0;
  EXPECT_EQ(GetParam().Run("::1", "lab.example", test::kPatientWaitMs, roundTripMs),
            DnsProbeResult::Answered);
  const std::vector<ReceivedQuery> queries = v6.Finish();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(QuestionOf(queries[0].Bytes), kLabQuestion);
}

// Without a server: no root needed.
class DnsProbeTest : public ::testing::TestWithParam<ProbeUnderTest> {};

TEST_P(DnsProbeTest, NobodyListeningIsNoAnswer) {
  // A loopback address no server here binds (the crafted ones keep to
  // 127.83.53.0/24 and, under Wine, 127.0.0.1): the host's "port
  // unreachable" is no answer either.
  int32_t roundTripMs = -1;
  EXPECT_EQ(GetParam().Run("127.83.54.1", "lab.example", kSilenceTimeoutMs, roundTripMs),
            DnsProbeResult::NoAnswer);
  EXPECT_EQ(roundTripMs, 0);
}

TEST_P(DnsCraftedServerTest, RefusesWhatItCannotSend) {
  const std::string longLabel(64, 'a');
  std::string longName;
  for (int i = 0; i < 5; ++i) longName += std::string(60, 'b') + ".";
  longName += "c";
  struct Bad {
    const char* Name;
    std::string Server;
    std::string Query;
  };
  const Bad cases[] = {
      {"empty server", "", "lab.example"},
      {"a name as the server", "localhost", "lab.example"},
      {"a field over 255", "127.83.53.300", "lab.example"},
      {"a port in the server", server_.Address() + ":53", "lab.example"},
      {"a zone that names nothing", "::1%nosuchlink", "lab.example"},
      {"empty label", server_.Address(), "lab..example"},
      {"leading dot", server_.Address(), ".lab.example"},
      {"two dots", server_.Address(), ".."},
      {"label over 63 bytes", server_.Address(), longLabel + ".example"},
      {"name over 255 bytes", server_.Address(), longName},
      {"a backslash", server_.Address(), "lab\\.example"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.Name);
    server_.Serve({{Shape::Answer, kNoError}});
    int32_t roundTripMs = -1;
    EXPECT_EQ(GetParam().Run(c.Server, c.Query, kSilenceTimeoutMs, roundTripMs),
              DnsProbeResult::Error);
    EXPECT_EQ(roundTripMs, 0);
    EXPECT_TRUE(server_.Finish().empty()) << "nothing sent";
  }
  // The longest name that fits (253 characters, 255 bytes on the wire) is sent.
  std::string longest;
  for (int i = 0; i < 3; ++i) longest += std::string(63, 'd') + ".";
  longest += std::string(61, 'e');
  ASSERT_EQ(longest.size(), 253u);
  server_.Serve({{Shape::Answer, kNxDomain}});
  int32_t roundTripMs = -1;
  EXPECT_EQ(GetParam().Run(server_.Address(), longest, test::kPatientWaitMs, roundTripMs),
            DnsProbeResult::Answered);
  const std::vector<ReceivedQuery> queries = server_.Finish();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(QuestionOf(queries[0].Bytes).size(), 255u + 4u);
}

const ProbeUnderTest kProbes[] = {
    {"DnsQueryProbe", DnsQueryProbe},
#ifndef _WIN32
    // Linux's probe is c-ares; the Windows one, over the socket layer, is
    // tested here too.
    {"OverSockets", DnsQueryProbeOverSockets},
#endif
};

std::string ProbeName(const ::testing::TestParamInfo<ProbeUnderTest>& param) {
  return param.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Probes, DnsCraftedServerTest, ::testing::ValuesIn(kProbes), ProbeName);
INSTANTIATE_TEST_SUITE_P(Probes, DnsProbeTest, ::testing::ValuesIn(kProbes), ProbeName);

}  // namespace
}  // namespace pingard
