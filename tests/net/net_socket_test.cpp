// The socket layer core: interface load count, resolution, bind/connect,
// waits and single receives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/icmp_socket.h"
#include "net/socket_errors.h"
#include "net/socket_interface.h"
#include "net/tcp_socket.h"
#include "tests/lab/lab.h"
#include "tests/net/test_peer.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using testpeer::PeerConnection;
using testpeer::PeerScript;
using testpeer::TestListener;

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
  return text;
}

std::string AddressText(const sockaddr_in6& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
  return text;
}

// Installs a binder for the next first load; restores the previous one.
class BinderScope {
 public:
  explicit BinderScope(SocketLibraryBinder binder) : previous_(SetSocketLibraryBinder(binder)) {}
  ~BinderScope() { SetSocketLibraryBinder(previous_); }

 private:
  SocketLibraryBinder previous_;
};

SocketLibrary MissingLibrary(const std::string&) {
  return SocketLibrary{false, false, false, false};
}
SocketLibrary LegacyOnlyLibrary(const std::string&) {
  return SocketLibrary{true, false, false, false};
}
SocketLibrary LibraryWithAddOn(const std::string&) {
  return SocketLibrary{true, false, true, true};
}

// The binder is consulted only when no socket holds the interface.
#define REQUIRE_UNLOADED_INTERFACE() \
  ASSERT_EQ(SocketInterfaceLoadCount(), 0) << "another object still holds the socket interface"

TEST(SocketInterfaceTest, EverySocketObjectHoldsOneUse) {
  const int32_t before = SocketInterfaceLoadCount();
  {
    TTcpSocket stream;
    EXPECT_EQ(SocketInterfaceLoadCount(), before + 1);
    {
      TIcmpSocket icmp;
      EXPECT_EQ(SocketInterfaceLoadCount(), before + 2);
    }
    EXPECT_EQ(SocketInterfaceLoadCount(), before + 1);
  }
  EXPECT_EQ(SocketInterfaceLoadCount(), before);
  ReleaseSocketInterface();  // never below 0
  EXPECT_GE(SocketInterfaceLoadCount(), 0);
}

TEST(SocketInterfaceTest, SystemInterfaceLoadsWithTheModernResolver) {
  REQUIRE_UNLOADED_INTERFACE();
  TTcpSocket socket;
  EXPECT_TRUE(ModernResolverAvailable());
  EXPECT_FALSE(AddOnResolverAvailable());
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_EQ(socket.SocketHandle, -1);
}

TEST(SocketInterfaceTest, FailedLoadRaisesTheLoadErrorAndCountsNothing) {
  REQUIRE_UNLOADED_INTERFACE();
  BinderScope scope(&MissingLibrary);
  try {
    TTcpSocket socket;
    FAIL() << "construction succeeded without a socket library";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(error.what(), "Error loading Socket interface (ws2_32.dll)!");
    EXPECT_EQ(error.Code(), 0);
  }
  EXPECT_EQ(SocketInterfaceLoadCount(), 0);
}

TEST(SocketInterfaceTest, LaterLoadsKeepTheResolverFlagsOfTheFirst) {
  REQUIRE_UNLOADED_INTERFACE();
  {
    BinderScope scope(&LibraryWithAddOn);
    TTcpSocket first;
    EXPECT_FALSE(ModernResolverAvailable());
    EXPECT_TRUE(AddOnResolverAvailable());
    SetSocketLibraryBinder(&MissingLibrary);  // would fail if it were consulted
    TTcpSocket second;
    EXPECT_FALSE(ModernResolverAvailable());
    EXPECT_TRUE(AddOnResolverAvailable());
  }
  TTcpSocket afterUnload;  // a new load cycle asks the system binder again
  EXPECT_TRUE(ModernResolverAvailable());
}

