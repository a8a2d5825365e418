#include "tests/lab/lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/wait_until.h"

namespace pingard::testlab {
namespace {

using Clock = std::chrono::steady_clock;

std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// What a spawned child does between fork and exec. Only async-signal-safe
// calls happen in the child: the parent may have other threads.
struct SpawnPlan {
  std::vector<std::string> Argv;
  int NetnsFd = -1;   // setns into this namespace first
  int StdinFd = -1;   // -1: /dev/null
  int OutputFd = -1;  // stdout and stderr; -1: /dev/null
  int ReadyFd = -1;   // becomes fd 3
  bool OwnProcessGroup = false;
};

pid_t Spawn(const SpawnPlan& plan) {
  std::vector<char*> argv;
  for (const std::string& arg : plan.Argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull == -1) throw std::runtime_error("cannot open /dev/null");

  const pid_t pid = ::fork();
  if (pid == -1) {
    ::close(devNull);
    throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  }
  if (pid == 0) {
    if (plan.NetnsFd != -1 && ::setns(plan.NetnsFd, CLONE_NEWNET) != 0) _exit(126);
    if (plan.OwnProcessGroup) ::setpgid(0, 0);
    // Move the ready descriptor out of the way of 0-2 before they are set.
    int ready = plan.ReadyFd;
    if (ready != -1 && ready <= 3) ready = ::fcntl(ready, F_DUPFD_CLOEXEC, 10);
    ::dup2(plan.StdinFd != -1 ? plan.StdinFd : devNull, 0);
    ::dup2(plan.OutputFd != -1 ? plan.OutputFd : devNull, 1);
    ::dup2(plan.OutputFd != -1 ? plan.OutputFd : devNull, 2);
    if (ready != -1) {
      ::dup2(ready, 3);
    }
    // Default signal handling for the program, whatever the test runner set.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signalNumber : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
      ::sigaction(signalNumber, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  ::close(devNull);
  return pid;
}

CommandResult RunPlan(SpawnPlan plan) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  plan.OutputFd = pipeFds[1];
  pid_t pid;
  try {
    pid = Spawn(plan);
  } catch (...) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    throw;
  }
  ::close(pipeFds[1]);
  CommandResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
    if (got > 0) {
      result.Output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  result.ExitCode = DecodeStatus(status);
  return result;
}

// Holds the cleanup commands of everything the lab creates and runs them
// when this process ends without removing them (a crash, abort or kill).
// The guard is a shell detached from this process (double fork, own
// session), reading "+id command" and "-id" lines from a socket; end of
// input means this process is gone.
class CleanupGuard {
 public:
  static CleanupGuard& Instance() {
    static CleanupGuard guard;
    return guard;
  }

  int Add(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = nextId_++;
    Send("+" + std::to_string(id) + " " + command + "\n");
    return id;
  }

  void Remove(int id) {
    if (id < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Send("-" + std::to_string(id) + "\n");
  }

 private:
  CleanupGuard() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    static const char* const kScript =
        "trap '' INT TERM HUP PIPE\n"
        "ids=\n"
        "while IFS= read -r line; do\n"
        "  case $line in\n"
        "    +*) id=${line%% *}; id=${id#+}; eval \"cmd_$id=\\${line#* }\"; ids=\"$id $ids\" ;;\n"
        "    -*) id=${line#-}; unset \"cmd_$id\" ;;\n"
        "  esac\n"
        "done\n"
        "for id in $ids; do\n"
        "  eval \"cmd=\\${cmd_$id-}\"\n"
        "  [ -n \"$cmd\" ] && sh -c \"$cmd\" >/dev/null 2>&1\n"
        "done\n";
    const char* argv[] = {"sh", "-c", kScript, nullptr};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      if (::fork() != 0) _exit(0);  // the guard is reparented away from us
      ::dup2(pair[1], 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
      ::execv("/bin/sh", const_cast<char* const*>(argv));
      _exit(127);
    }
    ::close(pair[1]);
    ::close(devNull);
    if (pid > 0) {
      while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
      }
      fd_ = pair[0];
    } else {
      ::close(pair[0]);
    }
  }

  void Send(const std::string& line) {
    if (fd_ == -1) return;
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t sent = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) {
        if (sent == -1 && errno == EINTR) continue;
        return;
      }
      done += static_cast<size_t>(sent);
    }
  }

