// The telnet client against a real server: BusyBox telnetd running a small
// login script that plays the access point. A recording relay in between
// shows what the client sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "net/socket_errors.h"
#include "net/telnet_client.h"
#include "tests/lab/lab.h"
#include "tests/net/test_peer.h"

namespace pingard {
namespace {

std::string B(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

bool HaveBusyBoxTelnetd() {
  const testlab::CommandResult list = testlab::RunCommand({"busybox", "--list"});
  return list.ExitCode == 0 && list.Output.find("telnetd\n") != std::string::npos;
}

// Forwards one connection to the server and records what the client sent.
class RecordingRelay {
 public:
  explicit RecordingRelay(uint16_t serverPort) : serverPort_(serverPort) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordingRelay() {
    if (::write(wake_[1], "x", 1) != 1) {
    }
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  std::string PortText() const { return listener_.PortText(); }

  // Waits until the client has sent at least count bytes; returns them all.
  std::string WaitForUpstream(size_t count, int timeoutMs = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return upstream_.size() >= count; });
    return upstream_;
  }

 private:
  void Run() {
    pollfd first{-1, 0, 0};
    int client = -1;
    try {
      client = listener_.Accept(5000);
    } catch (const std::exception&) {
      return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(serverPort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(client);
      ::close(server);
      return;
    }
    (void)first;
    bool clientOpen = true, serverOpen = true;
    while (clientOpen || serverOpen) {
      pollfd entries[3] = {{clientOpen ? client : -1, POLLIN, 0},
                           {serverOpen ? server : -1, POLLIN, 0},
                           {wake_[0], POLLIN, 0}};
      if (::poll(entries, 3, -1) <= 0) continue;
      if (entries[2].revents) break;
      char buffer[4096];
      if (entries[0].revents) {
        const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) {
          clientOpen = false;
          ::shutdown(server, SHUT_WR);
        } else {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            upstream_.append(buffer, static_cast<size_t>(got));
          }
          changed_.notify_all();
          ::send(server, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
        }
      }
      if (entries[1].revents) {
        const ssize_t got = ::recv(server, buffer, sizeof(buffer), 0);
        if (got <= 0) {
          serverOpen = false;
          ::shutdown(client, SHUT_WR);
        } else {
          ::send(client, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  testpeer::TestListener listener_;
  uint16_t serverPort_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string upstream_;
  std::thread thread_;
};

class BusyBoxTelnetTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveBusyBoxTelnetd()) {
      GTEST_SKIP() << "BusyBox without telnetd: apt-get install busybox-static";
    }
    Received = Directory.File("received");
    // The access point: a banner, a password prompt, and an answer that the
    // script keeps for the test to read.
    Script = Directory.WriteFile("login",
                                 "#!/bin/sh\n"
                                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                                 "stty -echo\n"
                                 "printf 'Lab access point\\nEnter password:'\n"
                                 "IFS= read -r answer\n"
                                 "printf '%s' \"$answer\" > '" +
                                     Received +
                                     "'\n"
                                     "printf '\\nAccepted\\n'\n"
                                     // Stay until the client is done: telnetd -K may drop
                                     // output still queued when the program ends.
                                     "IFS= read -r _\n",
                                 0755);
    Port = testlab::FreeLoopbackPort();
    testlab::StartOptions options;
    options.LogPath = Directory.File("telnetd.log");
    Server = Processes.Start({"busybox", "telnetd", "-F", "-K", "-f", "/dev/null", "-p",
                              std::to_string(Port), "-b", "127.0.0.1", "-l", Script},
                             options);
    ASSERT_TRUE(testlab::WaitForTcpListener(Port, 3000)) << "telnetd did not start listening";
  }

  testlab::TempDirectory Directory;
  testlab::ProcessSet Processes;
  std::string Received;
  std::string Script;
  uint16_t Port = 0;
  pid_t Server = -1;
};

TEST_F(BusyBoxTelnetTest, LogsInThroughTheNegotiation) {
  RecordingRelay relay(Port);
  TTelnetClient client;
  client.RemotePort = relay.PortText();
  client.TimeoutMs = 2000;
  ASSERT_TRUE(client.OpenConnection());

  const std::string banner = client.WaitForText("password:");
  EXPECT_EQ(client.StreamSocket->ErrorCode, 0);
  // BusyBox starts every session on a new line; the pty turns "\n" into CR LF.
  EXPECT_EQ(banner, "\r\r\nLab access point\r\nEnter ");
  EXPECT_EQ(banner.find('\xFF'), std::string::npos) << "no command reaches the text";

  // telnetd opens with DO ECHO, DO NAWS, WILL ECHO, WILL SGA.
  EXPECT_EQ(relay.WaitForUpstream(12), B({255, 252, 1, 255, 252, 31, 255, 254, 1, 255, 253, 3}));

  client.SendData(
      "se\xFF"
      "cret\r\n");
  const std::string after = client.WaitForText("Accepted");
  EXPECT_EQ(client.StreamSocket->ErrorCode, 0);
  std::ifstream file(Received, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(),
            "se\xFF"
            "cret")
      << "the doubled 255 arrives as one byte";
  EXPECT_NE(relay.WaitForUpstream(12).find("se\xFF\xFF"
                                           "cret\r\n"),
            std::string::npos);

  EXPECT_EQ(after, "\r\n");

  // The script ends, telnetd closes: every further wait ends at once.
  client.SendData("bye\r\n");
  EXPECT_EQ(client.WaitForText("never sent"), "");
  EXPECT_EQ(client.StreamSocket->ErrorCode, kErrorPeerClosed);
  client.CloseConnection();
  EXPECT_EQ(client.StreamSocket->SocketHandle, -1);
  EXPECT_TRUE(Processes.IsRunning(Server)) << "telnetd serves on";
}

}  // namespace
}  // namespace pingard
