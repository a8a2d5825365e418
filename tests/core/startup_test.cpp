#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/controller.h"
#include "core/error_text.h"
#include "net/socket_errors.h"
#include "tests/core/controller_internals.h"
#include "tests/core/test_support.h"

namespace pingard {
namespace {

using test::CrLf;
using test::FakeView;
using test::LoopbackDefaults;
using test::ReadFile;
using test::ScopedTempCwd;
using test::WriteFile;

// PingInterval=60000 differs from the 2000 that start-up fills in for a missing key, so finding it
// unchanged in the file afterwards shows that the present value was kept.
std::vector<std::string> ConstantsLines() {
  return {"[Constants]", "MaxTimeouts=5", "PingInterval=60000"};
}

std::vector<std::string> HostLines(int n, const std::string& resetFlag) {
  const std::string row = std::to_string(n);
  return {"[Host" + row + "]", "DisplayName=h" + row, "Hostname=127.0.0." + row, "Timeout=1000",
          "TimeoutDoReset=" + resetFlag};
}

// Hosts 1 to 3 get the reset flag 1 and host 4 gets 0, the same split that the defaults use. The
// expected arrays {true, true, true, false} in the tests below depend on it.
std::vector<std::string> AllHostLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= 4; ++n) {
    const auto host = HostLines(n, n < 4 ? "1" : "0");
    lines.insert(lines.end(), host.begin(), host.end());
  }
  return lines;
}

// Concatenates the parts in the order given. That order becomes the order of sections in the file,
// which the tests compare as text, so swapping two parts changes both the input and the
// expectation.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One start-up and shutdown in a fresh directory.
struct StartUpResult {
  // Empty when start-up succeeded, otherwise the message that FormCreate returned.
  std::string error;
  // Read after FormDestroy, so it includes whatever start-up or shutdown wrote.
  std::string fileAfter;
  std::vector<std::string> challenges;
  // Runs parallel to challenges: the entry at one index answers the challenge at the same index.
  std::vector<std::string> answers;
  std::string resetHost;
  int32_t maxTimeouts = 0;
  int32_t pingInterval = 0;
  std::array<std::string, 4> names;
  // The monitor's address text, not the configured host: a Hostname of localhost appears here as
  // 127.0.0.1.
  std::array<std::string, 4> addresses;
  std::array<bool, 4> resetEnabled{};
  // An entry stays 0 when that host has no ping worker.
  std::array<int32_t, 4> timeouts{};
  bool workersCreated = false;
};

StartUpResult StartUp(const std::string* file, EditionDefaults defaults = LoopbackDefaults()) {
  ScopedTempCwd dir;
  if (file != nullptr) WriteFile(dir.File("watchdog.ini"), *file);
  FakeView view;
  LoopDispatcher dispatcher;
  MainController controller(view, dispatcher, std::move(defaults), ResetSessionFactory());
  StartUpResult run;
  run.error = controller.FormCreate();
  run.workersCreated = controller.WorkersCreated();
  run.challenges = Internals(controller).Challenges;
  run.answers = Internals(controller).Answers;
  run.resetHost = Internals(controller).ResetHostName;
  run.maxTimeouts = Internals(controller).MaxTimeouts;
  run.pingInterval = Internals(controller).PingInterval.load();
  for (size_t i = 0; i < 4; ++i) {
    run.names[i] = view.HostText(static_cast<int32_t>(i), HostColumn::Name);
    run.addresses[i] = Internals(controller).Monitors[i]->AddressText;
    run.resetEnabled[i] = Internals(controller).Monitors[i]->ResetEnabled;
    if (Internals(controller).PingThreads[i])
      run.timeouts[i] = Internals(controller).PingThreads[i]->ProbeTimeout();
    EXPECT_EQ(Internals(controller).Monitors[i]->DisplayName,
              run.error.empty() ? run.names[i] : "");
  }
  controller.FormDestroy();
  EXPECT_FALSE(controller.HasAbandonedThreads());
  run.fileAfter = ReadFile(dir.File("watchdog.ini"));
  return run;
}

// Index i here and index i in kDefaultAnswers form one step of the script, so both lists must keep
// the same length and order.
const std::vector<std::string> kDefaultChallenges = {"password:", "Command>", "(y/n)?"};
const std::vector<std::string> kDefaultAnswers = {"tulvexon", "reset system", "y"};

// ---- the file written from nothing ------------------------------------------