TEST(LegacyResolverTest, ResolvesLiteralsNamesAndServicesUnderTheLock) {
  REQUIRE_UNLOADED_INTERFACE();
  BinderScope scope(&LegacyOnlyLibrary);
  TTcpSocket socket;
  ASSERT_FALSE(ModernResolverAvailable());

  ResolvedEndpoint service = socket.ResolveEndpoint("127.0.0.1", "telnet");
  EXPECT_TRUE(service.HasIPv4);
  EXPECT_FALSE(service.HasIPv6);
  EXPECT_FALSE(service.UseIPv6);
  EXPECT_EQ(ntohs(service.IPv4Address.sin_port), 23);
  EXPECT_EQ(AddressText(service.IPv4Address), "127.0.0.1");

  ResolvedEndpoint name = socket.ResolveEndpoint("localhost", "8080");
  EXPECT_EQ(ntohs(name.IPv4Address.sin_port), 8080);
  EXPECT_EQ(AddressText(name.IPv4Address), "127.0.0.1");

  ResolvedEndpoint broadcast = socket.ResolveEndpoint("255.255.255.255", "no-such-service");
  EXPECT_EQ(AddressText(broadcast.IPv4Address), "255.255.255.255");
  EXPECT_EQ(broadcast.IPv4Address.sin_port, 0);

  // A lookup must not block other threads' use of the lock forever.
  std::thread other([] { std::lock_guard<std::mutex> lock(SocketInterfaceLock()); });
  other.join();
}

TEST(LegacyResolverTest, AddOnRuleChoosesTheFamilyFromTheHostText) {
  REQUIRE_UNLOADED_INTERFACE();
  BinderScope scope(&LibraryWithAddOn);
  struct Case {
    const char* Host;
    bool PreferIPv4;
    AddressFamily Expected;
    bool ExpectIPv6Address;
  } cases[] = {{"127.0.0.1", true, FamilyIPv4, false},
               {"::1", true, FamilyIPv6, true},
               {"localhost", true, FamilyIPv4, false},
               {"::1", false, FamilyIPv6, true}};
  for (const Case& c : cases) {
    TTcpSocket socket;
    socket.PreferIPv4 = c.PreferIPv4;
    const ResolvedEndpoint endpoint = socket.ResolveEndpoint(c.Host, "23");
    EXPECT_EQ(socket.FamilyChoice, c.Expected) << c.Host;
    EXPECT_EQ(endpoint.HasIPv6, c.ExpectIPv6Address) << c.Host;
    socket.Close();
    EXPECT_EQ(socket.FamilyChoice, FamilyAny) << "Close gives the family choice back";
  }
}

TEST(ResolveEndpointTest, LoopbackTextMeansTheLoopbackOfEitherFamily) {
  TTcpSocket socket;
  ResolvedEndpoint preferred = socket.ResolveEndpoint("127.0.0.1", "80");
  ASSERT_TRUE(preferred.HasIPv4);
  ASSERT_TRUE(preferred.HasIPv6);
  EXPECT_FALSE(preferred.UseIPv6);
  EXPECT_EQ(AddressText(preferred.IPv6Address), "::1");
  EXPECT_EQ(ntohs(preferred.IPv4Address.sin_port), 80);

  socket.PreferIPv4 = false;
  EXPECT_TRUE(socket.ResolveEndpoint("127.0.0.1", "80").UseIPv6);
}

TEST(ResolveEndpointTest, RawSocketIgnoresThePortText) {
  TIcmpSocket icmp;
  ResolvedEndpoint raw = icmp.ResolveEndpoint("127.0.0.1", "12345");
  ASSERT_TRUE(raw.HasIPv4);
  EXPECT_EQ(raw.IPv4Address.sin_port, 0);
  EXPECT_EQ(AddressText(raw.IPv4Address), "127.0.0.1");

  TTcpSocket stream;
  EXPECT_EQ(ntohs(stream.ResolveEndpoint("127.0.0.1", "12345").IPv4Address.sin_port), 12345);
  EXPECT_EQ(ntohs(stream.ResolveEndpoint("localhost", "telnet").IPv4Address.sin_port), 23);
}

TEST(ResolveEndpointTest, AnyAddressIsPassiveInTheChosenFamily) {
  TTcpSocket socket;
  socket.FamilyChoice = FamilyIPv6;
  ResolvedEndpoint any = socket.ResolveEndpoint("0.0.0.0", "0");
  ASSERT_TRUE(any.HasIPv6);
  EXPECT_FALSE(any.HasIPv4);
  EXPECT_TRUE(any.UseIPv6);
  EXPECT_EQ(AddressText(any.IPv6Address), "::");
}

TEST(BindTest, AnyAddressOnAFreshObjectCreatesNothing) {
  TTcpSocket socket;
  socket.Bind("0.0.0.0", "0");
  EXPECT_EQ(socket.SocketHandle, -1);
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_EQ(socket.FamilyChoice, FamilyAny);
}

