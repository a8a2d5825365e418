// Drives the reset rule on clocks a test moves: passes of the four workers
// and sessions that report through the controller's status operations, as a
// real one does.
#pragma once

#include <cstdint>
#include <string>

#include "core/controller.h"
#include "core/monitor_events.h"
#include "tests/core/fake_session.h"

namespace pingard {

struct RuleDriver {
  int64_t PassMs = 2000;  // one result of every host
  int64_t Monotonic = 1'000'000;
  int64_t Boot = 3'000'000;
  MainController* Controller = nullptr;

  // Gives the controller's guard these clocks.
  void Attach(MainController& controller) {
    Controller = &controller;
    controller.Guard().SetClocks([this] { return Monotonic; }, [this] { return Boot; });
  }

  void Wait(int64_t ms) {
    Monotonic += ms;
    Boot += ms;
  }

  // One pass of the four workers: hosts 1 to 3 fail or answer, host 4 (not
  // reset-enabled) always answers.
  void Pass(bool linkUp) {
    Wait(PassMs);
    for (int32_t host : {0, 1, 2}) Controller->HandleResult(host, linkUp ? 4 : -1);
    Controller->HandleResult(3, 4);
  }
  void Passes(int count, bool linkUp) {
    for (int n = 0; n < count; ++n) Pass(linkUp);
  }

  // The session runs for 10 s and ends as told; any failure is "cannot
  // connect to" host.
  void EndSession(test::FakeSession*& session, ResetOutcome outcome, const std::string& host) {
    StatusReporter& reporter = Controller->Reporter();
    reporter.ShowResetStarted();
    Wait(10'000);
    switch (outcome) {
      case ResetOutcome::Ok:
        reporter.ShowResetOk();
        break;
      case ResetOutcome::Cancelled:
        reporter.ShowCancelled();
        break;
      default:
        reporter.ShowCannotConnectTo(host);
        break;
    }
    session->End();
    session = nullptr;
  }
};

}  // namespace pingard