std::string ExpectedFreshFile(const EditionDefaults& defaults) {
  // The order of sections and keys is part of the expectation, because the result is compared as
  // one string with CRLF line ends.
  std::vector<std::string> lines = {"[Constants]",
                                    "MaxTimeouts=5",
                                    "PingInterval=2000",
                                    "[ResetHost]",
                                    std::string("Hostname=") + kDefaultResetHost,
                                    "ChallengesCount=3",
                                    "Challenge1=password:",
                                    "Answer1=tulvexon",
                                    "Challenge2=Command>",
                                    "Answer2=reset system",
                                    "Challenge3=(y/n)?",
                                    "Answer3=y"};
  // Array index i belongs to section Host(i+1): index 0 fills [Host1] and index 3 fills [Host4],
  // the only one whose reset flag is 0.
  for (size_t i = 0; i < 4; ++i) {
    lines.push_back("[Host" + std::to_string(i + 1) + "]");
    lines.push_back("DisplayName=" + defaults.DisplayNames[i]);
    lines.push_back("Hostname=" + defaults.HostAddresses[i]);
    lines.push_back("Timeout=1000");
    lines.push_back(i < 3 ? "TimeoutDoReset=1" : "TimeoutDoReset=0");
  }
  return CrLf(lines);
}

bool LoopbackUp() {
  // The socket serves only as a handle for the interface ioctls; nothing is sent through it.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  // Copies at most IFNAMSIZ - 1 characters into a zeroed struct, so the name stays terminated.
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads the current flags first, so that setting IFF_UP keeps the other bits as they are.
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  // The OR promotes the short field to int, hence the cast back. If the read above failed, this
  // value goes unused, because ok stops the second ioctl.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return ok;
}

// Holds a function rather than the defaults themselves, so the child and the parent can each build
// the same set for the start and for the expected file.
struct EditionCase {
  const char* name;
  EditionDefaults (*defaults)();
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const EditionCase& c, std::ostream* os) {
  *os << c.name;
}

// Carries no state of its own; it only gives TEST_P the parameter type. The directory and the
// child process belong to the test body.
class FreshStartInEmptyNamespace : public ::testing::TestWithParam<EditionCase> {};