TEST(BindTest, AnyOtherAddressCreatesAndBindsAtOnce) {
  TTcpSocket socket;
  socket.Bind("127.0.0.1", "0");
  ASSERT_NE(socket.SocketHandle, -1);
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_TRUE(socket.LocalEndpoint.HasIPv4);
  EXPECT_NE(socket.LocalEndpoint.IPv4Address.sin_port, 0);
  EXPECT_EQ(AddressText(socket.LocalEndpoint.IPv4Address), "127.0.0.1");
}

TEST(BindTest, SecondBindFailsAndTheConnectOverwritesIt) {
  TestListener listener;
  TTcpSocket socket;
  socket.Bind("127.0.0.1", "0");
  socket.Bind("0.0.0.0", "0");  // the socket exists now, so this binds and fails
  EXPECT_EQ(socket.ErrorCode, EINVAL);
  socket.Connect("127.0.0.1", listener.PortText());
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_TRUE(socket.RemoteEndpoint.HasIPv4);
  EXPECT_EQ(ntohs(socket.RemoteEndpoint.IPv4Address.sin_port), listener.Port());
}

TEST(ConnectTest, RefusedConnectionPassesTheErrnoThrough) {
  uint16_t closedPort;
  {
    TestListener listener;
    closedPort = listener.Port();
  }
  TTcpSocket socket;
  socket.Connect("127.0.0.1", std::to_string(closedPort));
  EXPECT_EQ(socket.ErrorCode, ECONNREFUSED);
  EXPECT_NE(socket.SocketHandle, -1) << "the handle stays until Close";
  socket.Close();
  EXPECT_EQ(socket.SocketHandle, -1);
  EXPECT_EQ(socket.ErrorCode, 0);
}

// ---- connect within a limit ------------------------------------------------

bool Blocking(int handle) {
  const int flags = ::fcntl(handle, F_GETFL);
  return flags != -1 && (flags & O_NONBLOCK) == 0;
}

TEST(ConnectLimitTest, WithoutALimitTheSystemDecidesAsBefore) {
  TTcpSocket socket;
  EXPECT_EQ(socket.ConnectTimeoutMs, -1);
  TestListener listener;
  socket.Connect("127.0.0.1", listener.PortText());
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_TRUE(Blocking(socket.SocketHandle));
}

// Within the limit, a connect ends as a blocking one would: connected (and
// blocking again, so later sends and waits behave as before) or refused.
TEST(ConnectLimitTest, LimitedConnectEndsAsABlockingOneWould) {
  TestListener listener;
  TTcpSocket socket;
  socket.ConnectTimeoutMs = 2000;
  socket.Connect("127.0.0.1", listener.PortText());
  ASSERT_EQ(socket.ErrorCode, 0);
  EXPECT_TRUE(Blocking(socket.SocketHandle));
  EXPECT_EQ(ntohs(socket.RemoteEndpoint.IPv4Address.sin_port), listener.Port());
  PeerConnection peer(listener.Accept());
  EXPECT_EQ(socket.SendText("hello"), 5);
  EXPECT_EQ(peer.Read(5, 1000), "hello");
  peer.Send("back");
  EXPECT_EQ(socket.ReceiveUntil(1000, "back"), "");
  EXPECT_EQ(socket.ErrorCode, 0);

  uint16_t closedPort;
  {
    TestListener gone;
    closedPort = gone.Port();
  }
  TTcpSocket refused;
  refused.ConnectTimeoutMs = 2000;
  refused.Connect("127.0.0.1", std::to_string(closedPort));
  EXPECT_EQ(refused.ErrorCode, ECONNREFUSED);
  EXPECT_NE(refused.SocketHandle, -1) << "the handle stays until Close";
  EXPECT_TRUE(Blocking(refused.SocketHandle));
}

// A peer whose SYNs vanish: the system would retry for about two minutes.
class SilentPeerConnectTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for a lab namespace";
    Far = std::make_unique<testlab::NetworkNamespace>("cn");
    Link = std::make_unique<testlab::VethLink>(*Far);
    Silent = Link->AddSilentIPv4();
  }
  std::unique_ptr<testlab::NetworkNamespace> Far;
  std::unique_ptr<testlab::VethLink> Link;
  std::string Silent;
};

TEST_F(SilentPeerConnectTest, ConnectGivesUpAtItsLimitWith10060) {
  TTcpSocket socket;
  socket.ConnectTimeoutMs = 300;
  const auto start = std::chrono::steady_clock::now();
  socket.Connect(Silent, "23");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  EXPECT_EQ(socket.ErrorCode, kErrorTimedOut);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 300 + test::kLoadSlackMs) << "the system's own limit is about 127 s";
  EXPECT_NE(socket.SocketHandle, -1) << "the handle stays until Close";
  EXPECT_TRUE(Blocking(socket.SocketHandle));
  socket.Close();
  EXPECT_EQ(socket.ErrorCode, 0);
}

