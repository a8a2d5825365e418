#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/event.h"
#include "platform/main_dispatcher.h"

namespace pingard {

// The four status operations a reset session reports through; each runs on the
// main thread (the session hands it over with the dispatcher and waits).
class IResetReporter {
 public:
  virtual ~IResetReporter() = default;
  virtual void ShowResetStarted() = 0;
  virtual void ShowConnectFailed() = 0;
  virtual void ShowResetOk() = 0;
  // stepIndex: steps completed; the message names stepIndex + 1.
  virtual void ShowStepFailed(int32_t stepIndex) = 0;
  // A method other than telnet could not reach the device: "Unable to reset,
  // cannot connect to " + host (the name or address it tried).
  virtual void ShowCannotConnectTo(const std::string& host) = 0;
  // A method other than telnet failed: "Unable to reset, " + reason, where
  // reason names the method ("ssh: authentication failed").
  virtual void ShowMethodFailed(const std::string& reason) = 0;
};

// A running or ended reset session, as the reset rule and shutdown see it.
class IResetSession {
 public:
  virtual ~IResetSession() = default;  // waits for a finished worker; never called on a running one
  virtual void Terminate() = 0;        // stop request
  virtual bool WaitFor(uint32_t timeoutMs) = 0;
  virtual bool Finished() const = 0;
  virtual void Abandon() = 0;  // leave a still-running session behind at shutdown
};

// Everything a new session needs; the referenced objects outlive every session.
// A session copies what it uses from the lists and the settings when it is
// made: the dialog may change them while it runs.
struct SessionContext {
  std::string ResetHostName;
  RestartSettings Restart;
  const std::vector<std::string>* Challenges = nullptr;
  const std::vector<std::string>* Answers = nullptr;
  Event* ResetIdleEvent = nullptr;
  Event* StopEvent = nullptr;
  IMainDispatcher* Dispatcher = nullptr;
  IResetReporter* Reporter = nullptr;
  // Runs on the main thread when an ssh session learnt the device's key on
  // first use (the session hands it over with the dispatcher and waits);
  // empty: the key is not stored.
  std::function<void(const std::string& hostKey)> StoreHostKey;
};

// Creates and starts a session. May throw; the caller then gives the token back.
using ResetSessionFactory = std::function<std::unique_ptr<IResetSession>(const SessionContext&)>;

}  // namespace pingard