// The edition defaults name public hosts and the access point, so this start
// runs in a child inside a new, empty network namespace (only lo): every
// lookup and probe there fails on this machine.
TEST_P(FreshStartInEmptyNamespace, WritesEveryDefaultInOrder) {
  // unshare with CLONE_NEWNET needs CAP_SYS_ADMIN, so without root the test is reported as skipped
  // rather than failed.
  if (!test::IsRoot()) GTEST_SKIP() << "needs root for a private network namespace";
  // Created before the fork, so parent and child use the same directory and the parent can read
  // what the child wrote.
  ScopedTempCwd dir;
  // unshare moves only the calling process into the new namespace. Doing it in a child keeps the
  // network of the test runner, and so of the tests that follow, unchanged.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Must come before the controller exists, so that its lookups and probes start inside the
    // empty namespace. Exit code 3 means the namespace could not be set up, and 4 below means
    // FormCreate returned an error.
    if (unshare(CLONE_NEWNET) != 0 || !LoopbackUp()) _exit(3);
    FakeView view;
    LoopDispatcher dispatcher;
    MainController controller(view, dispatcher, GetParam().defaults(), ResetSessionFactory());
    const std::string error = controller.FormCreate();
    // Called explicitly because _exit runs no destructors.
    controller.FormDestroy();
    // _exit instead of exit or return: the child must not go on into the remaining tests, flush
    // inherited output a second time or run the destructor of dir while the parent still needs the
    // file.
    _exit(error.empty() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only if the child exited by itself; a child killed by a signal is
  // caught here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string path = dir.File("watchdog.ini");
  // The parent reads the file only after waitpid, when the child can no longer be writing it.
  EXPECT_EQ(ReadFile(path), ExpectedFreshFile(GetParam().defaults()));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. Only the owner may read or write the file, which contains
  // the login answers; a plain create with mode 0666 under the common umask 022 would give 0644
  // and fail here.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The lambda turns the case name into the test name suffix, so names must be unique and contain
// only letters, digits and underscores. The same holds for the other tables below.
INSTANTIATE_TEST_SUITE_P(Editions, FreshStartInEmptyNamespace,
                         ::testing::Values(EditionCase{"Edition104", Edition104Defaults},
                                           EditionCase{"Edition10", Edition10Defaults}),
                         [](const auto& p) { return std::string(p.param.name); });

// The two editions differ in their first two hosts and share the third and fourth. Display names
// repeat the host name except for the fourth, which is shown as AP.
TEST(EditionDefaults, HostsAndNames) {
  const EditionDefaults a = Edition104Defaults();
  EXPECT_EQ(a.HostAddresses, (std::array<std::string, 4>{"dns.google", "one.one.one.one",
                                                         "dns.quad9.net", kDefaultResetHost}));
  EXPECT_EQ(a.DisplayNames,
            (std::array<std::string, 4>{"dns.google", "one.one.one.one", "dns.quad9.net", "AP"}));
  const EditionDefaults b = Edition10Defaults();
  EXPECT_EQ(b.HostAddresses[0], "www.google.com");
  EXPECT_EQ(b.HostAddresses[1], "www.cloudflare.com");
  EXPECT_EQ(b.HostAddresses[2], a.HostAddresses[2]);
  EXPECT_EQ(b.HostAddresses[3], a.HostAddresses[3]);
  EXPECT_EQ(b.DisplayNames[1], "www.cloudflare.com");
  EXPECT_EQ(b.DisplayNames[3], "AP");
}

// Shows where missing keys go. [ResetHost] exists, so its count and script lines are added at the
// end of that section, ahead of [Host1]. [Constants] does not exist, so the whole section is
// appended after the last host.
TEST(StartUp, FileWithOnlyHostsGetsEveryOtherKeyInOrder) {
  const std::string file = CrLf(Join({{"[ResetHost]", "Hostname=127.0.0.1"}, AllHostLines()}));
  const StartUpResult run = StartUp(&file);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.fileAfter,
            CrLf(Join({{"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=3",
                        "Challenge1=password:", "Answer1=tulvexon", "Challenge2=Command>",
                        "Answer2=reset system", "Challenge3=(y/n)?", "Answer3=y"},
                       AllHostLines(),
                       {"[Constants]", "MaxTimeouts=5", "PingInterval=2000"}})));
  EXPECT_EQ(run.maxTimeouts, 5);
  EXPECT_EQ(run.pingInterval, 2000);
  EXPECT_EQ(run.names, (std::array<std::string, 4>{"h1", "h2", "h3", "h4"}));
  EXPECT_EQ(run.addresses,
            (std::array<std::string, 4>{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}));
  EXPECT_EQ(run.resetEnabled, (std::array<bool, 4>{true, true, true, false}));
  EXPECT_EQ(run.timeouts, (std::array<int32_t, 4>{1000, 1000, 1000, 1000}));
  EXPECT_TRUE(run.workersCreated);
}

// ---- the reset script ------------------------------------------------------

struct ScriptCase {
  const char* name;
  // The complete [ResetHost] section, header included, before start-up; resetHostOut is the same
  // section afterwards.
  std::vector<std::string> resetHostIn;
  std::vector<std::string> resetHostOut;
  std::vector<std::string> challenges;
  std::vector<std::string> answers;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class ChallengesCount : public ::testing::TestWithParam<ScriptCase> {};

// Puts the section under test between constants and hosts that are already complete. Comparing the
// whole file then also catches a write that lands in another section.
TEST_P(ChallengesCount, ScriptReadAndWrittenBack) {
  const ScriptCase& c = GetParam();
  const std::string file = CrLf(Join({ConstantsLines(), c.resetHostIn, AllHostLines()}));
  const StartUpResult run = StartUp(&file);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.fileAfter, CrLf(Join({ConstantsLines(), c.resetHostOut, AllHostLines()})));
  EXPECT_EQ(run.challenges, c.challenges);
  EXPECT_EQ(run.answers, c.answers);
}

// Has no ChallengesCount and no Answer2, so a case built on it shows both replaced lines and added
// ones.
const std::vector<std::string> kOldScript = {"[ResetHost]", "Hostname=127.0.0.1", "Challenge1=old",
                                             "Answer1=x", "Challenge2=c2"};
// Keys that exist are replaced where they stand and missing ones are appended in the order they
// are written. Challenge1, Answer1 and Challenge2 therefore keep their lines, while
// ChallengesCount, written first but absent from the old section, lands after them, followed by
// Answer2, Challenge3 and Answer3.
const std::vector<std::string> kDefaultScriptOverOld = {
    "[ResetHost]",          "Hostname=127.0.0.1",  "Challenge1=password:",
    "Answer1=tulvexon",     "Challenge2=Command>", "ChallengesCount=3",
    "Answer2=reset system", "Challenge3=(y/n)?",   "Answer3=y"};

// Inserts at index 2, after the section header and Hostname, so lines must hold at least two
// entries. The vector is taken by value, which leaves the shared kOldScript unchanged.
std::vector<std::string> With(std::vector<std::string> lines, const std::string& extra) {
  lines.insert(lines.begin() + 2, extra);
  return lines;
}

// A count that is absent, empty, not a number or 0 replaces the script with the three default
// steps. -2 is kept and yields no steps. A count of 5 with three pairs present yields two empty
// steps, and nothing is added to the file. $1 is read as hexadecimal 1. Key names match in any
// case; reading strips quotes and outer spaces, so " login: " becomes "login:", while the file
// keeps its own spelling.
INSTANTIATE_TEST_SUITE_P(
    Table, ChallengesCount,
    ::testing::Values(
        ScriptCase{"Absent", kOldScript, kDefaultScriptOverOld, kDefaultChallenges,
                   kDefaultAnswers},
        ScriptCase{"Empty",
                   With(kOldScript, "ChallengesCount="),
                   {"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=3",
                    "Challenge1=password:", "Answer1=tulvexon", "Challenge2=Command>",
                    "Answer2=reset system", "Challenge3=(y/n)?", "Answer3=y"},
                   kDefaultChallenges,
                   kDefaultAnswers},
        ScriptCase{"NotANumber",
                   With(kOldScript, "ChallengesCount=three"),
                   {"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=3",
                    "Challenge1=password:", "Answer1=tulvexon", "Challenge2=Command>",
                    "Answer2=reset system", "Challenge3=(y/n)?", "Answer3=y"},
                   kDefaultChallenges,
                   kDefaultAnswers},
        ScriptCase{"Zero",
                   With(kOldScript, "ChallengesCount=0"),
                   {"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=3",
                    "Challenge1=password:", "Answer1=tulvexon", "Challenge2=Command>",
                    "Answer2=reset system", "Challenge3=(y/n)?", "Answer3=y"},
                   kDefaultChallenges,
                   kDefaultAnswers},
        ScriptCase{"Negative",
                   With(kOldScript, "ChallengesCount=-2"),
                   With(kOldScript, "ChallengesCount=-2"),
                   {},
                   {}},
        ScriptCase{
            "LargerThanTheKeysPresent",
            {"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=5", "Challenge1=a:", "Answer1=1",
             "Challenge2=b:", "Answer2=2", "Challenge3=c:", "Answer3=3"},
            {"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=5", "Challenge1=a:", "Answer1=1",
             "Challenge2=b:", "Answer2=2", "Challenge3=c:", "Answer3=3"},
            {"a:", "b:", "c:", "", ""},
            {"1", "2", "3", "", ""}},
        ScriptCase{"QuotedAnswerAndKeysInAnyCase",
                   {"[ResetHost]", "Hostname=127.0.0.1", "challengescount=2",
                    "CHALLENGE2=\"Command>\"", "answer2=\"y\"", "Challenge1= login: "},
                   {"[ResetHost]", "Hostname=127.0.0.1", "challengescount=2",
                    "CHALLENGE2=\"Command>\"", "answer2=\"y\"", "Challenge1= login: "},
                   {"login:", "Command>"},
                   {"", "y"}},
        ScriptCase{"HexCount",
                   {"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=$1", "Challenge1=p",
                    "Answer1=q"},
                   {"[ResetHost]", "Hostname=127.0.0.1", "ChallengesCount=$1", "Challenge1=p",
                    "Answer1=q"},
                   {"p"},
                   {"q"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The count is the largest int32_t. Taken literally, each list would need 2147483647 strings,
// about 64 GiB at 32 bytes per string object, before any text.
TEST(ChallengesCountHuge, DoesNotFillTheMemory) {
  const std::string file = CrLf(Join({ConstantsLines(),
                                      {"[ResetHost]", "Hostname=127.0.0.1",
                                       "ChallengesCount=2147483647", "Challenge1=a", "Answer2=b"},
                                      AllHostLines()}));
  const StartUpResult run = StartUp(&file);
  ASSERT_EQ(run.error, "");
  // The session plays "a", then waits for an empty prompt that never comes:
  // the same as with two thousand million empty steps.
  ASSERT_GE(run.challenges.size(), 3u);
  // Any cut-off from 3 to 1000 entries passes, so the test does not fix the exact limit.
  EXPECT_LE(run.challenges.size(), 1000u);
  EXPECT_EQ(run.challenges[0], "a");
  // Step 2 has an answer but no challenge. The cut must come after it, or the "b" checked next
  // would be lost.
  EXPECT_EQ(run.challenges[1], "");
  EXPECT_EQ(run.answers[1], "b");
  // A shortened script must shorten both lists alike, since they are read by the same index.
  EXPECT_EQ(run.challenges.size(), run.answers.size());
}

// ---- host sections and other values ---------------------------------------

struct HostCase {
  const char* name;
  // The whole file before start-up, not just one section; fileOut is the whole file after
  // shutdown.
  std::vector<std::string> fileIn;
  std::vector<std::string> fileOut;
  std::array<std::string, 4> names;
  std::array<std::string, 4> addresses;
  std::array<bool, 4> resetEnabled;
  std::array<int32_t, 4> timeouts;
  // The configured text of the reset host, which stays a name such as localhost and is not turned
  // into an address.
  const char* resetHost;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.name;
}

class HostSettings : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostSettings, ReadAndWrittenBack) {
  const HostCase& c = GetParam();
  const std::string file = CrLf(c.fileIn);
  const StartUpResult run = StartUp(&file);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.fileAfter, CrLf(c.fileOut));
  EXPECT_EQ(run.names, c.names);
  EXPECT_EQ(run.addresses, c.addresses);
  EXPECT_EQ(run.resetEnabled, c.resetEnabled);
  EXPECT_EQ(run.timeouts, c.timeouts);
  EXPECT_EQ(run.resetHost, c.resetHost);
}

// A valid count of 1 with its pair present, so the default script is not written and the host
// cases differ only in the lines under test.
const std::vector<std::string> kScript = {"ChallengesCount=1", "Challenge1=p", "Answer1=q"};

// resetHostLines go directly after the [ResetHost] header and before the script. hosts must be
// passed in the order wanted in the file, since nothing is sorted or numbered here.
std::vector<std::string> Config(std::vector<std::string> resetHostLines,
                                std::vector<std::vector<std::string>> hosts) {
  std::vector<std::string> lines = ConstantsLines();
  lines.push_back("[ResetHost]");
  lines.insert(lines.end(), resetHostLines.begin(), resetHostLines.end());
  lines.insert(lines.end(), kScript.begin(), kScript.end());
  for (const auto& host : hosts) lines.insert(lines.end(), host.begin(), host.end());
  return lines;
}

// These four arrays are the expected results for HostLines(1) to HostLines(4) with the flags 1, 1,
// 1 and 0. Changing HostLines means changing them too.
const std::array<std::string, 4> kNames = {"h1", "h2", "h3", "h4"};
const std::array<std::string, 4> kAddresses = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
constexpr std::array<bool, 4> kEnabled = {true, true, true, false};
constexpr std::array<int32_t, 4> kTimeouts = {1000, 1000, 1000, 1000};

INSTANTIATE_TEST_SUITE_P(
    Table, HostSettings,
    ::testing::Values(
        HostCase{"Unchanged",
                 Config({"Hostname=127.0.0.1"}, {HostLines(1, "1"), HostLines(2, "1"),
                                                 HostLines(3, "1"), HostLines(4, "0")}),
                 Config({"Hostname=127.0.0.1"}, {HostLines(1, "1"), HostLines(2, "1"),
                                                 HostLines(3, "1"), HostLines(4, "0")}),
                 kNames, kAddresses, kEnabled, kTimeouts, "127.0.0.1"},
        HostCase{
            "EmptyHostnameTakesTheDefaultAddress",
            Config({"Hostname=127.0.0.1"},
                   {HostLines(1, "1"),
                    {"[Host2]", "DisplayName=h2", "Hostname=", "Timeout=1000", "TimeoutDoReset=1"},
                    HostLines(3, "1"),
                    HostLines(4, "0")}),
            Config({"Hostname=127.0.0.1"}, {HostLines(1, "1"),
                                            {"[Host2]", "DisplayName=h2", "Hostname=127.0.0.12",
                                             "Timeout=1000", "TimeoutDoReset=1"},
                                            HostLines(3, "1"),
                                            HostLines(4, "0")}),
            kNames,
            {"127.0.0.1", "127.0.0.12", "127.0.0.3", "127.0.0.4"},
            kEnabled,
            kTimeouts,
            "127.0.0.1"},
        HostCase{"EmptyDisplayNameStaysEmpty",
                 Config({"Hostname=127.0.0.1"}, {HostLines(1, "1"),
                                                 {"[Host2]", "DisplayName=", "Hostname=127.0.0.2",
                                                  "Timeout=1000", "TimeoutDoReset=1"},
                                                 HostLines(3, "1"),
                                                 HostLines(4, "0")}),
                 Config({"Hostname=127.0.0.1"}, {HostLines(1, "1"),
                                                 {"[Host2]", "DisplayName=", "Hostname=127.0.0.2",
                                                  "Timeout=1000", "TimeoutDoReset=1"},
                                                 HostLines(3, "1"),
                                                 HostLines(4, "0")}),
                 {"h1", "", "h3", "h4"},
                 kAddresses,
                 kEnabled,
                 kTimeouts,
                 "127.0.0.1"},
        HostCase{"EmptyResetHostStaysEmpty",
                 Config({"Hostname="}, {HostLines(1, "1"), HostLines(2, "1"), HostLines(3, "1"),
                                        HostLines(4, "0")}),
                 Config({"Hostname="}, {HostLines(1, "1"), HostLines(2, "1"), HostLines(3, "1"),
                                        HostLines(4, "0")}),
                 kNames, kAddresses, kEnabled, kTimeouts, ""},
        HostCase{"NumbersInOtherForms",
                 Config({"Hostname=127.0.0.1"}, {{"[Host1]", "DisplayName=h1", "Hostname=127.0.0.1",
                                                  "Timeout=0x3E8", "TimeoutDoReset=2"},
                                                 {"[Host2]", "DisplayName=h2", "Hostname=127.0.0.2",
                                                  "Timeout=$1F4", "TimeoutDoReset=yes"},
                                                 {"[Host3]", "DisplayName=h3", "Hostname=127.0.0.3",
                                                  "Timeout=+250", "TimeoutDoReset=0"},
                                                 {"[Host4]", "DisplayName=h4", "Hostname=127.0.0.4",
                                                  "Timeout=soon", "TimeoutDoReset=yes"}}),
                 Config({"Hostname=127.0.0.1"}, {{"[Host1]", "DisplayName=h1", "Hostname=127.0.0.1",
                                                  "Timeout=1000", "TimeoutDoReset=1"},
                                                 {"[Host2]", "DisplayName=h2", "Hostname=127.0.0.2",
                                                  "Timeout=500", "TimeoutDoReset=1"},
                                                 {"[Host3]", "DisplayName=h3", "Hostname=127.0.0.3",
                                                  "Timeout=250", "TimeoutDoReset=0"},
                                                 {"[Host4]", "DisplayName=h4", "Hostname=127.0.0.4",
                                                  "Timeout=1000", "TimeoutDoReset=0"}}),
                 kNames,
                 kAddresses,
                 {true, true, false, false},
                 {1000, 500, 250, 1000},
                 "127.0.0.1"},
        HostCase{"DialogSpellingReplacedOnTheSameLine",
                 Config({"Hostname=127.0.0.1"}, {{"[Host1]", "HostName=127.0.0.1", "DisplayName=h1",
                                                  "Timeout=1000", "TimeoutDoReset=1"},
                                                 HostLines(2, "1"),
                                                 HostLines(3, "1"),
                                                 HostLines(4, "0")}),
                 Config({"Hostname=127.0.0.1"}, {{"[Host1]", "Hostname=127.0.0.1", "DisplayName=h1",
                                                  "Timeout=1000", "TimeoutDoReset=1"},
                                                 HostLines(2, "1"),
                                                 HostLines(3, "1"),
                                                 HostLines(4, "0")}),
                 kNames, kAddresses, kEnabled, kTimeouts, "127.0.0.1"},
        HostCase{"NameResolvesButStaysInTheFile",
                 Config({"Hostname=localhost"}, {{"[Host1]", "DisplayName=h1", "Hostname=localhost",
                                                  "Timeout=1000", "TimeoutDoReset=1"},
                                                 HostLines(2, "1"),
                                                 HostLines(3, "1"),
                                                 HostLines(4, "0")}),
                 Config({"Hostname=localhost"}, {{"[Host1]", "DisplayName=h1", "Hostname=localhost",
                                                  "Timeout=1000", "TimeoutDoReset=1"},
                                                 HostLines(2, "1"),
                                                 HostLines(3, "1"),
                                                 HostLines(4, "0")}),
                 kNames, kAddresses, kEnabled, kTimeouts, "localhost"},
        HostCase{
            "QuotedValuesLoseTheirQuotesOnWriteBack",
            Config({"Hostname='127.0.0.1'"},
                   {{"[Host1]", "DisplayName=\" gw \"", "Hostname=\"127.0.0.1\"", "Timeout=1000",
                     "TimeoutDoReset=1"},
                    HostLines(2, "1"),
                    HostLines(3, "1"),
                    HostLines(4, "0")}),
            Config({"Hostname=127.0.0.1"}, {{"[Host1]", "DisplayName= gw ", "Hostname=127.0.0.1",
                                             "Timeout=1000", "TimeoutDoReset=1"},
                                            HostLines(2, "1"),
                                            HostLines(3, "1"),
                                            HostLines(4, "0")}),
            {" gw ", "h2", "h3", "h4"},
            kAddresses,
            kEnabled,
            kTimeouts,
            "127.0.0.1"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- damaged files -----------------------------------------------------------

struct DamagedCase {
  const char* name;
  // Raw bytes in a std::string, because some cases contain NUL characters, which would end a C
  // string early.
  std::string file;
  int32_t maxTimeouts;  // what the damaged file still gives
  const char* host1Name;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.name;
}

class DamagedFile : public ::testing::TestWithParam<DamagedCase> {};

// The file after shutdown is not compared here; the point is that start-up finishes and still
// finds the intact sections. The reset host and all four addresses must come through in every
// case, whatever the damage.
TEST_P(DamagedFile, StartUpSurvivesAndReadsWhatItCan) {
  const DamagedCase& c = GetParam();
  const StartUpResult run = StartUp(&c.file);
  ASSERT_EQ(run.error, "");
  EXPECT_TRUE(run.workersCreated);
  EXPECT_EQ(run.maxTimeouts, c.maxTimeouts);
  EXPECT_EQ(run.names[0], c.host1Name);
  EXPECT_EQ(run.resetHost, "127.0.0.1");
  EXPECT_EQ(run.addresses, kAddresses);
}

// MaxTimeouts=7 differs from the default 5, so a 7 in the result proves the value came from this
// file. The line end is a parameter so that the same content can be tried with CR or LF alone.
std::string GoodFile(const std::string& lineEnd = "\r\n") {
  std::string text;
  for (const std::string& line :
       Join({{"[Constants]", "MaxTimeouts=7", "PingInterval=60000", "[ResetHost]",
              "Hostname=127.0.0.1", "ChallengesCount=1", "Challenge1=p", "Answer1=q"},
             AllHostLines()})) {
    text += line + lineEnd;
  }
  return text;
}

// Reproducible noise rather than random data. 131 is odd, so each run of 256 steps visits every
// byte value once, and 4096 bytes contain each value 16 times, including NUL, CR, LF, '[' and '='.
// The first three bytes are 7, 138 and 13.
std::string Binary() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

// The first match wins: a later [Constants] with 9 loses to 7, but a 3 placed in front beats both
// the 4 after it and the 7. A header without its closing bracket still opens the section, hence 2.
// Strings with NUL bytes pass an explicit length, since the plain constructor would stop at the
// first NUL. The CRLF after the leading noise keeps it from joining the [Constants] line.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFile,
    ::testing::Values(
        DamagedCase{"BinaryBytesBefore", Binary() + "\r\n" + GoodFile(), 7, "h1"},
        DamagedCase{"BinaryBytesAfter", GoodFile() + Binary(), 7, "h1"},
        DamagedCase{"NulBytes",
                    std::string("\0\0\0\r\n", 5) + GoodFile() +
                        std::string("[Host1]\r\nDisplayName=x\0y\r\n", 27),
                    7, "h1"},
        DamagedCase{
            "NulInsideAValue",
            GoodFile() + "[Constants]\r\n" + std::string("[Host1]\r\nDisplayName=ok\0junk\r\n", 30),
            7, "h1"},
        DamagedCase{"ByteOrderMark", "\xEF\xBB\xBF" + GoodFile(), 7, "h1"},
        DamagedCase{"CrOnlyLines", GoodFile("\r"), 7, "h1"},
        DamagedCase{"LfOnlyLines", GoodFile("\n"), 7, "h1"},
        DamagedCase{"HugeLines",
                    std::string(1 << 20, 'x') + "\r\n" + GoodFile() +
                        "[Junk]\r\nK=" + std::string(256 << 10, 'y') + "\r\n",
                    7, "h1"},
        DamagedCase{"DuplicateSectionsFirstWins",
                    GoodFile() + CrLf({"[Constants]", "MaxTimeouts=9", "[Host1]",
                                       "DisplayName=second", "Hostname=127.0.0.9"}),
                    7, "h1"},
        DamagedCase{"DuplicateKeysFirstWins",
                    CrLf({"[Constants]", "MaxTimeouts=3", "MaxTimeouts=4"}) + GoodFile(), 3, "h1"},
        DamagedCase{"UnterminatedSectionLine", "[Constants\r\nMaxTimeouts=2\r\n" + GoodFile(), 2,
                    "h1"}),
    [](const auto& p) { return std::string(p.param.name); });

// The junk stands before any section and must come back byte for byte at the start of the file.
// The comment line at the end must also survive, though its position is not checked.
TEST(DamagedFile, UnknownLinesSurviveTheWriteBack) {
  const std::string junk = "\x01\x02garbage \xff line\r\n";
  const std::string file = junk + GoodFile() + "; note\r\n";
  const StartUpResult run = StartUp(&file);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.fileAfter.substr(0, junk.size()), junk);
  EXPECT_NE(run.fileAfter.find("; note\r\n"), std::string::npos);
}

// ---- start-up that stops --------------------------------------------------------

TEST(StartUpError, UnwritableFileStopsStartUpBeforeAnyWorker) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, GoodFile());
  chmod(path.c_str(), 0444);
  FakeView view;
  LoopDispatcher dispatcher;
  MainController controller(view, dispatcher, LoopbackDefaults(), ResetSessionFactory());
  const std::string error = controller.FormCreate();
  EXPECT_EQ(error, "Unable to write to " + path);
  EXPECT_EQ(ErrorBoxText(error), "Unable to write to " + path + ".");
  EXPECT_TRUE(controller.StartupFailed());
  EXPECT_FALSE(controller.WorkersCreated());
  for (const auto& worker : Internals(controller).PingThreads) EXPECT_EQ(worker, nullptr);
  // The monitors exist and show their dashes; the read value was taken.
  EXPECT_EQ(view.HostText(0, HostColumn::LastPing), "-");
  EXPECT_EQ(Internals(controller).MaxTimeouts, 7);
  controller.FormDestroy();
  EXPECT_EQ(ReadFile(path), GoodFile());
}

TEST(StartUpError, UnwritableDirectoryStopsStartUp) {
  ScopedTempCwd dir;
  // Without write permission on the directory, the missing watchdog.ini cannot be created. This
  // covers a first start, where the test above covers an existing file.
  chmod(dir.Path().c_str(), 0555);
  FakeView view;
  LoopDispatcher dispatcher;
  MainController controller(view, dispatcher, LoopbackDefaults(), ResetSessionFactory());
  EXPECT_EQ(controller.FormCreate(), "Unable to write to " + dir.File("watchdog.ini"));
  EXPECT_FALSE(controller.WorkersCreated());
}

TEST(StartUpError, SocketInterfaceFailureStopsStartUpAfterTheSettings) {
  ScopedTempCwd dir;
  WriteFile(dir.File("watchdog.ini"), GoodFile());
  FakeView view;
  LoopDispatcher dispatcher;
  MainController controller(view, dispatcher, LoopbackDefaults(), ResetSessionFactory());
  // Must be replaced before FormCreate, which calls it. The exception does not reach the test:
  // FormCreate returns its text as the error.
  controller.StartSocketInterface = [] {
    throw ESocketError(0, "Error loading Socket interface (ws2_32.dll)!");
  };
  const std::string error = controller.FormCreate();
  EXPECT_EQ(error, "Error loading Socket interface (ws2_32.dll)!");
  EXPECT_EQ(ErrorBoxText(error), error);  // '!' is below the full stop
  EXPECT_FALSE(controller.WorkersCreated());
  // The name from the file is already on display, which shows that the settings were read before
  // the socket interface was started.
  EXPECT_EQ(view.HostText(0, HostColumn::Name), "h1");
}

struct BoxCase {
  const char* name;
  // The message as raised; text is what the error box shows for it.
  const char* message;
  const char* text;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class ErrorBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBox, FullStopByTheLastCharacter) {
  EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().text);
}

// A full stop is added when the last character sorts above '.', which is 0x2E. '!' (0x21) and '-'
// (0x2D) lie below it and add nothing, '.' itself is not doubled, and '/' (0x2F), digits and
// letters get one. The EightBit case ends in byte 0xA9, which must count as 169 and not as a
// negative char. An empty message has no last character and stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorBox,
    ::testing::Values(BoxCase{"Letter", "abc", "abc."}, BoxCase{"FullStop", "abc.", "abc."},
                      BoxCase{"Exclamation", "abc!", "abc!"}, BoxCase{"Hyphen", "a-", "a-"},
                      BoxCase{"Slash", "a/", "a/."}, BoxCase{"Digit", "a1", "a1."},
                      BoxCase{"EightBit", "\xc3\xa9", "\xc3\xa9."}, BoxCase{"Empty", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pingard
