// Namespace lab for tests: network namespaces, veth links with addresses that
// are unique per run, commands and background servers inside a namespace.
//
// Everything here needs root (CAP_NET_ADMIN, CAP_SYS_ADMIN) except IsRoot,
// RunCommand, TempDirectory and WaitForTcpListener in the root namespace.
// Tests call IsRoot() first and GTEST_SKIP() with a clear message otherwise.
//
// Safety: lab traffic never leaves the machine. Every link gets an IPv4 /24
// from 198.18.0.0/15 (the benchmarking range) and an IPv6 /64 from
// fd70:696e:6761::/48, each guarded in the root namespace by an
// "unreachable ... metric 9999" route, so a lab address whose link is down is
// refused instead of following the default route out. The unreachable route
// is added first and doubles as the lock that keeps concurrent test
// processes from taking the same prefix.
//
// Teardown: destructors stop the processes started inside, delete links,
// routes and namespaces. A test process that dies without running them
// (a crash, an abort, SIGKILL) is cleaned up by a small guard process that
// holds the same cleanup commands and runs them when the test process's end
// of a pipe closes.
//
// Typical use:
//
//   if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for network namespaces";
//   testlab::NetworkNamespace accessPoint("ap");
//   testlab::VethLink link(accessPoint);                 // root <-> accessPoint
//   pid_t server = accessPoint.StartProcess({"busybox", "telnetd", "-F", ...});
//   ASSERT_TRUE(accessPoint.WaitForTcpListener(23, 2000));
//   ... talk to link.InnerIPv4() from the test ...
//   accessPoint.StopProcess(server);                       // or leave it to the destructor
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pingard::testlab {

// True when the process runs with effective uid 0.
bool IsRoot();

// A name unique to this process and call: prefix, pid, counter ("pgap4711n3").
// Keep prefix short when the result names an interface (15 characters at most).
std::string UniqueName(const std::string& prefix);

struct CommandResult {
  int ExitCode = -1;   // exit status; 128 + signal number when killed by a signal
  std::string Output;  // stdout and stderr together
};

// Runs argv (argv[0] searched in PATH) to its end, capturing its output.
CommandResult RunCommand(const std::vector<std::string>& argv);
// Same, and throws std::runtime_error with the command and output unless it exits 0.
std::string RunOrThrow(const std::vector<std::string>& argv);

// Runs fn on a new thread whose network namespace is fresh and empty: only
// "lo", up. Sockets created there live there; name lookups other than
// /etc/hosts fail locally and nothing can leave the machine. Rethrows what fn
// throws. Needs root.
void RunInFreshNetworkNamespace(const std::function<void()>& fn);

// Waits until a TCP socket listens on port (any address) in the caller's
// namespace, polling /proc every few ms; false after timeoutMs.
bool WaitForTcpListener(uint16_t port, int timeoutMs);

// A free TCP port on 127.0.0.1 at the moment of the call.
uint16_t FreeLoopbackPort();

// A private directory under /tmp, removed with its contents on destruction.
// Mode 0755, so a program copied into it can be run by any user.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes a file with the given content and mode; returns its path.
  std::string WriteFile(const std::string& name, const std::string& content, mode_t mode = 0644);
  // Copies an executable into the directory (mode 0755) so that users
  // without access to the build tree (e.g. nobody) can run it.
  std::string CopyExecutable(const std::string& sourcePath);

 private:
  std::string path_;
};

// Options for starting a background process.
struct StartOptions {
  // Wait until the program writes something to file descriptor 3 (or closes
  // it); the lab's own helpers signal readiness that way. 0 = do not wait.
  int ReadyTimeoutMs = 0;
  // File that receives the program's stdout and stderr; empty: /dev/null.
  std::string LogPath;
};

// Background processes started by a test, in the caller's network namespace
// or in the one given by an open namespace descriptor. Whatever still runs
// is stopped on destruction.
class ProcessSet {
 public:
  explicit ProcessSet(int netnsFd = -1) : netnsFd_(netnsFd) {}
  ~ProcessSet();
  ProcessSet(const ProcessSet&) = delete;
  ProcessSet& operator=(const ProcessSet&) = delete;

  // Starts argv (own process group, stdin /dev/null) and returns its pid.
  // Throws when ReadyTimeoutMs is set and readiness does not come.
  pid_t Start(const std::vector<std::string>& argv, const StartOptions& options = {});
  // SIGTERM, then SIGKILL after graceMs; returns the exit status as in
  // CommandResult. Only pids returned by Start are accepted.
  int Stop(pid_t pid, int graceMs = 1000);
  // True while the process has not ended.
  bool IsRunning(pid_t pid);

 private:
  struct Started {
    pid_t Pid;
    int GuardId;
    bool Ended;
    int Status;
  };
  int netnsFd_;
  std::vector<Started> started_;
};