  std::mutex mutex_;
  int fd_ = -1;
  int nextId_ = 1;
};

void WriteProcFile(const std::string& path, const std::string& value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd == -1) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  const ssize_t written = ::write(fd, value.data(), value.size());
  const int error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(value.size())) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  }
}

std::string SysctlPath(const std::string& key) {
  std::string path = "/proc/sys/" + key;
  for (size_t i = 10; i < path.size(); ++i) {
    if (path[i] == '.') path[i] = '/';
  }
  return path;
}

// Runs fn on a thread; the thread first calls enter (e.g. setns, unshare).
void RunOnThread(const std::function<void()>& enter, const std::function<void()>& fn) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      enter();
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

bool ListenerIn(const std::string& table, uint16_t port) {
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // heading
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: LISTEN
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

std::atomic<int> nameCounter{0};

}  // namespace

bool IsRoot() {
  return ::geteuid() == 0;
}

std::string UniqueName(const std::string& prefix) {
  return prefix + std::to_string(::getpid()) + "n" + std::to_string(++nameCounter);
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
  SpawnPlan plan;
  plan.Argv = argv;
  return RunPlan(plan);
}

std::string RunOrThrow(const std::vector<std::string>& argv) {
  CommandResult result = RunCommand(argv);
  if (result.ExitCode != 0) {
    throw std::runtime_error("'" + Joined(argv) + "' exited " + std::to_string(result.ExitCode) +
                             ": " + result.Output);
  }
  return result.Output;
}

void RunInFreshNetworkNamespace(const std::function<void()>& fn) {
  RunOnThread(
      [] {
        // A network namespace belongs to the thread (task), not the process:
        // only this thread moves, the rest of the test stays where it was.
        if (::unshare(CLONE_NEWNET) != 0) {
          throw std::runtime_error(std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno));
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        const bool up = fd != -1 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                        (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
        if (fd != -1) ::close(fd);
        if (!up) throw std::runtime_error("cannot bring lo up in a fresh namespace");
      },
      fn);
}

bool WaitForTcpListener(uint16_t port, int timeoutMs) {
  return test::WaitUntil(
      [port] {
        // thread-self: the namespace of the calling thread, which RunInside moves.
        return ListenerIn("/proc/thread-self/net/tcp", port) ||
               ListenerIn("/proc/thread-self/net/tcp6", port);
      },
      timeoutMs);
}

uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (fd != -1 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd != -1) ::close(fd);
  if (port == 0) throw std::runtime_error("no free loopback port");
  return port;
}

// ---------------------------------------------------------------------------

TempDirectory::TempDirectory() {
  char pattern[] = "/tmp/pingard-lab-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::File(const std::string& name) const {
  return path_ + "/" + name;
}

std::string TempDirectory::WriteFile(const std::string& name, const std::string& content,
                                     mode_t mode) {
  const std::string path = File(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  ::chmod(path.c_str(), mode);
  return path;
}

std::string TempDirectory::CopyExecutable(const std::string& sourcePath) {
  const std::string path = File(std::filesystem::path(sourcePath).filename().string());
  std::filesystem::copy_file(sourcePath, path, std::filesystem::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0755);
  return path;
}

// ---------------------------------------------------------------------------

NetworkNamespace::NetworkNamespace(const std::string& tag) : name_(UniqueName("pg" + tag)) {
  RunOrThrow({"ip", "netns", "add", name_});
  guardId_ = CleanupGuard::Instance().Add("ip netns del " + name_);
  try {
    nsFd_ = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd_ == -1) throw std::runtime_error("cannot open /run/netns/" + name_);
    processes_ = std::make_unique<ProcessSet>(nsFd_);
    RunOrThrow({"ip", "-n", name_, "link", "set", "lo", "up"});
    // IPv6 addresses usable at once (no duplicate detection) and kept while
    // a link is down; a kernel without IPv6 simply lacks these keys.
    RunInside([] {
      for (const char* key : {"net.ipv6.conf.all.accept_dad", "net.ipv6.conf.default.accept_dad"}) {
        if (::access(SysctlPath(key).c_str(), W_OK) == 0) WriteProcFile(SysctlPath(key), "0");
      }
      for (const char* key :
           {"net.ipv6.conf.all.keep_addr_on_down", "net.ipv6.conf.default.keep_addr_on_down"}) {
        if (::access(SysctlPath(key).c_str(), W_OK) == 0) WriteProcFile(SysctlPath(key), "1");
      }
    });
  } catch (...) {
    if (nsFd_ != -1) ::close(nsFd_);
    RunCommand({"ip", "netns", "del", name_});
    CleanupGuard::Instance().Remove(guardId_);
    throw;
  }
}

