#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
struct SessionContext {
  std::string ResetHostName;
  const std::vector<std::string>* Challenges = nullptr;
  const std::vector<std::string>* Answers = nullptr;
  Event* ResetIdleEvent = nullptr;
  Event* StopEvent = nullptr;
  IMainDispatcher* Dispatcher = nullptr;
  IResetReporter* Reporter = nullptr;
};

// Creates and starts a session. May throw; the caller then gives the token back.
using ResetSessionFactory = std::function<std::unique_ptr<IResetSession>(const SessionContext&)>;

}  // namespace pingard
