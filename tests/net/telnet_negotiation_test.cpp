// The telnet option negotiation from byte tables, whole and split at every
// position; SendData's escaping on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket_errors.h"
#include "net/telnet_client.h"
#include "tests/net/telnet_wire_fixture.h"
#include "tests/net/test_peer.h"

namespace pingard {
namespace {

std::string B(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249,
              AYT = 246, NOP = 241, SE = 240;

struct NegotiationCase {
  const char* Name;
  std::string Input;
  std::string Data;
  std::vector<std::string> Replies;
};

std::string CaseName(const testing::TestParamInfo<NegotiationCase>& p) {
  return p.param.Name;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char part[4];
  for (char c : bytes) {
    std::snprintf(part, sizeof(part), "%02X ", static_cast<uint8_t>(c));
    text += part;
  }
  return text;
}

// Runs chunks through the parser one after the other, as the read hook would.
TelnetChunkOutcome RunChunks(const std::vector<std::string>& chunks) {
  TelnetChunkOutcome total;
  TelnetParser parser;
  for (const std::string& chunk : chunks) {
    TelnetChunkOutcome one = NegotiateTelnetBytes(parser, chunk, "PINGARD");
    parser = one.Parser;
    total.Data += one.Data;
    total.Replies.insert(total.Replies.end(), one.Replies.begin(), one.Replies.end());
  }
  total.Parser = parser;
  return total;
}

class TelnetNegotiationTest : public testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiationTest, InOneChunk) {
  const NegotiationCase& c = GetParam();
  const TelnetChunkOutcome outcome = RunChunks({c.Input});
  EXPECT_EQ(Hex(outcome.Data), Hex(c.Data));
  ASSERT_EQ(outcome.Replies.size(), c.Replies.size());
  for (size_t i = 0; i < c.Replies.size(); ++i) {
    EXPECT_EQ(Hex(outcome.Replies[i]), Hex(c.Replies[i])) << "reply " << i;
  }
}

// A command split across two chunks (or two waits) is handled as if it had
// come in one.
TEST_P(TelnetNegotiationTest, SplitAtEveryPosition) {
  const NegotiationCase& c = GetParam();
  for (size_t cut = 0; cut <= c.Input.size(); ++cut) {
    const TelnetChunkOutcome outcome = RunChunks({c.Input.substr(0, cut), c.Input.substr(cut)});
    EXPECT_EQ(Hex(outcome.Data), Hex(c.Data)) << "cut at " << cut;
    EXPECT_EQ(outcome.Replies, c.Replies) << "cut at " << cut;
  }
}

TEST_P(TelnetNegotiationTest, ByteByByte) {
  const NegotiationCase& c = GetParam();
  std::vector<std::string> chunks;
  for (char byte : c.Input) chunks.emplace_back(1, byte);
  const TelnetChunkOutcome outcome = RunChunks(chunks);
  EXPECT_EQ(Hex(outcome.Data), Hex(c.Data));
  EXPECT_EQ(outcome.Replies, c.Replies);
}

const std::string kTerminalTypeAnswer = B({IAC, SB, 24, 0}) + "PINGARD" + B({IAC, SE});

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetNegotiationTest,
    testing::Values(
        NegotiationCase{"PlainText", "login: ", "login: ", {}},
        NegotiationCase{"DoubledIacIsOneDataByte", B({'a', IAC, IAC, 'b'}), B({'a', 255, 'b'}), {}},
        NegotiationCase{"WillSuppressGoAheadIsAccepted", B({IAC, WILL, 3}), "", {B({IAC, DO, 3})}},
        NegotiationCase{"WillEchoIsRefused", B({IAC, WILL, 1}), "", {B({IAC, DONT, 1})}},
        NegotiationCase{"DoTerminalTypeIsAccepted", B({IAC, DO, 24}), "", {B({IAC, WILL, 24})}},
        NegotiationCase{"DoEchoIsRefused", B({IAC, DO, 1}), "", {B({IAC, WONT, 1})}},
        NegotiationCase{"WontIsAcknowledged", B({IAC, WONT, 5}), "", {B({IAC, DONT, 5})}},
        NegotiationCase{"DontIsAcknowledged", B({IAC, DONT, 24}), "", {B({IAC, WONT, 24})}},
        NegotiationCase{
            "ExampleBatchBeforeText",
            B({IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31}) + "Hello",
            "Hello",
            {B({IAC, WILL, 24}), B({IAC, DONT, 1}), B({IAC, DO, 3}), B({IAC, WONT, 31})}},
        NegotiationCase{
            "BusyBoxGreeting",
            B({IAC, DO, 1, IAC, DO, 31, IAC, WILL, 1, IAC, WILL, 3}) + "Password: ",
            "Password: ",
            {B({IAC, WONT, 1}), B({IAC, WONT, 31}), B({IAC, DONT, 1}), B({IAC, DO, 3})}},
        NegotiationCase{
            "TerminalTypeRequest", B({IAC, SB, 24, 1, IAC, SE}), "", {kTerminalTypeAnswer}},
        NegotiationCase{
            "EmptySubNegotiation", B({IAC, SB, 24, IAC, SE}), "", {B({IAC, SB, 24, IAC, SE})}},
        NegotiationCase{"WindowSizeSubNegotiation",
                        B({IAC, SB, 31, 0, 80, 0, 24, IAC, SE}),
                        "",
                        {B({IAC, SB, 31, IAC, SE})}},
        NegotiationCase{"TerminalTypeIsFromTheServer",
                        B({IAC, SB, 24, 0, 'X', IAC, SE}),
                        "",
                        {B({IAC, SB, 24, IAC, SE})}},
        NegotiationCase{"EscapedIacInsideSubNegotiation",
                        B({IAC, SB, 24, IAC, IAC, IAC, SE}),
                        "",
                        {B({IAC, SB, 24, IAC, SE})}},
        NegotiationCase{"BrokenSubNegotiationIsDroppedUnanswered",
                        B({IAC, SB, 24, 1, IAC, NOP}) + "after",
                        "after",
                        {}},
        NegotiationCase{"ShortCommandsDisappear",
                        B({'a', IAC, NOP, 'b', IAC, GA, 'c', IAC, AYT, 'd', IAC, SE, 'e'}),
                        "abcde",
                        {}},
        NegotiationCase{
            "OnlyCommandsLeaveNoData", B({IAC, WILL, 3, IAC, NOP}), "", {B({IAC, DO, 3})}},
        NegotiationCase{"TextAroundCommands",
                        "a" + B({IAC, DO, 24}) + "b" + B({IAC, SB, 24, 1, IAC, SE}) + "c",
                        "abc",
                        {B({IAC, WILL, 24}), kTerminalTypeAnswer}}),
    CaseName);

TEST(TelnetNegotiationTest, EndlessSubNegotiationStaysBounded) {
  TelnetParser parser;
  parser = NegotiateTelnetBytes(parser, B({IAC, SB, 24, 1}), "PINGARD").Parser;
  const std::string flood(1 << 20, 'x');
  for (int i = 0; i < 4; ++i) parser = NegotiateTelnetBytes(parser, flood, "PINGARD").Parser;
  EXPECT_LE(parser.SubBuffer.size(), kMaxSubBuffer);
  // Its first byte still decides the answer.
  const TelnetChunkOutcome end = NegotiateTelnetBytes(parser, B({IAC, SE}), "PINGARD");
  ASSERT_EQ(end.Replies.size(), 1u);
  EXPECT_EQ(end.Replies[0], kTerminalTypeAnswer);
}

TEST(TelnetNegotiationTest, EscapeDoublesEveryIac) {
  EXPECT_EQ(EscapeTelnetData(B({0x61, 0xFF, 0x62})), B({0x61, 0xFF, 0xFF, 0x62}));
  EXPECT_EQ(EscapeTelnetData(B({0xFF, 0xFF})), B({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(EscapeTelnetData("plain\r\n"), "plain\r\n");
  EXPECT_EQ(EscapeTelnetData(""), "");
}

TEST(TelnetClientTest, ConstructionDefaults) {
  TTelnetClient client;
  EXPECT_EQ(client.TimeoutMs.load(), 60000);
  EXPECT_EQ(client.RemotePort, "telnet");
  EXPECT_EQ(client.RemoteHost, "127.0.0.1");
  EXPECT_EQ(client.LocalInterface, "0.0.0.0");
  EXPECT_EQ(client.TerminalType, "PINGARD");
  EXPECT_EQ(client.ParserState, TelnetParserState::DataState);
  EXPECT_TRUE(static_cast<bool>(client.StreamSocket->ReadFilter));
}

// Against an in-test server: the hook answers from inside the reads, the
// parser state lives across waits, SendData escapes on the wire.

TEST_F(TelnetClientWireTest, AnswersFromInsideTheWaitAndReturnsOnlyText) {
  Peer->Send(B({IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31}) + "Hello" + B({IAC, IAC}) +
             "password:");
  EXPECT_EQ(Client.WaitForText("password:"), "Hello\xFF");
  EXPECT_EQ(Client.StreamSocket->ErrorCode, 0);
  EXPECT_EQ(Peer->Read(12, 1000), B({IAC, WILL, 24, IAC, DONT, 1, IAC, DO, 3, IAC, WONT, 31}));
}

TEST_F(TelnetClientWireTest, CommandSplitAcrossWaitsIsStillAnswered) {
  Peer->Send("abc" + B({IAC}));
  Client.TimeoutMs = 50;
  EXPECT_EQ(Client.WaitForText("$"), "");
  Client.TimeoutMs = 1000;
  EXPECT_EQ(Client.StreamSocket->ErrorCode, kErrorTimedOut);
  EXPECT_EQ(Client.ParserState, TelnetParserState::IacState);
  Peer->Send(B({DO, 24}) + "def$");
  EXPECT_EQ(Client.WaitForText("$"), "abcdef");
  EXPECT_EQ(Peer->Read(3, 1000), B({IAC, WILL, 24}));
  Peer->Send(B({IAC, SB, 24, 1, IAC, SE}) + "#");
  EXPECT_EQ(Client.WaitForText("#"), "");
  EXPECT_EQ(Peer->Read(kTerminalTypeAnswer.size(), 1000), kTerminalTypeAnswer);
}

TEST_F(TelnetClientWireTest, SendDataDoublesByte255) {
  Client.SendData(B({0x61, 0xFF, 0x62}));
  EXPECT_EQ(Peer->Read(4, 1000), B({0x61, 0xFF, 0xFF, 0x62}));
  Client.SendData("answer\r\n");
  EXPECT_EQ(Peer->Read(8, 1000), "answer\r\n");
}

TEST_F(TelnetClientWireTest, ReopeningClosesTheOldConnectionAndResetsTheParser) {
  Peer->Send(B({IAC}));
  Client.TimeoutMs = 50;
  EXPECT_EQ(Client.WaitForText("$"), "");
  Client.TimeoutMs = 1000;
  ASSERT_EQ(Client.ParserState, TelnetParserState::IacState);
  ASSERT_TRUE(Client.OpenConnection());
  EXPECT_EQ(Client.ParserState, TelnetParserState::DataState);
  std::string received;
  EXPECT_TRUE(Peer->WaitForEnd(1000, &received)) << "the old connection was closed";
  testpeer::PeerConnection second(Listener.Accept());
  second.Send(B({DO, 24}) + "x$");  // would be a command had the state survived
  EXPECT_EQ(Client.WaitForText("$"), B({DO, 24}) + "x");
}

TEST_F(TelnetClientWireTest, DestroyingAnOpenClientDrainsThroughItsParser) {
  auto client = std::make_unique<TTelnetClient>();
  client->RemotePort = Listener.PortText();
  ASSERT_TRUE(client->OpenConnection());
  testpeer::PeerConnection peer(Listener.Accept());
  peer.Send(B({IAC, SB, 24, 1}) + std::string(200, 'z'));
  ASSERT_TRUE(client->StreamSocket->WaitReadable(1000));
  client.reset();  // drains with every member of the client still alive
  std::string received;
  EXPECT_TRUE(peer.WaitForEnd(1000, &received));
}

TEST(TelnetClientTest, OpenConnectionFailsWhenNothingListens) {
  uint16_t closedPort;
  {
    testpeer::TestListener listener;
    closedPort = listener.Port();
  }
  TTelnetClient client;
  client.RemotePort = std::to_string(closedPort);
  EXPECT_FALSE(client.OpenConnection());
  EXPECT_EQ(client.StreamSocket->ErrorCode, ECONNREFUSED);
}

}  // namespace
}  // namespace pingard