// A network namespace "pg<tag><pid>n<k>" with lo up and, inside it,
// accept_dad=0 and keep_addr_on_down=1 (IPv6 addresses usable at once and
// kept while a link is down). Deleted on destruction.
class NetworkNamespace {
 public:
  explicit NetworkNamespace(const std::string& tag = "lab");
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& Name() const { return name_; }

  // Writes a sysctl inside the namespace, key in dotted form
  // ("net.ipv4.icmp_echo_ignore_all", "net.ipv4.ping_group_range").
  void SetSysctl(const std::string& key, const std::string& value);
  std::string Sysctl(const std::string& key);

  // Convenience for the lab's usual switches.
  void SetEchoIgnored(bool ignored);         // IPv4 and IPv6 echo_ignore_all
  void AllowUnprivilegedPing(bool allowed);  // ping_group_range "0 2147483647" or "1 0"

  // Runs argv inside the namespace to its end.
  CommandResult Run(const std::vector<std::string>& argv);
  std::string RunOrThrow(const std::vector<std::string>& argv);

  // Background processes inside the namespace (see ProcessSet); the
  // destructor stops what is still running before the namespace goes.
  pid_t StartProcess(const std::vector<std::string>& argv, const StartOptions& options = {}) {
    return processes_->Start(argv, options);
  }
  int StopProcess(pid_t pid, int graceMs = 1000) { return processes_->Stop(pid, graceMs); }
  bool IsRunning(pid_t pid) { return processes_->IsRunning(pid); }

  // Runs fn on a thread that has entered this namespace; sockets it creates
  // live here. Rethrows what fn throws.
  void RunInside(const std::function<void()>& fn);

  // WaitForTcpListener inside this namespace.
  bool WaitForTcpListener(uint16_t port, int timeoutMs);

  // Number of links created with this namespace as the inner side; names
  // the next inner device ("eth0", "eth1", ...).
  int NextDeviceIndex() { return devices_++; }

 private:
  std::string name_;
  int nsFd_ = -1;
  int guardId_ = -1;
  int devices_ = 0;
  std::unique_ptr<ProcessSet> processes_;
};

// A veth pair between inner and outer (nullptr: the root namespace), with a
// fresh IPv4 /24 and IPv6 /64: outer .1 / ::1, inner .2 / ::2 (IPv6 added
// nodad). Both ends are up, carry permanent neighbour entries for each other,
// and accept_dad=0 / keep_addr_on_down=1. The inner device is eth<k>.
// Unreachable routes for both prefixes stay in the root namespace for the
// life of the link. Destruction deletes the pair and the routes.
class VethLink {
 public:
  explicit VethLink(NetworkNamespace& inner, NetworkNamespace* outer = nullptr);
  ~VethLink();
  VethLink(const VethLink&) = delete;
  VethLink& operator=(const VethLink&) = delete;

  const std::string& InnerIPv4() const { return innerIPv4_; }    // "198.18.x.2"
  const std::string& OuterIPv4() const { return outerIPv4_; }    // "198.18.x.1"
  const std::string& InnerIPv6() const { return innerIPv6_; }    // "fd70:696e:6761:x::2"
  const std::string& OuterIPv6() const { return outerIPv6_; }    // "fd70:696e:6761:x::1"
  const std::string& IPv4Prefix() const { return ipv4Prefix_; }  // "198.18.x.0/24"
  const std::string& IPv6Prefix() const { return ipv6Prefix_; }  // "fd70:696e:6761:x::/64"
  const std::string& InnerDevice() const { return innerDevice_; }
  const std::string& OuterDevice() const { return outerDevice_; }

  // Default routes inside the inner namespace via the outer addresses, so
  // the inner side can reach further lab prefixes behind the outer one.
  void AddInnerDefaultRoutes();
  // Sets the inner end down or up: cuts the link on the far side while the
  // outer routes stay (setting the outer end down would delete them).
  void SetInnerUp(bool up);
  // An unused address of the IPv4 prefix ("198.18.x.77") whose permanent
  // neighbour entry on the outer end names a MAC nobody has: what the outer
  // side sends there leaves on the link and vanishes, so a TCP connect to it
  // hangs in SYN-SENT (the system gives up only after about two minutes).
  // Goes with the link.
  std::string AddSilentIPv4();

 private:
  NetworkNamespace& inner_;
  NetworkNamespace* outer_;
  int index_ = -1;
  int guardId_ = -1;
  std::string innerIPv4_, outerIPv4_, innerIPv6_, outerIPv6_;
  std::string ipv4Prefix_, ipv6Prefix_, innerDevice_, outerDevice_;
};

// The crafted-ICMP responder program built with the lab (see
// icmp_responder.cpp for its modes). Start it inside a namespace whose own
// echo answers are off (SetEchoIgnored(true)) with ReadyTimeoutMs set.
std::string IcmpResponderPath();

}  // namespace pingard::testlab
