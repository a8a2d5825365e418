// The TCP stream: receive-until-terminator, the read filter, half-close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_errors.h"
#include "net/tcp_socket.h"
#include "tests/net/test_peer.h"

namespace pingard {
namespace {

using testpeer::ChunkLog;
using testpeer::PeerConnection;
using testpeer::PeerScript;
using testpeer::TestListener;

// A connected stream whose read filter logs every chunk it sees, so the
// peer can send the next part only after the previous one was read: each
// part then arrives as a packet of its own.
class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    Stream.ReadFilter = [this](TNetSocket&, std::string& chunk) { Chunks.Add(chunk); };
    Stream.Connect("127.0.0.1", Listener.PortText());
    ASSERT_EQ(Stream.ErrorCode, 0);
    Peer = std::make_unique<PeerConnection>(Listener.Accept());
  }

  // Sends the parts one by one, each after the stream has read the one
  // before (or, without waitForRead, gapMs after the one before).
  std::unique_ptr<PeerScript> SendInPackets(std::vector<std::string> parts, int gapMs = 0,
                                            bool waitForRead = true) {
    return std::make_unique<PeerScript>([this, parts, gapMs, waitForRead] {
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && waitForRead && !Chunks.WaitForCount(i)) {
          throw std::runtime_error("part not read");
        }
        if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        Peer->Send(parts[i]);
      }
    });
  }

  TestListener Listener;
  ChunkLog Chunks;  // outlives Stream, whose destructor drains through the filter
  TTcpSocket Stream;
  std::unique_ptr<PeerConnection> Peer;
};

TEST_F(StreamTest, TerminatorSplitAcrossPacketsIsFound) {
  auto script = SendInPackets({"banner pass", "word: rest"});
  EXPECT_EQ(Stream.ReceiveUntil(1000, "password:"), "banner ");
  EXPECT_EQ(Stream.ErrorCode, 0);
  EXPECT_EQ(Stream.PendingInput, " rest");
  EXPECT_EQ(script->Join(), "");
  EXPECT_EQ(Chunks.Chunks().size(), 2u);
}

TEST_F(StreamTest, BytesAfterTheTerminatorAreSeenFirstByTheNextCall) {
  Peer->Send("a:b:c");
  EXPECT_EQ(Stream.ReceiveUntil(1000, ":"), "a");
  EXPECT_EQ(Stream.PendingInput, "b:c");
  // Already holds the terminator: returns at once, without reading.
  EXPECT_EQ(Stream.ReceiveUntil(1000, ":"), "b");
  EXPECT_EQ(Stream.PendingInput, "c");
  EXPECT_EQ(Chunks.Chunks().size(), 1u);
}

TEST_F(StreamTest, TimeOutKeepsEverythingAndTheNextCallFindsTheRest) {
  Peer->Send("Pass");
  EXPECT_EQ(Stream.ReceiveUntil(50, "Password:"), "");
  EXPECT_EQ(Stream.ErrorCode, kErrorTimedOut);
  EXPECT_EQ(Stream.PendingInput, "Pass");
  Peer->Send("word:!");
  EXPECT_EQ(Stream.ReceiveUntil(1000, "Password:"), "");
  EXPECT_EQ(Stream.ErrorCode, 0) << "found: the prompt was the first thing collected";
  EXPECT_EQ(Stream.PendingInput, "!");
}

TEST_F(StreamTest, TerminatorFirstGivesAnEmptyResultWithoutError) {
  Peer->Send(">>tail");
  EXPECT_EQ(Stream.ReceiveUntil(1000, ">>"), "");
  EXPECT_EQ(Stream.ErrorCode, 0);
  EXPECT_EQ(Stream.PendingInput, "tail");
}

TEST_F(StreamTest, EmptyTerminatorReturnsAtOnceAndTouchesNothing) {
  Stream.PendingInput = "kept";
  Peer->Send("queued");
  EXPECT_EQ(Stream.ReceiveUntil(1000, ""), "");
  EXPECT_EQ(Stream.ErrorCode, 0);
  EXPECT_EQ(Stream.PendingInput, "kept");
  EXPECT_TRUE(Chunks.Chunks().empty()) << "no read was made";
}

