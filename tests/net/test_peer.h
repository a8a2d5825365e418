// In-test TCP peers on loopback, for the cases that need exact bytes and
// exact timing, and a log of the chunks a socket's read filter saw.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_shim.h"
#include "tests/support/wait_until.h"

namespace pingard::testpeer {

// The accepted (server) side of one connection.
class PeerConnection {
 public:
  explicit PeerConnection(NativeSocket fd) : fd_(fd) {}
  ~PeerConnection() { Close(); }
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const int64_t sent = SendOnSocket(fd_, bytes.data() + done, bytes.size() - done);
      if (sent <= 0) throw std::runtime_error("peer send failed");
      done += static_cast<size_t>(sent);
    }
  }

  // Reads until count bytes arrived, the connection ends or timeoutMs passes.
  std::string Read(size_t count, int timeoutMs) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      if (PollSocket(fd_, SocketWait::Readable, static_cast<int>(left)) <= 0) break;
      char buffer[4096];
      const int64_t got =
          ReceiveOnSocket(fd_, buffer, std::min(sizeof(buffer), count - bytes.size()));
      if (got <= 0) {
        eof_ = got == 0;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }

  // True once the other side has shut down its sending direction; what
  // arrives before that is appended to *received when given.
  bool WaitForEnd(int timeoutMs, std::string* received = nullptr) {
    std::string bytes = Read(1 << 20, timeoutMs);
    if (received != nullptr) *received += bytes;
    return eof_;
  }

  void ShutdownWrite() { ShutdownSending(fd_); }
  void Close() {
    if (fd_ != kInvalidSocket) CloseSocket(fd_);
    fd_ = kInvalidSocket;
  }
  NativeSocket Fd() const { return fd_; }

 private:
  NativeSocket fd_;
  bool eof_ = false;
};

// A listening socket on 127.0.0.1 or ::1 with a kernel-chosen port.
class TestListener {
 public:
  explicit TestListener(int family = AF_INET) {
    if (!StartSocketSystem()) throw std::runtime_error("no socket system");
    fd_ = OpenSocket(family, SOCK_STREAM, 0);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof(sockaddr_in6);
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(sockaddr_in);
    }
    if (fd_ == kInvalidSocket || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ~TestListener() {
    if (fd_ != kInvalidSocket) CloseSocket(fd_);
  }
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;

  uint16_t Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }

  // The next connection; throws when none comes within timeoutMs.
  NativeSocket Accept(int timeoutMs = pingard::test::kPatientWaitMs) {
    if (PollSocket(fd_, SocketWait::Readable, timeoutMs) != 1) {
      throw std::runtime_error("no connection to accept");
    }
    const NativeSocket fd = ::accept(fd_, nullptr, nullptr);
    if (fd == kInvalidSocket) throw std::runtime_error("accept failed");
    return fd;
  }

 private:
  NativeSocket fd_ = kInvalidSocket;
  uint16_t port_ = 0;
};

// Chunks seen by a read filter, with a wait for "n chunks so far".
class ChunkLog {
 public:
  void Add(const std::string& chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back(chunk);
    changed_.notify_all();
  }
  bool WaitForCount(size_t count, int timeoutMs = pingard::test::kPatientWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return chunks_.size() >= count; });
  }
  std::vector<std::string> Chunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> chunks_;
};

// Runs a peer script on its own thread; joined on destruction. Exceptions
// in the script are kept and reported by Join().
class PeerScript {
 public:
  explicit PeerScript(std::function<void()> script)
      : thread_([this, script = std::move(script)] {
          try {
            script();
          } catch (const std::exception& error) {
            failure_ = error.what();
          }
        }) {}
  ~PeerScript() { Join(); }
  std::string Join() {
    if (thread_.joinable()) thread_.join();
    return failure_;
  }

 private:
  std::string failure_;
  std::thread thread_;
};

}  // namespace pingard::testpeer
