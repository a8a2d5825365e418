// TTelnetClient's waits with per-wait options (a budget for the whole wait,
// a bound on held input, what is kept after a wait that did not find its
// text), and DiscardIncoming (the connection limits OpenConnection applies:
// telnet_limits_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/socket_errors.h"
#include "net/telnet_client.h"
#include "tests/net/telnet_wire_fixture.h"
#include "tests/net/test_peer.h"

namespace pingard {
namespace {

constexpr char kIac = '\xFF', kDo = '\xFD', kWill = '\xFB';

class TelnetWaitTest : public TelnetClientWireTest {
 protected:
  std::string& Held() { return Client.StreamSocket->PendingInput; }
};

TEST_F(TelnetWaitTest, BudgetEndsAWaitThatAPeerKeepsAliveWithData) {
  // A byte every 20 ms: a wait whose time-out restarts for every packet
  // would last as long as the drip does.
  std::atomic<bool> stop{false};
  std::atomic<bool> dripEnded{false};
  testpeer::PeerScript drip([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop && std::chrono::steady_clock::now() < end) {
      Peer->Send(".");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    dripEnded = true;
  });
  const WaitResult wait = Client.WaitForText("password:", WaitOptions{200, 0, SIZE_MAX});
  EXPECT_FALSE(dripEnded) << "the wait lasted as long as the peer kept sending";
  stop = true;
  EXPECT_EQ(drip.Join(), "");
  EXPECT_FALSE(wait.Found);
  EXPECT_EQ(wait.ErrorCode, kErrorTimedOut);
  EXPECT_EQ(wait.Text, "");
  EXPECT_GT(wait.HeldBytes, 0u);
  EXPECT_EQ(wait.HeldBytes, Held().size()) << "nothing dropped: no KeptInputBytes";
  EXPECT_EQ(Held().find_first_not_of('.'), std::string::npos);
  // The options were the wait's own: the socket's fields are as they were.
  EXPECT_TRUE(Client.StreamSocket->TimeoutPerPacket);
  EXPECT_EQ(Client.StreamSocket->LineLimit, 0);
}

struct HeldInputCase {
  const char* Name;
  std::string Held;  // PendingInput before the wait
  WaitOptions Options;
  std::string Text;  // the text waited for
  // Expected:
  std::string Before;  // WaitResult::Text
  bool Found;
  int32_t Error;
  size_t HeldBytes;
  std::string Left;  // PendingInput afterwards
};

class TelnetHeldInputTest : public TelnetWaitTest,
                            public testing::WithParamInterface<HeldInputCase> {};

TEST_P(TelnetHeldInputTest, EndsAndKeepsAsTheOptionsSay) {
  const HeldInputCase& c = GetParam();
  Held() = c.Held;
  const WaitResult wait = Client.WaitForText(c.Text, c.Options);
  EXPECT_EQ(wait.Text, c.Before);
  EXPECT_EQ(wait.Found, c.Found);
  EXPECT_EQ(wait.ErrorCode, c.Error);
  EXPECT_EQ(wait.HeldBytes, c.HeldBytes);
  EXPECT_EQ(Held(), c.Left);
}

const std::string kFill(1000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetHeldInputTest,
    testing::Values(
        // Over the limit without the text: only the newest bytes stay, at
        // least the text's length minus one, so the start of a prompt is kept.
        HeldInputCase{"LimitPassedKeepsTheStartOfAPrompt",
                      kFill + "passw",
                      {1000, 100, 4},
                      "password:",
                      "",
                      false,
                      kErrorLineTooLong,
                      1005,
                      "xxxpassw"},
        HeldInputCase{"LimitPassedKeepsTheNewestBytes",
                      kFill + "abc",
                      {1000, 100, 16},
                      "$",
                      "",
                      false,
                      kErrorLineTooLong,
                      1003,
                      std::string(13, 'x') + "abc"},
        // Found in the pass that ran past the limit: found, and nothing that
        // followed the prompt is dropped.
        HeldInputCase{"FoundFirstPastTheLimit",
                      "password:" + kFill,
                      {1000, 100, 16},
                      "password:",
                      "",
                      true,
                      kErrorLineTooLong,
                      1000,
                      kFill},
        HeldInputCase{"FoundAfterTextPastTheLimit",
                      "\r\nAP\r\npassword:" + kFill,
                      {1000, 100, 16},
                      "password:",
                      "\r\nAP\r\n",
                      true,
                      kErrorLineTooLong,
                      1006,
                      kFill},
        // The prompt as the very first thing held: found, with no error.
        HeldInputCase{"FoundFirstWithinTheLimit",
                      "password:rest",
                      {1000, 100, 16},
                      "password:",
                      "",
                      true,
                      0,
                      4,
                      "rest"},
        HeldInputCase{"EmptyTextIsNeverFound", "held", {1000, 100, 2}, "", "", false, 0, 4, "ld"}),
    [](const testing::TestParamInfo<HeldInputCase>& p) { return std::string(p.param.Name); });

TEST_F(TelnetWaitTest, PromptCutByTheKeptBytesIsCompletedByTheNextWait) {
  Held() = kFill + "passw";
  const WaitOptions options{1000, 100, 4};
  ASSERT_FALSE(Client.WaitForText("password:", options).Found);
  Peer->Send("ord:!");
  const WaitResult wait = Client.WaitForText("password:", options);
  EXPECT_TRUE(wait.Found);
  EXPECT_EQ(wait.ErrorCode, 0);
  EXPECT_EQ(wait.Text, "xxx");
  EXPECT_EQ(Held(), "!");
}

// Whether a wait that did not find its text saw the connection end: then no
// later wait can find it, and what came before the end is held.
struct EndCase {
  const char* Name;
  std::string Sent;  // by the peer before it does what How says
  enum class How { Closes, Resets, StaysOpen } Then;
  std::string Text;  // waited for
  bool Found;
  bool Ended;
  std::optional<std::string> Held;  // HeldText() afterwards; nullopt: not compared
};

class TelnetConnectionEndTest : public TelnetWaitTest,
                                public testing::WithParamInterface<EndCase> {};

TEST_P(TelnetConnectionEndTest, SaysWhetherTheConnectionEnded) {
  const EndCase& c = GetParam();
  if (!c.Sent.empty()) Peer->Send(c.Sent);
  if (c.Then == EndCase::How::Resets) {
    // An abortive close: the peer's system answers with a reset.
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    ::setsockopt(Peer->Fd(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
  }
  if (c.Then != EndCase::How::StaysOpen) Peer->Close();
  const WaitResult wait = Client.WaitForText(c.Text, WaitOptions{300, 0, 64});
  EXPECT_EQ(wait.Found, c.Found);
  EXPECT_EQ(wait.ConnectionEnded, c.Ended);
  if (c.Held) {
    EXPECT_EQ(Client.HeldText(), *c.Held);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetConnectionEndTest,
    testing::Values(
        EndCase{"ClosedAfterTextWithoutThePrompt", "\r\nLogin incorrect\r\n", EndCase::How::Closes,
                "Command>", false, true, "\r\nLogin incorrect\r\n"},
        EndCase{"ClosedWithoutAWord", "", EndCase::How::Closes, "Command>", false, true, ""},
        EndCase{"ResetAfterText", "\r\nbye\r\n", EndCase::How::Resets, "Command>", false, true,
                std::nullopt},
        // A prompt that came before the end is still found.
        EndCase{"PromptThenClosed", "\r\nCommand>", EndCase::How::Closes, "Command>", true, false,
                ""},
        EndCase{"StillOpenWithoutThePrompt", "\r\nWelcome\r\n", EndCase::How::StaysOpen, "Command>",
                false, false, "\r\nWelcome\r\n"},
        // Nothing is read for an empty text: the end is not seen.
        EndCase{"EmptyTextOnAClosedConnection", "bye", EndCase::How::Closes, "", false, false,
                std::nullopt}),
    [](const testing::TestParamInfo<EndCase>& p) { return std::string(p.param.Name); });

TEST_F(TelnetWaitTest, WaitWithoutABudgetUsesTheClientsTimeOutForEveryPacket) {
  Client.TimeoutMs = 50;
  Peer->Send("Pass");
  const WaitResult wait = Client.WaitForText("Password:", WaitOptions{});
  EXPECT_FALSE(wait.Found);
  EXPECT_EQ(wait.ErrorCode, kErrorTimedOut);
  EXPECT_EQ(Held(), "Pass");
}

TEST_F(TelnetWaitTest, DiscardIncomingDropsHeldAndNewInputAnsweringRequests) {
  Held() = "held";
  Peer->Send(std::string{kIac, kDo, '\x18'} + "banner");
  ASSERT_TRUE(Client.StreamSocket->WaitReadable(1000));
  EXPECT_EQ(Client.DiscardIncoming(1000), 0);
  EXPECT_EQ(Held(), "");
  EXPECT_EQ(Peer->Read(3, 1000), (std::string{kIac, kWill, '\x18'}));
  EXPECT_EQ(Client.DiscardIncoming(50), kErrorTimedOut);
  Peer->Close();
  EXPECT_EQ(Client.DiscardIncoming(1000), kErrorPeerClosed);
}

}  // namespace
}  // namespace pingard
