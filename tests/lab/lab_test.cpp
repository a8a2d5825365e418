// The namespace lab itself: what it creates works, and nothing is left
// behind, not even when the test process dies.
#include "tests/lab/lab.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/wait_until.h"

namespace pingard::testlab {
namespace {

#define REQUIRE_ROOT() \
  if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces; CI runs these as root"

bool NamespaceExists(const std::string& name) {
  return RunOrThrow({"ip", "netns", "list"}).find(name + " ") != std::string::npos ||
         RunOrThrow({"ip", "netns", "list"}).find(name + "\n") != std::string::npos;
}

bool RootRouteExists(const std::string& prefix, bool ipv6) {
  std::vector<std::string> argv{"ip"};
  if (ipv6) argv.push_back("-6");
  argv.insert(argv.end(), {"route", "show", prefix});
  return !RunOrThrow(argv).empty();
}

// Polls a condition that an outside process makes true (the guard's cleanup).
bool Eventually(const std::function<bool()>& condition, int timeoutMs) {
  return test::WaitUntil(condition, timeoutMs, {}, 20);
}

TEST(LabTest, NamespaceIsPreparedAndDeleted) {
  REQUIRE_ROOT();
  std::string name;
  {
    NetworkNamespace space("t");
    name = space.Name();
    EXPECT_TRUE(NamespaceExists(name));
    EXPECT_LE(name.size(), 15u + 5u);
    EXPECT_EQ(space.Sysctl("net.ipv6.conf.default.accept_dad"), "0");
    EXPECT_EQ(space.Sysctl("net.ipv6.conf.all.keep_addr_on_down"), "1");
    const std::string rootRange = RunOrThrow({"cat", "/proc/sys/net/ipv4/ping_group_range"});
    space.AllowUnprivilegedPing(true);
    EXPECT_EQ(space.RunOrThrow({"cat", "/proc/sys/net/ipv4/ping_group_range"}), "0\t2147483647\n");
    EXPECT_EQ(RunOrThrow({"cat", "/proc/sys/net/ipv4/ping_group_range"}), rootRange)
        << "the root namespace is untouched";
  }
  EXPECT_FALSE(NamespaceExists(name));
}

TEST(LabTest, LinkCarriesBothFamiliesAndLeavesNothingBehind) {
  REQUIRE_ROOT();
  std::string v4Prefix, v6Prefix, outerDevice;
  {
    NetworkNamespace space("t");
    VethLink link(space);
    v4Prefix = link.IPv4Prefix();
    v6Prefix = link.IPv6Prefix();
    outerDevice = link.OuterDevice();
    EXPECT_EQ(link.InnerDevice(), "eth0");
    EXPECT_TRUE(RootRouteExists(v4Prefix, false));
    EXPECT_TRUE(RootRouteExists(v6Prefix, true));
    EXPECT_NE(RunOrThrow({"ip", "route", "show", v4Prefix}).find("unreachable"), std::string::npos);

    // A TCP listener inside, reached from the root namespace over each family.
    for (const std::string& address : {link.InnerIPv4(), link.InnerIPv6()}) {
      SCOPED_TRACE(address);
      const bool ipv6 = address.find(':') != std::string::npos;
      int listener = -1;
      space.RunInside([&] {
        listener = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage any{};
        any.ss_family = static_cast<sa_family_t>(ipv6 ? AF_INET6 : AF_INET);
        reinterpret_cast<sockaddr_in*>(&any)->sin_port = htons(4711);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any),
                         ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)),
                  0);
        ASSERT_EQ(::listen(listener, 1), 0);
      });
      EXPECT_TRUE(space.WaitForTcpListener(4711, 1000));
      const int client = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_storage target{};
      socklen_t length;
      if (ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(4711);
        inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
        length = sizeof(*v6);
      } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(4711);
        inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
        length = sizeof(*v4);
      }
      EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target), length), 0);
      ::close(client);
      ::close(listener);
    }
  }
  EXPECT_FALSE(RootRouteExists(v4Prefix, false));
  EXPECT_FALSE(RootRouteExists(v6Prefix, true));
  EXPECT_NE(RunCommand({"ip", "link", "show", outerDevice}).ExitCode, 0);
}

