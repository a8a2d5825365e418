// A telnet client connected to an in-test server, for the tests that need
// exact bytes on the wire.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "net/telnet_client.h"
#include "tests/net/test_peer.h"

namespace pingard {

class TelnetClientWireTest : public testing::Test {
 protected:
  void SetUp() override {
    Client.RemotePort = Listener.PortText();
    Client.TimeoutMs = 1000;
    ASSERT_TRUE(Client.OpenConnection());
    Peer = std::make_unique<testpeer::PeerConnection>(Listener.Accept());
  }
  testpeer::TestListener Listener;
  TTelnetClient Client;
  std::unique_ptr<testpeer::PeerConnection> Peer;
};

}  // namespace pingard