TEST_F(StreamTest, EveryPacketRestartsTheTimeOut) {
  // Five packets, each sent a third of the 300 ms time-out after the stream
  // read the one before: 400 ms in all, longer than the time-out, but never
  // a time-out without a packet. The gap that counts runs from the stream's
  // read of one packet to the moment the next one was sent, and a loaded
  // machine can stretch it past the time-out (the peer's thread not run for
  // that long); a round where it did proves nothing either way and is played
  // again. So the verdict rests on the gaps measured, not the ones planned.
  using Clock = std::chrono::steady_clock;
  constexpr int kTimeoutMs = 300;
  constexpr int kGapMs = 100;
  constexpr int kRounds = 20;
  // What the system's timers may end a wait early by (Windows ticks in
  // 15.6 ms): a stream that did not restart its time-out at a packet times out
  // only a gap (100 ms) after its last read.
  constexpr int kTimerGrainMs = 20;
  const std::vector<std::string> parts{"1", "2", "3", "4", "5$"};
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::string inconclusive;
  for (int round = 1; round <= kRounds; ++round) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> readAt;  // when the stream read each packet
    std::vector<Clock::time_point> sentAt;  // when the peer's send of each ended
    bool over = false;
    TTcpSocket stream;
    stream.ReadFilter = [&](TNetSocket&, std::string&) {
      std::lock_guard<std::mutex> lock(mutex);
      readAt.push_back(Clock::now());
      changed.notify_all();
    };
    stream.Connect("127.0.0.1", Listener.PortText());
    ASSERT_EQ(stream.ErrorCode, 0);
    PeerConnection peer(Listener.Accept());
    PeerScript script([&] {
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait_for(lock, std::chrono::milliseconds(test::kPatientWaitMs),
                           [&] { return readAt.size() >= i || over; });
          if (readAt.size() < i) return;  // the call ended without it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
        peer.Send(parts[i]);
        std::lock_guard<std::mutex> lock(mutex);
        sentAt.push_back(Clock::now());
      }
    });
    const std::string text = stream.ReceiveUntil(kTimeoutMs, "$");
    const int error = stream.ErrorCode;
    const Clock::time_point returnedAt = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex);
      over = true;
      changed.notify_all();
    }
    ASSERT_EQ(script.Join(), "");
    if (error == 0) {
      EXPECT_EQ(text, "12345");
      return;
    }
    // The call timed out. That is right only when, after some read, the next
    // packet came a whole time-out later or had not come when the call ended.
    ASSERT_EQ(error, kErrorTimedOut);
    ASSERT_FALSE(readAt.empty());
    const size_t waitedFor = readAt.size();  // the packet the call was waiting for
    const Clock::time_point next = waitedFor < sentAt.size() ? sentAt[waitedFor] : returnedAt;
    const auto gap = ms(next - readAt[waitedFor - 1]);
    ASSERT_GE(gap, kTimeoutMs - kTimerGrainMs)
        << "timed out after " << waitedFor << " packets although the next one came " << gap
        << " ms after the last read";
    inconclusive += " " + std::to_string(gap);
  }
  FAIL() << "in every round the machine held the peer back past the time-out; gaps (ms):"
         << inconclusive;
}

TEST_F(StreamTest, OneTimeOutForTheWholeCallWhenNotPerPacket) {
  Stream.TimeoutPerPacket = false;
  auto script = SendInPackets({"1", "2", "3", "4", "5", "6", "7$"}, 40, false);
  EXPECT_EQ(Stream.ReceiveUntil(100, "$"), "");
  EXPECT_EQ(Stream.ErrorCode, kErrorTimedOut);
  EXPECT_FALSE(Stream.PendingInput.empty()) << "what came in time is kept";
  EXPECT_EQ(script->Join(), "");
  // Nothing is lost: the rest arrives and the next call completes the line.
  EXPECT_EQ(Stream.ReceiveUntil(1000, "$"), "1234567");
}

