// What the controller tells the observers of the link (history, tooltip,
// notifications, metrics): every probe result, the hosts, the reset sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/controller.h"
#include "tests/core/test_support.h"

namespace pingard {
namespace {

using namespace test;

class Recorder : public IMonitorObserver {
 public:
  void HostsChanged(const HostIdentities& hosts) override {
    std::string line = "hosts";
    for (const HostIdentity& host : hosts) {
      line += " " + host.DisplayName + "@" + host.Address + (host.ResetEnabled ? "+" : "");
    }
    events.push_back(line);
  }
  void ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) override {
    events.push_back("probe " + std::to_string(host) + " " + std::to_string(roundTripMs));
    times.push_back(time);
  }
  void ResetStarted(WallMs time) override {
    events.push_back("reset started");
    times.push_back(time);
  }
  void ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) override {
    events.push_back(std::string("reset ") + ResetOutcomeLabel(outcome) + ": " + text);
    times.push_back(time);
  }
  void Stopping(WallMs time) override {
    events.push_back("stopping");
    times.push_back(time);
  }
  std::vector<std::string> events;
  std::vector<WallMs> times;
};

std::string File() {
  std::vector<std::string> lines = {"[Constants]", "MaxTimeouts=2", "PingInterval=60000",
                                    "[ResetHost]", "Hostname=127.0.0.5"};
  for (int n = 1; n <= kHostCount; ++n) {
    const std::string row = std::to_string(n);
    lines.insert(lines.end(), {"[Host" + row + "]", "DisplayName=h" + row,
                               "Hostname=127.0.0." + row, n == 1 ? "TimeoutDoReset=1" : "TimeoutDoReset=0"});
  }
  return CrLf(lines);
}

TEST(Observers, HearEveryEventInOrder) {
  ScopedTempCwd dir;
  WriteFile(dir.File("watchdog.ini"), File());
  FakeView view;
  LoopDispatcher dispatcher;
  MainController controller(view, dispatcher, LoopbackDefaults(), ResetSessionFactory());
  Recorder early;
  controller.AddObserver(early);
  ASSERT_EQ(controller.FormCreate(), "");
  Recorder late;  // added after start-up: hears the hosts at once
  controller.AddObserver(late);

  controller.HandleResult(1, 12);
  controller.HandleResult(0, -1);
  controller.HandleResult(7, 3);  // not a row: nobody hears it
  controller.Reporter().ShowResetStarted();
  controller.Reporter().ShowConnectFailed();
  controller.Reporter().ShowResetStarted();
  controller.Reporter().ShowStepFailed(1);
  controller.Reporter().ShowResetStarted();
  controller.Reporter().ShowResetOk();

  Settings settings = controller.CurrentSettings();
  settings.Hosts[2].DisplayName = "third";
  settings.Hosts[2].ResetEnabled = true;
  controller.ApplySettings(settings);
  controller.FormDestroy();
  controller.HandleResult(1, 5);  // after shutdown: nothing

  const std::string hosts = "hosts h1@127.0.0.1+ h2@127.0.0.2 h3@127.0.0.3 h4@127.0.0.4";
  const std::vector<std::string> afterStart = {
      "probe 1 12",
      "probe 0 -1",
      "reset started",
      "reset connect_failed: Unable to reset, cannot connect to 127.0.0.5",
      "reset started",
      "reset step_failed: Unable to reset, invalid response in step #2",
      "reset started",
      "reset ok: Reset OK",
      "hosts h1@127.0.0.1+ h2@127.0.0.2 third@127.0.0.3+ h4@127.0.0.4",
      "stopping"};
  std::vector<std::string> expected = {hosts};
  expected.insert(expected.end(), afterStart.begin(), afterStart.end());
  EXPECT_EQ(early.events, expected);
  EXPECT_EQ(late.events, expected);
  // Wall-clock times, in order.
  for (size_t i = 1; i < early.times.size(); ++i) EXPECT_LE(early.times[i - 1], early.times[i]);
  EXPECT_GT(early.times.front(), 1'700'000'000'000);
}

}  // namespace
}  // namespace pingard