// Whoever gave the connect its limit may call it off meanwhile: the wait is
// asked about that between slices and ends with ECANCELED once the answer
// is yes; a stop that never comes changes nothing.
TEST_F(SilentPeerConnectTest, ConnectStopCallsTheWaitOff) {
  struct StopCase {
    const char* Name;
    int32_t LimitMs;
    int YesAtCall;  // the call of ConnectStop that answers true; 0: none does
    int32_t Error;
    int Calls;  // how many calls there were; -1: more than one, however many
  };
  const std::vector<StopCase> cases = {
      // Far past what the test waits: only the stop ends it.
      {"called off while it waits", 4 * test::kPatientWaitMs, 3, ECANCELED, 3},
      {"called off before it starts", 4 * test::kPatientWaitMs, 1, ECANCELED, 1},
      {"never called off", 300, 0, kErrorTimedOut, -1},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTcpSocket socket;
    socket.ConnectTimeoutMs = c.LimitMs;
    int calls = 0;
    socket.ConnectStop = [&] { return ++calls == c.YesAtCall; };
    socket.Connect(Silent, "23");
    EXPECT_EQ(socket.ErrorCode, c.Error);
    if (c.Calls >= 0) {
      EXPECT_EQ(calls, c.Calls);
    } else {
      EXPECT_GT(calls, 1) << "not asked while it waited";
    }
    EXPECT_TRUE(Blocking(socket.SocketHandle));
  }
}

void NoteSignal(int) {}

// Signals handled elsewhere in the process interrupt the wait for the
// connection; neither end it early nor stretch it.
TEST_F(SilentPeerConnectTest, SignalsDuringTheWaitNeitherEndNorStretchIt) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = NoteSignal;  // no SA_RESTART
  ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
  TTcpSocket socket;
  socket.ConnectTimeoutMs = 600;
  const pthread_t connecting = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      ::pthread_kill(connecting, SIGUSR2);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  socket.Connect(Silent, "23");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  done = true;
  interrupter.join();
  ::sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_EQ(socket.ErrorCode, kErrorTimedOut);
  EXPECT_GE(elapsed, 600);
  EXPECT_LT(elapsed, 600 + test::kLoadSlackMs);
}

TEST(ConnectTest, ExistingSocketFixesTheFamily) {
  TestListener listener6(AF_INET6);
  TTcpSocket socket;
  socket.Bind("::1", "0");
  ASSERT_TRUE(socket.UsesIPv6);
  // "127.0.0.1" is the loopback of the socket's family.
  socket.Connect("127.0.0.1", listener6.PortText());
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_EQ(AddressText(socket.RemoteEndpoint.IPv6Address), "::1");
}

TEST(ConnectTest, TargetWithoutAnAddressOfTheFamilyFailsWithoutConnecting) {
  TestListener listener;
  TTcpSocket socket;
  socket.Bind("::1", "0");
  ASSERT_TRUE(socket.UsesIPv6);
  // Linux would take the cleared address as AF_UNSPEC and report success.
  socket.Connect("127.0.0.2", listener.PortText());
  EXPECT_EQ(socket.ErrorCode, EAFNOSUPPORT);
  EXPECT_FALSE(socket.RemoteEndpoint.HasIPv4 || socket.RemoteEndpoint.HasIPv6);
}

TEST(ConnectTest, PreferenceChoosesTheFamilyOfANewSocket) {
  for (bool preferIPv4 : {true, false}) {
    TestListener listener(preferIPv4 ? AF_INET : AF_INET6);
    TTcpSocket socket;
    socket.PreferIPv4 = preferIPv4;
    socket.Connect("127.0.0.1", listener.PortText());
    EXPECT_EQ(socket.ErrorCode, 0);
    EXPECT_EQ(socket.UsesIPv6, !preferIPv4);
  }
}

TEST(ConnectTest, UnresolvableNameFailsLocally) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root for an empty network namespace";
  testlab::RunInFreshNetworkNamespace([] {
    TTcpSocket socket;
    socket.Connect("pingard-unresolvable.invalid", "23");
    EXPECT_EQ(socket.ErrorCode, EAFNOSUPPORT);
  });
}

TEST(SocketStateTest, CloseOnAFreshObjectLeavesNoError) {
  TTcpSocket socket;
  socket.ErrorCode = 99;
  socket.Close();
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_EQ(socket.SocketHandle, -1);
}

