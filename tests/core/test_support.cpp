/*
 * Provides the POSIX side of the core tests' helpers: a scratch working directory, whole-file
 * access, and a network host that stays silent. The two classes undo in their destructors what
 * their constructors set up. SilentNamespaceHost works through shell commands passed to Run; if
 * one fails during set-up, ready_ stays false and error_ keeps the first failure.
 */
#include "tests/core/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pingard::test {

ScopedTempCwd::ScopedTempCwd() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  char pattern[] = "/tmp/pingard-core-XXXXXX";
  path_ = mkdtemp(pattern);
  [[maybe_unused]] const int ignored = chdir(path_.c_str());
}

// Leaves the directory before deleting it, and restores write permission first because a test may
// have left a directory read-only, which would stop rm.
ScopedTempCwd::~ScopedTempCwd() {
  if (!previous_.empty()) [[maybe_unused]]
    const int ignored = chdir(previous_.c_str());
  const std::string command = "chmod -R u+w '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  [[maybe_unused]] const int ignored = std::system(command.c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A missing file reads as an empty string, so only FileExists tells it from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool IsRoot() {
  return geteuid() == 0;
}

namespace {

std::atomic<int> hostCounter{0};

}  // namespace

SilentNamespaceHost::SilentNamespaceHost() {
  if (!IsRoot()) {
    error_ = "needs root";
    return;
  }
  const int pid = static_cast<int>(getpid());
  const int serial = hostCounter.fetch_add(1);
  const std::string tag = std::to_string(pid) + "x" + std::to_string(serial);
  namespace_ = "pgcore" + tag;
  veth_ = "pgc" + tag;
  // Linux interface names hold at most 15 characters. The tail is kept because it ends in the
  // distinguishing serial: pgc4194303x1000 becomes gc4194303x1000.
  if (veth_.size() > 14) veth_ = veth_.substr(veth_.size() - 14);
  // 10.231.0.0/16 cut into /30s by pid and serial.
  const int block = (pid * 4 + serial) % 16384;
  const int third = block / 64;
  const int fourth = (block % 64) * 4;
  const std::string net = "10.231." + std::to_string(third) + ".";
  prefix_ = net + std::to_string(fourth) + "/30";
  const std::string local = net + std::to_string(fourth + 1);
  address_ = net + std::to_string(fourth + 2);

  // The unreachable route keeps the prefix on this machine even while the veth
  // is gone; the permanent neighbour entry keeps the kernel from asking for it.
  routeAdded_ = Run("ip route add unreachable " + prefix_ + " metric 9999");
  ready_ = routeAdded_ && Run("ip netns add " + namespace_) &&
           Run("ip link add " + veth_ + " type veth peer name eth0 netns " + namespace_) &&
           Run("ip -n " + namespace_ + " link set lo up") &&
           Run("ip netns exec " + namespace_ + " sysctl -q -w net.ipv4.icmp_echo_ignore_all=1") &&
           Run("ip -n " + namespace_ + " addr add " + address_ + "/30 dev eth0") &&
           Run("ip -n " + namespace_ + " link set eth0 up") &&
           Run("ip addr add " + local + "/30 dev " + veth_) && Run("ip link set " + veth_ + " up");
}

// The names are set before the first command runs, so a half-finished set-up is cleaned up too;
// without root they stay empty and no command runs.
SilentNamespaceHost::~SilentNamespaceHost() {
  if (!namespace_.empty()) {
    Run("ip link del " + veth_ + " 2>/dev/null");
    Run("ip netns del " + namespace_ + " 2>/dev/null");
  }
  if (routeAdded_) Run("ip route del unreachable " + prefix_ + " metric 9999");
}

bool SilentNamespaceHost::Run(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) == 0) return true;
  if (error_.empty()) error_ = "failed: " + command;
  return false;
}

}  // namespace pingard::test