TEST_F(StreamTest, ChunkTheFilterEmptiesIsAnEmptyPacketAndTheWaitGoesOn) {
  Stream.ReadFilter = [this](TNetSocket&, std::string& chunk) {
    Chunks.Add(chunk);
    if (chunk == "noise") chunk.clear();
  };
  auto script = SendInPackets({"noise", "data>"}, 0);
  EXPECT_EQ(Stream.ReceiveUntil(1000, ">"), "data");
  EXPECT_EQ(Stream.ErrorCode, 0);
  EXPECT_EQ(script->Join(), "");
}

TEST_F(StreamTest, FilterThatGrowsAChunkIsCutToTheBytesRead) {
  Stream.ReadFilter = [](TNetSocket&, std::string& chunk) {
    chunk = "<" + chunk + ">";  // two bytes longer than what was read
  };
  Peer->Send("abcd");
  EXPECT_EQ(Stream.ReceivePacket(1000), "<abc");
}

TEST_F(StreamTest, PeerCloseEndsEveryWaitAtOnceKeepingWhatCame) {
  Peer->Send("partial line");
  Peer->Close();
  EXPECT_EQ(Stream.ReceiveUntil(5000, "\n"), "");
  EXPECT_EQ(Stream.ErrorCode, kErrorPeerClosed);
  EXPECT_EQ(Stream.PendingInput, "partial line");
  EXPECT_EQ(Stream.ReceiveUntil(5000, "\n"), "");
  EXPECT_EQ(Stream.ErrorCode, kErrorPeerClosed);
  EXPECT_EQ(Stream.PendingInput, "partial line");
  // A terminator already received is still found.
  EXPECT_EQ(Stream.ReceiveUntil(5000, " "), "partial");
  EXPECT_EQ(Stream.ErrorCode, 0);
}

TEST_F(StreamTest, LineLimitStopsACallThatCollectsTooMuch) {
  Stream.LineLimit = 8;
  Peer->Send("0123456789");
  EXPECT_EQ(Stream.ReceiveUntil(1000, "\n"), "");
  EXPECT_EQ(Stream.ErrorCode, kErrorLineTooLong);
  EXPECT_EQ(Stream.PendingInput, "0123456789");

  Stream.PendingInput = "ab\n0123456789";
  EXPECT_EQ(Stream.ReceiveUntil(1000, "\n"), "ab") << "found in the same pass: still cut out";
  EXPECT_EQ(Stream.ErrorCode, kErrorLineTooLong);
  EXPECT_EQ(Stream.PendingInput, "0123456789");
}

// How a receive-until call ended, read from its result rather than worked
// out from the text and the error code: a terminator that stands first in
// what was collected gives the same empty text as a call that never found
// it, and the line limit can end a call that found it.
struct UntilCase {
  const char* Name;
  std::string Held;  // already in PendingInput when the call starts
  std::string Sent;  // sent by the peer before the call
  bool PeerCloses;
  std::string Terminator;
  int32_t LineLimit;
  // Expected:
  std::string Text;
  bool Found;
  int32_t Error;
  std::string Left;  // PendingInput afterwards
};

class ReceiveUntilResultTest : public testing::TestWithParam<UntilCase> {
 protected:
  // One call on a fresh connection; with explicitLimits through
  // ReceiveUntilTerminator, otherwise through ReceiveUntil and the fields.
  struct Outcome {
    ReceiveUntilResult Result;
    int32_t SocketError;
    std::string Left;
  };
  static Outcome RunOnce(const UntilCase& c, bool explicitLimits) {
    TestListener listener;
    TTcpSocket stream;
    stream.Connect("127.0.0.1", listener.PortText());
    PeerConnection peer(listener.Accept());
    if (!c.Sent.empty()) peer.Send(c.Sent);
    if (c.PeerCloses) peer.Close();
    // Whatever the peer sent is queued before the call begins.
    if (!c.Sent.empty() || c.PeerCloses) {
      EXPECT_TRUE(stream.WaitReadable(1000));
    }
    stream.PendingInput = c.Held;
    Outcome outcome;
    if (explicitLimits) {
      outcome.Result =
          stream.ReceiveUntilTerminator(100, c.Terminator, ReceiveUntilLimits{true, c.LineLimit});
      // The fields stay as they were: the limits were the call's own.
      EXPECT_EQ(stream.LineLimit, 0);
      EXPECT_TRUE(stream.TimeoutPerPacket);
    } else {
      stream.LineLimit = c.LineLimit;
      outcome.Result.Text = stream.ReceiveUntil(100, c.Terminator);
    }
    outcome.SocketError = stream.ErrorCode;
    outcome.Left = stream.PendingInput;
    return outcome;
  }
};

