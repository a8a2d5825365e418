#pragma once

#include <atomic>

namespace pingard {

// Settles, once, how a session ends: with the outcome the session found, or
// cancelled by the user. The cancel comes from the main thread at any
// moment (while the session waits, while it reports, after it has ended),
// the outcome from the session's worker; whichever comes first wins and the
// other changes nothing.
class SessionEnding {
 public:
  // The user's cancel. True when it came first: the session is to stop at
  // its next wait and report ShowCancelled. False once the outcome is settled.
  bool Cancel() { return Claim(State::Cancelled); }
  // The session has its outcome. True when it may report it; false when a
  // cancel came first (it reports ShowCancelled instead).
  bool SettleOutcome() { return Claim(State::Outcome); }
  bool Cancelled() const { return state_.load() == State::Cancelled; }

 private:
  enum class State { Open, Outcome, Cancelled };
  bool Claim(State end) {
    State open = State::Open;
    return state_.compare_exchange_strong(open, end);
  }
  std::atomic<State> state_{State::Open};
};

}  // namespace pingard
