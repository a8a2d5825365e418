#include "ui/model/notifier.h"

#include <utility>

#include "core/legacy_text.h"
#include "core/recovery_texts.h"
#include "ui/model/duration_text.h"
#include "ui/model/settings_texts.h"
#include "ui/model/tray_texts.h"

namespace pingard {

std::string Notifier::HostNames(const std::vector<int32_t>& rows) const {
  std::string names;
  for (int32_t row : rows) {
    if (row < 0 || row >= kHostCount) continue;
    const HostIdentity& host = hosts_[static_cast<size_t>(row)];
    if (!names.empty()) names += ", ";
    names += DisplayTextUtf8(host.DisplayName.empty() ? host.Address : host.DisplayName);
  }
  return names;
}

void Notifier::OutageChanged(const OutageChange& change) {
  using Kind = OutageChange::Kind;
  if (change.What == Kind::LinkDown) {
    // The same outage told twice is still one event.
    if (linkDownSince_ == change.Start) return;
    linkDownSince_ = change.Start;
    // Its news replaces the degraded one, whose end is then not told.
    degradedShown_ = false;
    const std::string names = HostNames(change.Hosts);
    const std::string since = timeOfDay_(change.Start);
    Send({Notification::Kind::LinkDown, "Spojení vypadlo",
          names.empty() ? std::string("Hlídané adresy neodpovídají od ").append(since).append(".")
                        : std::string(kSilentHostsPrefix)
                              .append(names)
                              .append(" (od ")
                              .append(since)
                              .append(")."),
          true});
  } else if (change.What == Kind::LinkUp) {
    if (!linkDownSince_) return;
    linkDownSince_.reset();
    Send({Notification::Kind::LinkUp, "Spojení je zpět",
          std::string("Výpadek skončil po ")
              .append(PlainDurationText(change.End - change.Start))
              .append("."),
          false});
    pendingBreak_.reset();
    // A failed session's notification would otherwise stay until dismissed;
    // one that says (or is about to) that the restart helped is about this
    // very return and goes after the desktop's time.
    if (resetShown_ && !helpedShown_ && !awaitingVerdict_) {
      resetShown_ = false;
      sink_.Withdraw(NotificationSlot::Reset);
    }
  }
  // A single host coming and going is the window's and the history's matter.
}

void Notifier::BreakLocated(WallMs time, const BreakLocation& where) {
  (void)time;
  pendingBreak_ = where;
}

void Notifier::ResetPlanned(WallMs time, const ResetPlan& plan) {
  (void)time;
  if (resetRunning_) return;
  step_ = plan.Step;
  // Only the rule traces before its session; a restart the user asked for
  // has no trace of its own.
  breakText_.clear();
  if (!plan.ByUser && pendingBreak_ && pendingBreak_->Where == BreakLocation::Place::BeyondDevice) {
    breakText_ = BreakText(*pendingBreak_);
  }
  pendingBreak_.reset();
  if (plan.ByUser) userAsked_ = true;
  awaitingVerdict_ = false;
  planned_ = true;
}

void Notifier::ResetStarted(WallMs time) {
  if (resetRunning_) return;
  resetRunning_ = true;
  awaitingVerdict_ = false;
  // A session no plan told of (a program without the ladder) is step 1.
  if (!planned_) {
    step_ = 1;
    breakText_.clear();
  }
  planned_ = false;
  const bool asked = userAsked_;
  userAsked_ = false;
  Send({Notification::Kind::ResetStarted,
        std::string("Restartuji zařízení").append(StepSuffix(step_)),
        WithBreak(std::string(asked ? "Restart zařízení na přání uživatele začal v "
                                    : "Spojení neodpovídá, restart zařízení začal v ")
                      .append(timeOfDay_(time))
                      .append(".")),
        false});
}

void Notifier::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)time;
  if (!resetRunning_) return;
  resetRunning_ = false;
  const bool ok = outcome == ResetOutcome::Ok;
  ended_ = {Notification::Kind::ResetEnded,
            // The title begins with the words of the restart page's title.
            std::string(settings_text::kRestartPage)
                .append(StepSuffix(step_))
                .append(ok ? " proběhl" : " se nezdařil"),
            WithBreak(DisplayTextUtf8(text)), !ok};
  awaitingVerdict_ = ok;
  Send(ended_);
}

void Notifier::ResetJudged(WallMs time, const ResetJudgement& judgement) {
  (void)time;
  if (!awaitingVerdict_) return;
  awaitingVerdict_ = false;
  const bool helped = judgement.Verdict == RecoveryVerdict::Helped;
  // The outcome's line, then the verdict's, then the break's.
  std::string body = ended_.Body;
  const size_t outcomeEnd = body.find('\n');
  body.insert(outcomeEnd == std::string::npos ? body.size() : outcomeEnd,
              std::string("\n").append(VerdictText(judgement)));
  Send({Notification::Kind::ResetJudged, ended_.Summary, body, false});
  helpedShown_ = helped;
}

void Notifier::DegradedChanged(WallMs time, const DegradedState& state) {
  if (state.Degraded) {
    // The same stretch told twice is still one event; the news of a link
    // outage is not hidden by a lesser one.
    if (degradedSince_ == state.Since) return;
    degradedSince_ = state.Since;
    if (linkDownSince_) return;
    degradedShown_ = true;
    Send({Notification::Kind::Degraded, DegradedText(state, degradedMedianShown_),
          HostNames(state.Hosts), false});
    return;
  }
  degradedSince_.reset();
  if (!degradedShown_) return;
  degradedShown_ = false;
  Send({Notification::Kind::DegradedEnded, DegradedEndedText(time - state.Since), std::string(),
        false});
}

std::string Notifier::WithBreak(std::string body) const {
  if (!breakText_.empty()) body.append("\n").append(breakText_);
  return body;
}

void Notifier::Send(Notification notification) {
  if (!enabled_) return;
  if (SlotOf(notification.What) == NotificationSlot::Reset) {
    resetShown_ = true;
    helpedShown_ = false;
  }
  sink_.Show(notification);
}

}  // namespace pingard