TEST(LabTest, ConcurrentLinksGetDistinctPrefixes) {
  REQUIRE_ROOT();
  NetworkNamespace first("t");
  NetworkNamespace second("t");
  VethLink a(first);
  VethLink b(second);
  VethLink between(second, &first);
  EXPECT_NE(a.IPv4Prefix(), b.IPv4Prefix());
  EXPECT_NE(b.IPv4Prefix(), between.IPv4Prefix());
  EXPECT_EQ(between.InnerDevice(), "eth1");
}

TEST(LabTest, BackgroundProcessesStartReadyAndStop) {
  REQUIRE_ROOT();
  NetworkNamespace space("t");
  StartOptions ready;
  ready.ReadyTimeoutMs = 5000;
  const pid_t responder = space.StartProcess({IcmpResponderPath(), "silent"}, ready);
  EXPECT_TRUE(space.IsRunning(responder));
  EXPECT_EQ(space.StopProcess(responder), 128 + SIGTERM);
  EXPECT_FALSE(space.IsRunning(responder));

  StartOptions never;
  never.ReadyTimeoutMs = 100;
  EXPECT_THROW(space.StartProcess({"sleep", "30"}, never), std::runtime_error);

  const pid_t sleeper = space.StartProcess({"sleep", "30"});
  EXPECT_THROW(space.StopProcess(sleeper + 100000), std::invalid_argument);
  // Left running: the namespace's destructor stops it.
}

TEST(LabTest, FreshNamespaceHasOnlyLoopback) {
  REQUIRE_ROOT();
  std::vector<std::string> names;
  RunInFreshNetworkNamespace([&] {
    struct if_nameindex* list = if_nameindex();
    for (struct if_nameindex* entry = list; entry != nullptr && entry->if_index != 0; ++entry) {
      names.emplace_back(entry->if_name);
    }
    if_freenameindex(list);
  });
  EXPECT_EQ(names, std::vector<std::string>{"lo"});
}

TEST(LabTest, ProcessSetWorksInTheRootNamespaceWithoutRoot) {
  ProcessSet processes;
  TempDirectory directory;
  const std::string log = directory.File("log");
  StartOptions options;
  options.LogPath = log;
  options.ReadyTimeoutMs = 5000;
  // Any program can signal readiness by writing to descriptor 3.
  const pid_t echo =
      processes.Start({"sh", "-c", "echo started; echo >&3; exec 3>&-; exec sleep 30"}, options);
  EXPECT_TRUE(processes.IsRunning(echo));
  EXPECT_EQ(processes.Stop(echo), 128 + SIGTERM);
  std::ifstream file(log);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "started");
}

// The guard cleans up after a test process that dies without destructors.
TEST(LabDeathTest, CrashedProcessLeavesNothingBehind) {
  REQUIRE_ROOT();
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with its own guard
  // The child is this binary run anew, so it finds the file by its parent's pid.
  auto namesFile = [](pid_t parent) { return "/tmp/pingard-lab-crash-" + std::to_string(parent); };
  const std::string names = namesFile(::getpid());
  EXPECT_DEATH(
      {
        NetworkNamespace space("crash");
        VethLink link(space);
        space.StartProcess({"sleep", "30"});
        std::ofstream(namesFile(::getppid())) << space.Name() << "\n" << link.IPv4Prefix() << "\n";
        std::abort();
      },
      "");
  std::ifstream file(names);
  ::unlink(names.c_str());
  std::string space, prefix;
  std::getline(file, space);
  std::getline(file, prefix);
  ASSERT_FALSE(space.empty());
  EXPECT_TRUE(Eventually([&] { return !NamespaceExists(space); }, 5000));
  EXPECT_TRUE(Eventually([&] { return !RootRouteExists(prefix, false); }, 5000));
}

}  // namespace
}  // namespace pingard::testlab