TEST_P(ReceiveUntilResultTest, SaysWhetherTheTerminatorWasFound) {
  const UntilCase& c = GetParam();
  const Outcome typed = RunOnce(c, true);
  EXPECT_EQ(typed.Result.Text, c.Text);
  EXPECT_EQ(typed.Result.Found, c.Found);
  EXPECT_EQ(typed.Result.ErrorCode, c.Error);
  EXPECT_EQ(typed.SocketError, c.Error);
  EXPECT_EQ(typed.Left, c.Left);

  // The plain call does the very same, with the limit taken from the field.
  const Outcome plain = RunOnce(c, false);
  EXPECT_EQ(plain.Result.Text, c.Text);
  EXPECT_EQ(plain.SocketError, c.Error);
  EXPECT_EQ(plain.Left, c.Left);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReceiveUntilResultTest,
    testing::Values(
        UntilCase{"TextBeforeTheTerminator", "", "ab>>c", false, ">>", 0, "ab", true, 0, "c"},
        UntilCase{"TerminatorFirst", "", ">>c", false, ">>", 0, "", true, 0, "c"},
        UntilCase{"TerminatorCompletesWhatWasHeld", "ab>", ">c", false, ">>", 0, "ab", true, 0,
                  "c"},
        // Eight bytes with the terminator: not over the limit of eight.
        UntilCase{"FoundEndingExactlyAtTheLimit", "abcdef>>", "", false, ">>", 8, "abcdef", true, 0,
                  ""},
        UntilCase{"FoundInThePassThatRunsPastTheLimit", ">>0123456789", "", false, ">>", 8, "",
                  true, kErrorLineTooLong, "0123456789"},
        UntilCase{"FoundAfterTextInThePassThatRunsPastTheLimit", "ab>>0123456789", "", false, ">>",
                  8, "ab", true, kErrorLineTooLong, "0123456789"},
        UntilCase{"LimitPassedWithoutTheTerminator", "0123456789", "", false, ">>", 8, "", false,
                  kErrorLineTooLong, "0123456789"},
        UntilCase{"TimedOutKeepsWhatCame", "", "Pass", false, "Password:", 0, "", false,
                  kErrorTimedOut, "Pass"},
        UntilCase{"PeerClosedKeepsWhatCame", "", "partial", true, ">>", 0, "", false,
                  kErrorPeerClosed, "partial"},
        UntilCase{"PeerClosedAfterTheTerminator", "", "x>>", true, ">>", 0, "x", true, 0, ""},
        UntilCase{"EmptyTerminatorDoesNothing", "kept", "", false, "", 0, "", false, 0, "kept"}),
    [](const testing::TestParamInfo<UntilCase>& p) { return std::string(p.param.Name); });

struct LineEndCase {
  const char* Name;
  std::vector<std::string> Packets;  // each sent after the previous line was returned
  std::vector<std::string> Lines;    // successive results of ReceiveUntil(.., CR LF)
};

class AnyLineEndTest : public testing::TestWithParam<LineEndCase> {};

