// The limits a telnet connection takes from its client, as Linux reports
// them back.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "net/telnet_client.h"
#include "tests/net/test_peer.h"

namespace pingard {
namespace {

TEST(TelnetConnectionLimitsTest, OpenConnectionAppliesThem) {
  testpeer::TestListener listener;
  TTelnetClient client;
  client.RemotePort = listener.PortText();
  // Not the system's default (128 KiB as Linux reports it), so that the
  // check below can only pass when the size was applied.
  client.ReceiveBufferBytes = 40000;
  client.SendTimeoutMs = 1500;
  ASSERT_TRUE(client.OpenConnection());
  testpeer::PeerConnection peer(listener.Accept());
  const int handle = client.StreamSocket->SocketHandle;

  timeval limit{};
  socklen_t length = sizeof limit;
  ASSERT_EQ(::getsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, &length), 0);
  EXPECT_EQ(limit.tv_sec, 1);
  EXPECT_EQ(limit.tv_usec, 500000);
  int buffer = 0;
  length = sizeof buffer;
  ASSERT_EQ(::getsockopt(handle, SOL_SOCKET, SO_RCVBUF, &buffer, &length), 0);
  // Linux reports twice the size asked for (its bookkeeping share included).
  EXPECT_EQ(buffer, 2 * 40000);

  // Without them the connection keeps the system's: no send time-out.
  TTelnetClient plain;
  plain.RemotePort = listener.PortText();
  ASSERT_TRUE(plain.OpenConnection());
  testpeer::PeerConnection second(listener.Accept());
  limit = timeval{};
  length = sizeof limit;
  ASSERT_EQ(
      ::getsockopt(plain.StreamSocket->SocketHandle, SOL_SOCKET, SO_SNDTIMEO, &limit, &length), 0);
  EXPECT_EQ(limit.tv_sec, 0);
  EXPECT_EQ(limit.tv_usec, 0);
}

}  // namespace
}  // namespace pingard