NetworkNamespace::~NetworkNamespace() {
  processes_.reset();
  if (nsFd_ != -1) ::close(nsFd_);
  RunCommand({"ip", "netns", "del", name_});
  CleanupGuard::Instance().Remove(guardId_);
}

void NetworkNamespace::SetSysctl(const std::string& key, const std::string& value) {
  RunInside([&] { WriteProcFile(SysctlPath(key), value); });
}

std::string NetworkNamespace::Sysctl(const std::string& key) {
  std::string value;
  RunInside([&] {
    std::ifstream file(SysctlPath(key));
    std::getline(file, value);
  });
  return value;
}

void NetworkNamespace::SetEchoIgnored(bool ignored) {
  SetSysctl("net.ipv4.icmp_echo_ignore_all", ignored ? "1" : "0");
  SetSysctl("net.ipv6.icmp.echo_ignore_all", ignored ? "1" : "0");
}

void NetworkNamespace::AllowUnprivilegedPing(bool allowed) {
  SetSysctl("net.ipv4.ping_group_range", allowed ? "0 2147483647" : "1 0");
}

CommandResult NetworkNamespace::Run(const std::vector<std::string>& argv) {
  SpawnPlan plan;
  plan.Argv = argv;
  plan.NetnsFd = nsFd_;
  return RunPlan(plan);
}

std::string NetworkNamespace::RunOrThrow(const std::vector<std::string>& argv) {
  CommandResult result = Run(argv);
  if (result.ExitCode != 0) {
    throw std::runtime_error("'" + Joined(argv) + "' in " + name_ + " exited " +
                             std::to_string(result.ExitCode) + ": " + result.Output);
  }
  return result.Output;
}

ProcessSet::~ProcessSet() {
  for (const Started& process : started_) {
    if (!process.Ended) Stop(process.Pid, 500);
  }
}

pid_t ProcessSet::Start(const std::vector<std::string>& argv, const StartOptions& options) {
  SpawnPlan plan;
  plan.Argv = argv;
  plan.NetnsFd = netnsFd_;
  plan.OwnProcessGroup = true;
  int logFd = -1;
  if (!options.LogPath.empty()) {
    logFd = ::open(options.LogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd == -1) throw std::runtime_error("cannot open " + options.LogPath);
    plan.OutputFd = logFd;
  }
  int readyFds[2] = {-1, -1};
  if (options.ReadyTimeoutMs > 0) {
    if (::pipe2(readyFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    plan.ReadyFd = readyFds[1];
  }
  pid_t pid = -1;
  try {
    pid = Spawn(plan);
  } catch (...) {
    if (logFd != -1) ::close(logFd);
    if (readyFds[0] != -1) ::close(readyFds[0]);
    if (readyFds[1] != -1) ::close(readyFds[1]);
    throw;
  }
  if (logFd != -1) ::close(logFd);
  started_.push_back(
      Started{pid, CleanupGuard::Instance().Add("kill -KILL " + std::to_string(pid)), false, 0});
  if (options.ReadyTimeoutMs > 0) {
    ::close(readyFds[1]);
    pollfd entry{readyFds[0], POLLIN, 0};
    int result;
    while ((result = ::poll(&entry, 1, options.ReadyTimeoutMs)) == -1 && errno == EINTR) {
    }
    ::close(readyFds[0]);
    if (result != 1) {
      Stop(pid, 0);
      throw std::runtime_error("'" + Joined(argv) + "' did not become ready within " +
                               std::to_string(options.ReadyTimeoutMs) + " ms");
    }
  }
  return pid;
}

bool ProcessSet::IsRunning(pid_t pid) {
  for (Started& process : started_) {
    if (process.Pid != pid) continue;
    if (process.Ended) return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      process.Ended = true;
      process.Status = DecodeStatus(status);
      CleanupGuard::Instance().Remove(process.GuardId);
      return false;
    }
    return true;
  }
  return false;
}

int ProcessSet::Stop(pid_t pid, int graceMs) {
  for (Started& process : started_) {
    if (process.Pid != pid) continue;
    if (!IsRunning(pid)) return process.Status;
    ::kill(pid, SIGTERM);
    // A pidfd becomes readable when the process ends: wait on that, not in steps.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd != -1) {
      pollfd entry{pidFd, POLLIN, 0};
      while (::poll(&entry, 1, graceMs) == -1 && errno == EINTR) {
      }
      ::close(pidFd);
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }
    process.Ended = true;
    process.Status = DecodeStatus(status);
    CleanupGuard::Instance().Remove(process.GuardId);
    return process.Status;
  }
  throw std::invalid_argument("pid " + std::to_string(pid) +
                              " was not started by this process set");
}