TEST_P(AnyLineEndTest, AcceptsEveryLineEndOnce) {
  TestListener listener;
  TTcpSocket stream;
  stream.AnyLineEnd = true;
  stream.Connect("127.0.0.1", listener.PortText());
  PeerConnection peer(listener.Accept());
  const LineEndCase& c = GetParam();
  size_t packet = 0;
  for (const std::string& expected : c.Lines) {
    if (stream.PendingInput.empty() && packet < c.Packets.size()) peer.Send(c.Packets[packet++]);
    EXPECT_EQ(stream.ReceiveUntil(1000, "\r\n"), expected);
    EXPECT_EQ(stream.ErrorCode, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnyLineEndTest,
    testing::Values(LineEndCase{"CrLf", {"a\r\nb\r\n"}, {"a", "b"}},
                    LineEndCase{"LfCr", {"a\n\rb\n\r"}, {"a", "b"}},
                    LineEndCase{"LoneCrAndLoneLf", {"a\rb\nc\r\n"}, {"a", "b", "c"}},
                    LineEndCase{"CrLfSplitAcrossCalls", {"a\r", "\nb\r\n"}, {"a", "b"}},
                    LineEndCase{"LfCrSplitAcrossCalls", {"a\n", "\rb\n"}, {"a", "b"}},
                    LineEndCase{"EmptyLineAfterCrLf", {"a\r\n\r\nb\r\n"}, {"a", "", "b"}}),
    [](const testing::TestParamInfo<LineEndCase>& p) { return std::string(p.param.Name); });

TEST(StreamCloseTest, NeverConnectedMakesNoShutdownAndNoReads) {
  TTcpSocket stream;
  bool filtered = false;
  stream.ReadFilter = [&](TNetSocket&, std::string&) { filtered = true; };
  stream.Close();
  EXPECT_EQ(stream.SocketHandle, kInvalidSocket);
  EXPECT_EQ(stream.ErrorCode, 0);
  EXPECT_FALSE(filtered);
}

TEST(StreamCloseTest, HalfClosesThenDrainsThroughTheFilter) {
  TestListener listener;
  ChunkLog chunks;
  TTcpSocket stream;
  stream.ReadFilter = [&](TNetSocket&, std::string& chunk) { chunks.Add(chunk); };
  stream.Connect("127.0.0.1", listener.PortText());
  PeerConnection peer(listener.Accept());
  stream.PendingInput = "held";
  peer.Send("queued bytes");
  peer.Close();
  // Make sure the bytes and the close are queued before the drain begins.
  ASSERT_TRUE(stream.WaitReadable(1000));

  stream.Close();
  EXPECT_EQ(stream.SocketHandle, kInvalidSocket);
  EXPECT_EQ(stream.ErrorCode, 0);
  EXPECT_EQ(stream.PendingInput, "") << "handed out and discarded";
  EXPECT_EQ(chunks.Chunks(), std::vector<std::string>{"queued bytes"});
}

TEST(StreamCloseTest, UnreadInputIsDrainedSoThePeerSeesAnOrderlyEnd) {
  TestListener listener;
  TTcpSocket stream;
  stream.Connect("127.0.0.1", listener.PortText());
  PeerConnection peer(listener.Accept());
  peer.Send("never read by the client");
  ASSERT_TRUE(stream.WaitReadable(1000));
  stream.SendText("last words");
  // Closing with unread input would answer with a reset; the drain reads it
  // first, so the peer gets its data and then a plain end of stream.
  stream.Close();
  std::string received;
  EXPECT_TRUE(peer.WaitForEnd(2000, &received)) << "connection was reset";
  EXPECT_EQ(received, "last words");
}

TEST(StreamCloseTest, EndlessStreamDoesNotKeepCloseRunning) {
  TestListener listener;
  TTcpSocket stream;
  stream.Connect("127.0.0.1", listener.PortText());
  PeerConnection peer(listener.Accept());
  std::atomic<bool> stop{false};
  PeerScript flood([&] {
    const std::string block(4096, 'x');
    while (!stop && SendOnSocket(peer.Fd(), block.data(), block.size()) > 0) {
    }
  });
  ASSERT_TRUE(stream.WaitReadable(1000));
  stream.Close();  // returns although the peer never stops sending
  EXPECT_EQ(stream.SocketHandle, kInvalidSocket);
  stop = true;
  EXPECT_EQ(flood.Join(), "");
}

}  // namespace
}  // namespace pingard
