/*
 * Folds the monitor's events into the small state the tooltip is drawn from. The event methods
 * update their fields before they call Changed(), so a listener that calls Facts() inside the
 * callback, as the presenter's tooltip update does, already sees the new state. Facts() copies
 * that state out and works out the silent hosts and the loss sums on the way. Several methods
 * return before the callback when there is nothing to change.
 */
#include "ui/model/tray_facts.h"

#include <algorithm>

#include "core/recovery_texts.h"

namespace pingard {

void TrayStatus::HostsChanged(const HostIdentities& hosts) {
  for (size_t n = 0; n < hosts_.size(); ++n) {
    HostState& state = hosts_[n];
    // A changed address is another host: what the old one did says nothing.
    if (state.Address != hosts[n].Address) state.LastAnswered.reset();
    state.Address = hosts[n].Address;
    state.Name = hosts[n].DisplayName;
  }
  Changed();
}

// A negative round trip marks a failed probe; 0 ms still counts as an answer.
void TrayStatus::ProbeResult(int32_t host, WallMs time, int32_t roundTripMs) {
  if (host < 0 || host >= kHostCount) return;
  const bool answered = roundTripMs >= 0;
  hosts_[static_cast<size_t>(host)].LastAnswered = answered;
  anyResult_ = true;

  // Rounded down to the second, so 12345 counts under 12000. The loop below drops seconds that
  // began ten minutes or more before this result: one at 700000 removes those starting at 100000
  // or earlier.
  const WallMs second = time - time % 1000;
  if (seconds_.empty() || seconds_.back().Start < second) {
    seconds_.push_back(Second{second, 0, 0});
  }
  // A clock set back lands in the newest second rather than reordering.
  Second& slot = seconds_.back();
  ++slot.Probes;
  if (!answered) ++slot.Lost;
  while (!seconds_.empty() && seconds_.front().Start <= time - kRecentMs) seconds_.pop_front();
  // A rule that fired while some reset-enabled host still answered saw no
  // link outage, whose end would clear the break's place: every host
  // answering again does.
  if (!breakText_.empty() && std::none_of(hosts_.begin(), hosts_.end(), [](const HostState& h) {
        return h.LastAnswered == false;
      })) {
    breakText_.clear();
  }
  Changed();
}

void TrayStatus::ResetStarted(WallMs time) {
  resetSince_ = time;
  awaitingVerdict_ = false;
  Changed();
}

void TrayStatus::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  resetSince_.reset();
  lastResetTime_ = time;
  lastResetText_ = text;
  // The previous session's verdict must not stand beside the new outcome; only an Ok outcome opens
  // the wait for another.
  lastVerdict_.reset();
  awaitingVerdict_ = outcome == ResetOutcome::Ok;
  Changed();
}

void TrayStatus::BreakLocated(WallMs time, const BreakLocation& where) {
  (void)time;
  breakText_ = pingard::BreakText(where);
  Changed();
}

void TrayStatus::ResetJudged(WallMs time, const ResetJudgement& judgement) {
  (void)time;
  if (!awaitingVerdict_) return;
  awaitingVerdict_ = false;
  lastVerdict_ = judgement.Verdict;
  Changed();
}

void TrayStatus::OutageChanged(const OutageChange& change) {
  if (change.What != OutageChange::Kind::LinkUp || breakText_.empty()) return;
  breakText_.clear();
  Changed();
}

void TrayStatus::SetResetsPausedUntil(std::optional<WallMs> until) {
  if (resetsPausedUntil_ == until) return;
  resetsPausedUntil_ = until;
  Changed();
}

void TrayStatus::DegradedChanged(WallMs time, const DegradedState& state) {
  (void)time;
  if (state.Degraded) {
    degraded_ = state;
  } else {
    degraded_.reset();
  }
  Changed();
}

void TrayStatus::SetDegradedMedianShown(bool shown) {
  if (degradedMedianShown_ == shown) return;
  degradedMedianShown_ = shown;
  Changed();
}

TrayStatusFacts TrayStatus::Facts() const {
  TrayStatusFacts facts;
  facts.AnyResult = anyResult_;
  for (const HostState& host : hosts_) {
    // An optional without a value does not equal false, so a host with no result yet is not listed
    // as silent.
    if (host.LastAnswered == false) facts.Silent.push_back(host.Name);
  }
  for (const Second& s : seconds_) {
    facts.RecentProbes += s.Probes;
    facts.RecentLost += s.Lost;
  }
  facts.ResetSince = resetSince_;
  facts.LastResetTime = lastResetTime_;
  facts.LastResetText = lastResetText_;
  facts.LastResetVerdict = lastVerdict_;
  facts.BreakText = breakText_;
  facts.PausedUntil = resetsPausedUntil_;
  facts.Degraded = degraded_;
  facts.DegradedMedianShown = degradedMedianShown_;
  return facts;
}

}  // namespace pingard
