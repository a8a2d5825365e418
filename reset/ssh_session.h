#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "reset/method_session.h"

namespace pingard {

// Restarts the device over SSH (libssh): logs in with a password or a key,
// checks the device's key, runs Command.
//
// Every step runs without blocking and waits for the device in slices of at
// most kSliceMs, so the session keeps to its budget and ends soon after a stop
// request. The device's key is compared with HostKey before anything secret
// is sent; with no HostKey, the key of the first session that logs in is
// handed to the main thread to be stored (trust on first use).
class SshSession : public MethodSession {
 public:
  SshSession(const SessionContext& context, uint32_t budgetMs);
  ~SshSession() override;

  // The longest wait between two looks at the budget and the stop request.
  static constexpr uint32_t kSliceMs = 100;
  // comm.log keeps at most this much of the command's output (its end).
  static constexpr size_t kOutputKeptBytes = 16 * 1024;

 protected:
  MethodOutcome Perform() override;

 private:
  // A connected TCP socket (non-blocking) to host and port, or -1 with the
  // reason in problem; -1 with an empty problem when the budget ran out or a
  // stop came first.
  int ConnectSocket(const std::string& host, int32_t port, std::string& problem);
  // Calls step until it answers something other than again, waiting for the
  // device between the calls; nothing when the budget ran out or a stop came.
  std::optional<int> Repeat(int fd, int again, const std::function<int()>& step);
  // Waits up to one slice (within the budget) for fd to have events.
  bool AwaitSocket(int fd, short events);
  bool OutOfTime() const { return Terminated() || BudgetLeftMs() == 0; }
  // "no answer within 60 s" (the budget in whole seconds) or "stopped".
  std::string OutOfTimeReason(const std::string& what) const;
  // Appends a record to comm.log with the password masked.
  void Note(const std::string& text) const;
};

// The form OpenSSH shows a key's SHA256 fingerprint in ("SHA256:" and the
// base64 of the hash without padding) compared with a configured one, which
// may lack the "SHA256:" or carry padding.
bool SameHostKey(const std::string& configured, const std::string& seen);

}  // namespace pingard
