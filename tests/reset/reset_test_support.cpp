#include "tests/reset/reset_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "reset/reset_session.h"
#include "reset/transcript.h"
#include "tests/support/wait_until.h"

namespace pingard::resettest {

namespace {

// How long the device waits for an expected text before it gives up.
constexpr int kExpectTimeoutMs = 5000;
// The device's poll step, so that a stop request is seen promptly.
constexpr int kPollStepMs = 20;

}  // namespace

ScopedWorkingDir::ScopedWorkingDir() {
  char pattern[] = "/tmp/pingard-reset-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScopedWorkingDir::~ScopedWorkingDir() {
  if (!previous_.empty()) static_cast<void>(::chdir(previous_.c_str()));
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

mode_t FileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

DeviceStep Deaf(int ms) {
  return {DeviceStep::Kind::Deaf, {}, ms, 0};
}

ScriptedDevice::ScriptedDevice(std::vector<DeviceStep> steps) : steps_(std::move(steps)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 1) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedDevice::~ScriptedDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  thread_.join();
  ::close(listener_);
}

bool ScriptedDevice::WaitConnected(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return connected_; });
}

bool ScriptedDevice::WaitEnded(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}

std::string ScriptedDevice::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string ScriptedDevice::Failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

int64_t ScriptedDevice::AcceptedAtMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return acceptedAt_;
}

int64_t ScriptedDevice::ExpectMetAtMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return expectMetAt_;
}

int64_t ScriptedDevice::ClientClosedAtMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clientClosedAt_;
}

bool ScriptedDevice::ClientClosedFirst() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clientClosedFirst_;
}

void ScriptedDevice::Serve() {
  int fd = -1;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, kPollStepMs) <= 0) continue;
    fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) break;
  }
  if (fd >= 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = true;
      acceptedAt_ = NowMs();
    }
    cv_.notify_all();
    Play(fd);
    ::close(fd);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  cv_.notify_all();
}

bool ScriptedDevice::ReadSome(int fd, int waitMs) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, waitMs) <= 0) return true;
  char buffer[65536];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!clientClosed_) clientClosedAt_ = NowMs();
  clientClosed_ = true;
  return false;
}

bool ScriptedDevice::SendAll(int fd, const std::string& bytes, bool readMeanwhile) {
  size_t done = 0;
  while (done < bytes.size()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ || clientClosed_) return false;
    }
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The client's buffers are full: wait until it takes more (and, unless
    // told not to, take what it sends meanwhile).
    pollfd entry{fd, static_cast<short>(POLLOUT | (readMeanwhile ? POLLIN : 0)), 0};
    if (::poll(&entry, 1, kPollStepMs) > 0 && (entry.revents & POLLIN) != 0) {
      if (!ReadSome(fd, 0)) return false;
    }
    if ((entry.revents & (POLLERR | POLLHUP)) != 0) return false;
  }
  return true;
}

void ScriptedDevice::Play(int fd) {
  size_t expectedUpTo = 0;
  for (const DeviceStep& step : steps_) {
    switch (step.What) {
      case DeviceStep::Kind::Send:
        if (!SendAll(fd, step.Bytes, true)) return;
        break;
      case DeviceStep::Kind::Pause: {
        const int64_t until = NowMs() + step.Ms;
        while (NowMs() < until) {
          if (!ReadSome(fd, static_cast<int>(std::min<int64_t>(until - NowMs(), kPollStepMs))))
            break;
        }
        break;
      }
      case DeviceStep::Kind::Expect: {
        const int64_t until = NowMs() + kExpectTimeoutMs;
        for (;;) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            const size_t at = received_.find(step.Bytes, expectedUpTo);
            if (at != std::string::npos) {
              expectedUpTo = at + step.Bytes.size();
              expectMetAt_ = NowMs();
              break;
            }
            if (stop_ || clientClosed_ || NowMs() >= until) {
              failure_ = "expected text not received";
              return;
            }
          }
          ReadSome(fd, kPollStepMs);
        }
        break;
      }
      case DeviceStep::Kind::Close: {
        // Whatever the client had sent before is taken first.
        bool open = true;
        for (int i = 0; i < 16 && open; ++i) open = ReadSome(fd, 0);
        std::lock_guard<std::mutex> lock(mutex_);
        clientClosedFirst_ = !open || clientClosed_;
        return;
      }
      case DeviceStep::Kind::Stream:
        for (;;) {
          if (!SendAll(fd, step.Bytes, true)) return;
          const int64_t until = NowMs() + step.Ms;
          while (NowMs() < until) {
            if (!ReadSome(fd, static_cast<int>(until - NowMs()))) return;
          }
        }
      case DeviceStep::Kind::Flood: {
        const std::string block(64 * 1024, '.');
        size_t left = step.Count;
        while (left > 0) {
          const size_t now = std::min(left, block.size());
          if (!SendAll(fd, block.substr(0, now), true)) return;
          left -= now;
        }
        break;
      }
      case DeviceStep::Kind::Deaf: {
        const int64_t until = NowMs() + step.Ms;
        while (NowMs() < until) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
          }
          ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(until - NowMs(), kPollStepMs)));
        }
        break;
      }
      case DeviceStep::Kind::StormWithoutReading: {
        std::string block;
        for (int i = 0; i < 16 * 1024; ++i) block += "\xff\xfd\x01";
        size_t left = step.Count;
        while (left > 0) {
          const size_t commands = std::min(left, block.size() / 3);
          if (!SendAll(fd, block.substr(0, commands * 3), false)) return;
          left -= commands;
        }
        break;
      }
    }
  }
  // The script is over: take whatever the client still sends until it closes.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    if (!ReadSome(fd, kPollStepMs)) return;
  }
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind on loopback");
  }
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

void RefusingPort::ListenSilently() {
  if (::listen(fd_, 4) != 0) throw std::runtime_error("cannot listen on loopback");
}

HangingPort::HangingPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // A queue of length 0 holds one connection, and one more may be on its way
  // in: two fill it.
  for (int i = 0; i < 2; ++i) {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(filler);
  }
  ::poll(nullptr, 0, 50);
}

HangingPort::~HangingPort() {
  Release();
}

void HangingPort::Release() {
  for (const int filler : fillers_) ::close(filler);
  fillers_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

bool ProcessGroupGone(pid_t group, int timeoutMs) {
  return test::WaitUntil(
      [group] {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        return ::kill(-group, 0) == -1 && errno == ESRCH;
      },
      timeoutMs);
}

}  // namespace pingard::resettest
