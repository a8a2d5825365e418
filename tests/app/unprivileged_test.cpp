// The headless program run by an unprivileged user (nobody) inside a network
// namespace: with ICMP datagram sockets allowed it measures round trips; where
// neither raw nor datagram ICMP sockets are allowed it says once, on standard
// error, why every probe fails and how to allow probing.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/test_support.h"
#include "tests/lab/lab.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// True when a "row" line of host 1 shows a round trip ("<digits>ms") in its
// last-reply cell.
bool HasRoundTripRow(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    if (fields.size() != 6 || fields[0] != "row" || fields[1] != "1") continue;
    const std::string& ping = fields[3];
    if (ping.size() > 2 && ping.compare(ping.size() - 2, 2, "ms") == 0 &&
        ping.find_first_not_of("0123456789") == ping.size() - 2) {
      return true;
    }
  }
  return false;
}

const char kHintLine[] = "Pingard: every probe fails";

struct PermissionCase {
  const char* Name;
  bool DatagramAllowed;
};

void PrintTo(const PermissionCase& permissionCase, std::ostream* out) {
  *out << permissionCase.Name;
}

class Unprivileged : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Unprivileged, HeadlessProbesOrSaysOnceWhyNot) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root to make a namespace and switch to nobody";
  const passwd* nobody = getpwnam("nobody");
  const group* nogroup = getgrnam("nogroup");
  if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody / group nogroup";

  testlab::NetworkNamespace ns("np");
  ns.AllowUnprivilegedPing(GetParam().DatagramAllowed);
  testlab::TempDirectory dir;
  const std::string program = dir.CopyExecutable(PINGARD_HEADLESS_PATH);
  const std::string work = dir.File("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(chown(work.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
  const std::string ini = work + "/watchdog.ini";
  test::WriteFile(
      ini, test::CrLf(
               {"[Constants]",        "MaxTimeouts=100000", "PingInterval=20", "[ResetHost]",
                "Hostname=127.0.0.1", "ChallengesCount=0",  "[Host1]",         "Hostname=127.0.0.1",
                "Timeout=200",        "TimeoutDoReset=0",   "[Host2]",         "Hostname=::1",
                "Timeout=200",        "TimeoutDoReset=0",   "[Host3]",         "Hostname=127.0.0.2",
                "Timeout=200",        "TimeoutDoReset=0",   "[Host4]",         "Hostname=127.0.0.3",
                "Timeout=200",        "TimeoutDoReset=0"}));
  ASSERT_EQ(chown(ini.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);

  const std::string log = dir.File("output.txt");
  testlab::StartOptions options;
  options.LogPath = log;
  const pid_t pid = ns.StartProcess(
      {"sh", "-c", "cd \"$1\" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$2\"",
       "sh", work, program},
      options);

  // The program blocks its signals before it rewrites watchdog.ini: from then
  // on SIGUSR1 prints the table instead of ending it.
  test::WaitUntil([&] { return Slurp(ini).find("DisplayName") != std::string::npos; },
                  test::kPatientWaitMs, {}, 10);
  ASSERT_NE(Slurp(ini).find("DisplayName"), std::string::npos) << Slurp(log);

  const bool seen = test::WaitUntil(
      [&] {
        if (GetParam().DatagramAllowed) {
          kill(pid, SIGUSR1);
          return HasRoundTripRow(Slurp(log));
        }
        return Count(Slurp(log), kHintLine) > 0;
      },
      test::kPatientWaitMs, {}, 50);
  EXPECT_TRUE(seen) << Slurp(log);
  if (!GetParam().DatagramAllowed) {
    // Let every worker fail many more probes (interval 20 ms): the hint must
    // not come again.
    poll(nullptr, 0, 400);
  }
  EXPECT_EQ(ns.StopProcess(pid, 3000), 0);

  const std::string output = Slurp(log);
  EXPECT_EQ(Count(output, kHintLine), GetParam().DatagramAllowed ? 0u : 1u) << output;
  if (!GetParam().DatagramAllowed) {
    EXPECT_NE(output.find("setcap cap_net_raw+ep " + program), std::string::npos) << output;
    EXPECT_NE(output.find("net.ipv4.ping_group_range"), std::string::npos) << output;
    EXPECT_NE(output.find("row\t1\t"), std::string::npos) << output;  // it kept running
  }
}

INSTANTIATE_TEST_SUITE_P(Headless, Unprivileged,
                         ::testing::Values(PermissionCase{"DatagramSocketsAllowed", true},
                                           PermissionCase{"NeitherSocketKindAllowed", false}),
                         [](const ::testing::TestParamInfo<PermissionCase>& param) {
                           return param.param.Name;
                         });

}  // namespace
}  // namespace pingard
