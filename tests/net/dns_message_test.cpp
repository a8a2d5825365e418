// The DNS header and question of a probe: the query's exact bytes, and which
// datagrams answer it. The probes themselves, on the wire, are in
// dns_probe_test.cpp.
#include "net/dns_message.h"

#include <gtest/gtest.h>

#include <string>

namespace pingard {
namespace {

// Checks the DNS message functions on byte strings alone, with no socket. The first test turns
// probe names into a question with DnsProbeQuestion and feeds it to BuildDnsQuery; the second
// builds a query, derives replies from it by small edits, and hands each to MatchDnsReply. The
// edits' offsets rest on the layout the first test pins: a 12-byte header, then the question.
TEST(DnsMessage, BuildsTheQueryByteForByte) {
  struct Case {
    const char* Query;
    std::string Bytes;
  };
  // The lengths are explicit because the bytes hold zeros, where a plain literal would end: 12
  // header + 13 name + 4 type and class is 29, and the root's 12 + 1 + 4 is 17. The literals break
  // before "example" because its e would be read as another hex digit.
  const Case cases[] = {
      {"lab.example", std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                                  "\x03lab\x07"
                                  "example\x00\x00\x01\x00\x01",
                                  29)},
      {"Lab.Example.", std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                                   "\x03Lab\x07"
                                   "Example\x00\x00\x01\x00\x01",
                                   29)},
      {"", std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01", 17)},
      {".",
       std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Query);
    std::string name;
    uint16_t type = 0;
    ASSERT_TRUE(DnsProbeQuestion(c.Query, name, type));
    std::string message;
    ASSERT_TRUE(BuildDnsQuery(0xBEEF, name, type, message));
    EXPECT_EQ(message, c.Bytes);
  }
  for (const char* bad : {"a..b", ".a", "..", "a\\.b"}) {
    SCOPED_TRACE(bad);
    std::string name;
    uint16_t type = 0;
    EXPECT_FALSE(DnsProbeQuestion(bad, name, type));
  }
}

TEST(DnsMessage, MatchesOnlyTheAnswerToTheQuery) {
  std::string query;
  ASSERT_TRUE(BuildDnsQuery(0x1234, "lab.example", kDnsTypeA, query));
  // QR and RD make 0x81; RA with the code in the low four bits makes 0x8F for rcode 15.
  const auto answer = [&](uint8_t rcode) {
    std::string reply = query;
    reply[2] = '\x81';
    reply[3] = static_cast<char>(0x80 | rcode);
    return reply;
  };
  struct Case {
    const char* Name;
    std::string Reply;
    bool Answers;
    uint8_t Rcode;
  };
  std::string withRecords = answer(kDnsRcodeNoError);
  // The low byte of the answer count, matching the one A record appended next, whose name is a
  // pointer to the question's at offset 12.
  withRecords[7] = 1;
  withRecords +=
      std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x0A\x00\x00\x09", 16);
  std::string otherId = answer(0);
  otherId[1] = '\x35';
  std::string notResponse = answer(0);
  notResponse[2] = '\x01';
  std::string otherOpcode = answer(0);
  otherOpcode[2] = '\x89';
  std::string twoQuestions = answer(0);
  twoQuestions[5] = 2;
  std::string otherName = answer(0);
  // Offset 12 holds the label length 3, so 13 to 15 are "lab" and 17 starts "example": this makes
  // lbb.example.
  otherName[14] = 'b';
  std::string upperName = answer(0);
  upperName[13] = 'L';
  upperName[17] = 'E';
  std::string otherClass = answer(0);
  otherClass[otherClass.size() - 1] = 3;
  // The pointer sits at offset 12 and points to offset 12, itself, so following it would never
  // reach a name.
  std::string pointerName = answer(0).substr(0, 12) + std::string("\xC0\x0C\x00\x01\x00\x01", 6);
  const Case cases[] = {
      {"noerror", answer(kDnsRcodeNoError), true, kDnsRcodeNoError},
      {"with an answer record", withRecords, true, kDnsRcodeNoError},
      {"servfail", answer(kDnsRcodeServFail), true, kDnsRcodeServFail},
      {"rcode 15", answer(15), true, 15},
      {"upper case", upperName, true, 0},
      {"other id", otherId, false, 0},
      {"not a response", notResponse, false, 0},
      {"other opcode", otherOpcode, false, 0},
      {"two questions", twoQuestions, false, 0},
      {"other name", otherName, false, 0},
      {"other class", otherClass, false, 0},
      {"name as a pointer", pointerName, false, 0},
      {"cut by one byte", answer(0).substr(0, query.size() - 1), false, 0},
      {"header only", answer(0).substr(0, 12), false, 0},
      {"empty", std::string(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const DnsReplyMatch match = MatchDnsReply(c.Reply, query);
    EXPECT_EQ(match.Answers, c.Answers);
    if (c.Answers) {
      EXPECT_EQ(match.Rcode, c.Rcode);
    }
  }
}

}  // namespace
}  // namespace pingard