TEST(SocketStateTest, PendingOptionsWaitForTheSocketAndAreUsedUp) {
  TTcpSocket socket;
  socket.SetReceiveBufferSize(61440);
  ASSERT_EQ(socket.PendingOptions.size(), 1u);
  EXPECT_EQ(socket.PendingOptions[0].Value, 61440);
  socket.Bind("127.0.0.1", "0");
  EXPECT_TRUE(socket.PendingOptions.empty());
  int size = 0;
  socklen_t length = sizeof(size);
  ASSERT_EQ(getsockopt(socket.SocketHandle, SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
  EXPECT_GE(size, 61440);  // Linux reports the doubled bookkeeping size
}

TEST(ReceivePacketTest, PendingInputComesFirstWithoutTouchingTheSocket) {
  TTcpSocket socket;  // no platform socket at all
  socket.PendingInput = "kept";
  EXPECT_EQ(socket.ReceivePacket(-1), "kept");
  EXPECT_EQ(socket.ErrorCode, 0);
  EXPECT_TRUE(socket.PendingInput.empty());
}

// A connected pair: the client under test and the accepted peer.
struct ConnectedPair {
  TestListener Listener;
  TTcpSocket Client;
  std::unique_ptr<PeerConnection> Peer;
  ConnectedPair() {
    Client.Connect("127.0.0.1", Listener.PortText());
    if (Client.ErrorCode != 0) throw std::runtime_error("connect failed");
    Peer = std::make_unique<PeerConnection>(Listener.Accept());
  }
};

TEST(ReceivePacketTest, NothingWithinTheTimeOutIs10060AndPeerCloseIs10054) {
  ConnectedPair pair;
  EXPECT_EQ(pair.Client.ReceivePacket(30), "");
  EXPECT_EQ(pair.Client.ErrorCode, kErrorTimedOut);

  pair.Peer->Send("abc");
  EXPECT_EQ(pair.Client.ReceivePacket(1000), "abc");
  EXPECT_EQ(pair.Client.ErrorCode, 0);

  pair.Peer->Close();
  EXPECT_EQ(pair.Client.ReceivePacket(1000), "");
  EXPECT_EQ(pair.Client.ErrorCode, kErrorPeerClosed);
  EXPECT_EQ(pair.Client.ReceivePacket(1000), "") << "stays closed";
  EXPECT_EQ(pair.Client.ErrorCode, kErrorPeerClosed);
}

TEST(WaitReadableTest, TimeOutRules) {
  ConnectedPair pair;
  EXPECT_FALSE(pair.Client.WaitReadable(0)) << "0 only polls";
  EXPECT_EQ(pair.Client.ErrorCode, 0) << "running out is not an error";

  EXPECT_FALSE(pair.Client.WaitReadable(-2));
  EXPECT_EQ(pair.Client.ErrorCode, EINVAL);

  // -1 waits without limit, 1500 at most 1.5 s: both end when data comes.
  for (int32_t timeout : {-1, 1500}) {
    testpeer::ChunkLog started;
    PeerScript script([&] {
      started.WaitForCount(1);
      // Late enough that the wait has begun and must block for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pair.Peer->Send("x");
    });
    started.Add("go");
    EXPECT_TRUE(pair.Client.WaitReadable(timeout)) << timeout;
    EXPECT_EQ(pair.Client.ErrorCode, 0);
    EXPECT_EQ(script.Join(), "");
    EXPECT_EQ(pair.Client.ReceivePacket(0), "x");
  }

  TTcpSocket unconnected;
  EXPECT_FALSE(unconnected.WaitReadable(1000));
  EXPECT_EQ(unconnected.ErrorCode, EBADF) << "no socket: fails at once instead of waiting";
}

TEST(SendTest, PeerThatResetsCostsAnErrorNotTheProcess) {
  ConnectedPair pair;
  pair.Client.SendText("unread");  // unread data makes the peer's close a reset
  pair.Peer->Read(6, 1000);
  pair.Peer->Send("x");
  pair.Peer->Close();
  pair.Client.ReceivePacket(1000);
  int32_t result = 0;
  for (int i = 0; i < 10 && result != -1; ++i) result = pair.Client.SendText("more");
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(pair.Client.ErrorCode == EPIPE || pair.Client.ErrorCode == ECONNRESET)
      << pair.Client.ErrorCode;
}

}  // namespace
}  // namespace pingard
