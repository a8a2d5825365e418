#pragma once

namespace pingard {

// What this build of the tray program can do, decided once by the program
// (app/) and handed to the presenters: the windows show, offer or leave out
// what depends on it, and never decide it themselves.
struct Capabilities {
  bool History = false;  // the history store, its window and its settings
  bool Metrics = false;  // the /metrics endpoint and its setting
  bool Ssh = false;      // the ssh restart method
};

}  // namespace pingard
