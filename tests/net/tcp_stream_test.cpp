// The TCP stream: receive-until-terminator, the read filter, half-close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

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
  // Four gaps of 50 ms with a 150 ms time-out: longer than the time-out in
  // all, but never 150 ms without a packet.
  auto script = SendInPackets({"1", "2", "3", "4", "5$"}, 50);
  EXPECT_EQ(Stream.ReceiveUntil(150, "$"), "12345");
  EXPECT_EQ(Stream.ErrorCode, 0);
  EXPECT_EQ(script->Join(), "");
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
  EXPECT_EQ(stream.SocketHandle, -1);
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
  EXPECT_EQ(stream.SocketHandle, -1);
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
    while (!stop && ::send(peer.Fd(), block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  ASSERT_TRUE(stream.WaitReadable(1000));
  stream.Close();  // returns although the peer never stops sending
  EXPECT_EQ(stream.SocketHandle, -1);
  stop = true;
  EXPECT_EQ(flood.Join(), "");
}

}  // namespace
}  // namespace pingard
