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
  // The user cancelled the session: "Unable to reset, cancelled".
  virtual void ShowCancelled() = 0;
};

// A running or ended reset session, as the reset rule and shutdown see it.
class IResetSession {
 public:
  virtual ~IResetSession() = default;  // waits for a finished worker; never called on a running one
  virtual void Terminate() = 0;        // stop request
  virtual bool WaitFor(uint32_t timeoutMs) = 0;
  virtual bool Finished() const = 0;
  virtual void Abandon() = 0;  // leave a still-running session behind at shutdown
  // The user's cancel (the menus' kCancelResetCaption): the session ends at its next wait (within a
  // second), reports ShowCancelled and gives the token back.
  virtual void Cancel() {}
};

// Everything a new session needs; the referenced objects outlive every session.
// A session copies what it uses from the lists and the settings when it is
// made: the dialog may change them while it runs.
struct SessionContext {
  int32_t Step = 1;  // the ladder's step the host, method and script below are of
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

// The path to a host, hop by hop, as a trace with increasing TTL saw it.
struct PathHops {
  // The address that answered at each distance (index 0: TTL 1), empty
  // where no hop answered; the last entry is the target itself when it answered.
  std::vector<std::string> Hops;
  bool ReachedTarget = false;
};

// Traces the path to target (an IPv4 address), without name lookups: at most
// 8 hops, one probe per hop, within 4 s in all. Runs on a thread of its own
// and returns early once stop is set. May throw; the trace then found nothing.
using PathTracer = std::function<PathHops(const std::string& target, const Event& stop)>;

}  // namespace pingard