void NetworkNamespace::RunInside(const std::function<void()>& fn) {
  RunOnThread(
      [this] {
        if (::setns(nsFd_, CLONE_NEWNET) != 0) {
          throw std::runtime_error("setns into " + name_ + ": " + std::strerror(errno));
        }
      },
      fn);
}

bool NetworkNamespace::WaitForTcpListener(uint16_t port, int timeoutMs) {
  bool listening = false;
  RunInside([&] { listening = testlab::WaitForTcpListener(port, timeoutMs); });
  return listening;
}

// ---------------------------------------------------------------------------

namespace {

constexpr int kPrefixCount = 512;  // 198.18.0.0/15 in /24 steps

std::string IPv4PrefixBase(int index) {
  return "198." + std::to_string(18 + index / 256) + "." + std::to_string(index % 256) + ".";
}

std::string IPv6PrefixBase(int index) {
  std::ostringstream text;
  text << "fd70:696e:6761:" << std::hex << index << "::";
  return text.str();
}

std::string Mac(int index, int side) {
  char text[32];
  std::snprintf(text, sizeof(text), "02:70:67:%02x:%02x:%02x", (index >> 8) & 0xFF, index & 0xFF,
                side);
  return text;
}

std::vector<std::string> IpIn(NetworkNamespace* space, std::vector<std::string> args) {
  std::vector<std::string> argv{"ip"};
  if (space != nullptr) {
    argv.push_back("-n");
    argv.push_back(space->Name());
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

void SetSysctlIn(NetworkNamespace* space, const std::string& key, const std::string& value) {
  if (space != nullptr) {
    space->SetSysctl(key, value);
  } else {
    WriteProcFile(SysctlPath(key), value);
  }
}

}  // namespace

VethLink::VethLink(NetworkNamespace& inner, NetworkNamespace* outer)
    : inner_(inner), outer_(outer) {
  // Take a prefix pair: adding the unreachable route is the claim, and it
  // fails when another run (or an earlier link of this one) holds it.
  const int start = static_cast<int>((static_cast<unsigned>(::getpid()) * 37u) % kPrefixCount);
  for (int step = 0; step < kPrefixCount && index_ == -1; ++step) {
    const int candidate = (start + step) % kPrefixCount;
    const std::string v4 = IPv4PrefixBase(candidate) + "0/24";
    const std::string v6 = IPv6PrefixBase(candidate) + "/64";
    if (RunCommand({"ip", "route", "add", "unreachable", v4, "metric", "9999"}).ExitCode != 0) {
      continue;
    }
    if (RunCommand({"ip", "-6", "route", "add", "unreachable", v6, "metric", "9999"}).ExitCode !=
        0) {
      RunCommand({"ip", "route", "del", "unreachable", v4, "metric", "9999"});
      continue;
    }
    index_ = candidate;
    ipv4Prefix_ = v4;
    ipv6Prefix_ = v6;
  }
  if (index_ == -1) throw std::runtime_error("no free lab prefix in 198.18.0.0/15");

  outerIPv4_ = IPv4PrefixBase(index_) + "1";
  innerIPv4_ = IPv4PrefixBase(index_) + "2";
  outerIPv6_ = IPv6PrefixBase(index_) + "1";
  innerIPv6_ = IPv6PrefixBase(index_) + "2";
  outerDevice_ = "pg" + std::to_string(::getpid()) + "v" + std::to_string(index_);
  innerDevice_ = "eth" + std::to_string(inner_.NextDeviceIndex());

  std::string cleanup = "ip route del unreachable " + ipv4Prefix_ +
                        " metric 9999; ip -6 route del unreachable " + ipv6Prefix_ + " metric 9999";
  if (outer_ == nullptr) cleanup = "ip link del " + outerDevice_ + "; " + cleanup;
  guardId_ = CleanupGuard::Instance().Add(cleanup);

  try {
    const std::string outerMac = Mac(index_, 1);
    const std::string innerMac = Mac(index_, 2);
    RunOrThrow(
        IpIn(outer_, {"link", "add", outerDevice_, "address", outerMac, "type", "veth", "peer",
                      "name", innerDevice_, "address", innerMac, "netns", inner_.Name()}));
    for (const char* setting : {"accept_dad", "keep_addr_on_down"}) {
      const std::string value = std::string(setting) == "accept_dad" ? "0" : "1";
      SetSysctlIn(outer_, "net.ipv6.conf." + outerDevice_ + "." + setting, value);
      inner_.SetSysctl("net.ipv6.conf." + innerDevice_ + "." + setting, value);
    }
    RunOrThrow(IpIn(outer_, {"addr", "add", outerIPv4_ + "/24", "dev", outerDevice_}));
    RunOrThrow(
        IpIn(outer_, {"-6", "addr", "add", outerIPv6_ + "/64", "dev", outerDevice_, "nodad"}));
    RunOrThrow(IpIn(&inner_, {"addr", "add", innerIPv4_ + "/24", "dev", innerDevice_}));
    RunOrThrow(
        IpIn(&inner_, {"-6", "addr", "add", innerIPv6_ + "/64", "dev", innerDevice_, "nodad"}));
    RunOrThrow(IpIn(outer_, {"link", "set", outerDevice_, "up"}));
    RunOrThrow(IpIn(&inner_, {"link", "set", innerDevice_, "up"}));
    // Permanent neighbours: a lab address never becomes a FAILED neighbour
    // that makes the route lookup fall through to the default route.
    RunOrThrow(IpIn(outer_, {"neigh", "replace", innerIPv4_, "lladdr", innerMac, "dev",
                             outerDevice_, "nud", "permanent"}));
    RunOrThrow(IpIn(outer_, {"-6", "neigh", "replace", innerIPv6_, "lladdr", innerMac, "dev",
                             outerDevice_, "nud", "permanent"}));
    RunOrThrow(IpIn(&inner_, {"neigh", "replace", outerIPv4_, "lladdr", outerMac, "dev",
                              innerDevice_, "nud", "permanent"}));
    RunOrThrow(IpIn(&inner_, {"-6", "neigh", "replace", outerIPv6_, "lladdr", outerMac, "dev",
                              innerDevice_, "nud", "permanent"}));
  } catch (...) {
    RunCommand(IpIn(outer_, {"link", "del", outerDevice_}));
    RunCommand({"ip", "route", "del", "unreachable", ipv4Prefix_, "metric", "9999"});
    RunCommand({"ip", "-6", "route", "del", "unreachable", ipv6Prefix_, "metric", "9999"});
    CleanupGuard::Instance().Remove(guardId_);
    throw;
  }
}

VethLink::~VethLink() {
  RunCommand(IpIn(outer_, {"link", "del", outerDevice_}));
  RunCommand({"ip", "route", "del", "unreachable", ipv4Prefix_, "metric", "9999"});
  RunCommand({"ip", "-6", "route", "del", "unreachable", ipv6Prefix_, "metric", "9999"});
  CleanupGuard::Instance().Remove(guardId_);
}

void VethLink::AddInnerDefaultRoutes() {
  RunOrThrow(IpIn(&inner_, {"route", "replace", "default", "via", outerIPv4_}));
  RunOrThrow(IpIn(&inner_, {"-6", "route", "replace", "default", "via", outerIPv6_}));
}

void VethLink::SetInnerUp(bool up) {
  RunOrThrow(IpIn(&inner_, {"link", "set", innerDevice_, up ? "up" : "down"}));
}

std::string VethLink::AddSilentIPv4() {
  const std::string address = IPv4PrefixBase(index_) + "77";
  RunOrThrow(IpIn(outer_, {"neigh", "replace", address, "lladdr", Mac(index_, 0xEE), "dev",
                           outerDevice_, "nud", "permanent"}));
  return address;
}

std::string IcmpResponderPath() {
  return PINGARD_ICMP_RESPONDER_PATH;
}

}  // namespace pingard::testlab
