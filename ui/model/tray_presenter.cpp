#include "ui/model/tray_presenter.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/error_text.h"
#include "core/reset_guard.h"
#include "ui/model/message_texts.h"
#include "ui/model/tray_texts.h"

namespace pingard {

TrayPresenter::TrayPresenter(ITrayView& view, IMainDispatcher& dispatcher, EditionDefaults defaults,
                             ResetSessionFactory resetFactory, Capabilities capabilities,
                             LocalClock clock)
    : view_(view),
      dispatcher_(dispatcher),
      capabilities_(capabilities),
      clock_(std::move(clock)),
      trayStatus_([this] { UpdateToolTip(); }),
      notifier_(static_cast<INotificationSink&>(*this),
                [this](WallMs time) { return TimeOfDayText(clock_(time)); }) {
  enabled_.fill(true);
  enabled_[Index(TrayCommand::History)] = capabilities_.History;
  // Nothing to cancel before a session runs.
  enabled_[Index(TrayCommand::CancelReset)] = false;
  offered_.fill(true);
  for (int n = 0; n < kTrayCommandCount; ++n) {
    const auto command = static_cast<TrayCommand>(n);
    view_.SetCommand(command, Caption(command), Enabled(command));
  }
  // The ladder's further steps come with the settings that name them.
  SetOffered(TrayCommand::ResetNowStep2, false);
  SetOffered(TrayCommand::ResetNowStep3, false);
  UpdateToolTip();

  controller_ = std::make_unique<MainController>(static_cast<IMainView&>(*this), dispatcher_,
                                                 defaults, std::move(resetFactory));
  controller_->AddObserver(trayStatus_);
  controller_->AddObserver(notifier_);
  controller_->AddObserver(static_cast<IMonitorObserver&>(*this));
  ListenForOutages(outages_, notifier_);
  outages_.AddListener([this](const OutageChange& change) { trayStatus_.OutageChanged(change); });
  controller_->AddObserver(outages_);
  controller_->ResetPauseChanged = [this] { FollowResetPause(); };
}

TrayPresenter::~TrayPresenter() {
  Stop();
}

std::string TrayPresenter::Start() {
  const std::string error = StartUp();
  FinishStart(error);
  return error;
}

std::string TrayPresenter::StartUp() {
  try {
    return controller_->FormCreate();
  } catch (const std::exception& e) {
    return e.what();
  }
}

void TrayPresenter::FinishStart(const std::string& error) {
  if (!error.empty()) {
    view_.ShowError(ErrorBoxText(error));
    // Start-up stopped before it had read every host, so the dialog would
    // show empty addresses and names and "OK" would save them over the
    // user's settings: there is nothing to change until the next start.
    // Nor is there a device to restart from here.
    SetEnabled(TrayCommand::Settings, false);
    SetEnabled(TrayCommand::ResetNow, false);
    SetEnabled(TrayCommand::ResetNowStep2, false);
    SetEnabled(TrayCommand::ResetNowStep3, false);
  } else {
    started_ = true;
  }
  FollowLadder();
  FollowNotifySetting();
}

void TrayPresenter::Stop() {
  controller_->FormDestroy();
}

std::string TrayPresenter::Caption(TrayCommand command) const {
  switch (command) {
    case TrayCommand::ToggleWindow:
      return kToggleCaption;
    case TrayCommand::Settings:
      return kSettingsCaption;
    case TrayCommand::About:
      return kAboutCaption;
    case TrayCommand::History:
      return kHistoryCaption;
    case TrayCommand::ResetNow:
      return kResetNowCaption;
    case TrayCommand::ResetNowStep2:
      return ResetNowStepCaption(2);
    case TrayCommand::ResetNowStep3:
      return ResetNowStepCaption(3);
    case TrayCommand::CancelReset:
      return kCancelResetCaption;
    case TrayCommand::PauseResets:
      return controller_ && controller_->ResetsPaused() ? kResumeResetsCaption
                                                        : kPauseResetsCaption;
    case TrayCommand::Exit:
      return kExitCaption;
  }
  return std::string();
}

void TrayPresenter::SetEnabled(TrayCommand command, bool enabled) {
  enabled_[Index(command)] = enabled;
  view_.SetCommand(command, Caption(command), enabled);
}

void TrayPresenter::SetOffered(TrayCommand command, bool offered) {
  if (offered_[Index(command)] == offered) return;
  offered_[Index(command)] = offered;
  view_.OfferCommand(command, offered);
}

void TrayPresenter::FollowLadder() {
  // A start-up that stopped early read no ladder; the first step alone is then
  // the one "restart now" has (and it is not offered either).
  const std::vector<int32_t> steps = started_ ? controller_->ResetSteps() : std::vector<int32_t>{1};
  const auto has = [&](int32_t step) {
    return steps.size() > 1 && std::find(steps.begin(), steps.end(), step) != steps.end();
  };
  SetOffered(TrayCommand::ResetNowStep2, has(2));
  SetOffered(TrayCommand::ResetNowStep3, has(3));
}

void TrayPresenter::HostsChanged(const HostIdentities& hosts) {
  FollowChecks(hosts);
  // Start-up's own HostsChanged comes before FinishStart, which follows the ladder then.
  if (started_) FollowLadder();
}

void TrayPresenter::FollowChecks(const HostIdentities& hosts) {
  const Settings current = controller_->CurrentSettings();
  for (size_t n = 0; n < hosts.size(); ++n) {
    HostCheckShown shown = HostCheckShownFor(hosts[n].Check, current.Hosts[n]);
    if (shown == checks_[n]) continue;
    checks_[n] = std::move(shown);
    view_.SetHostCheck(static_cast<int32_t>(n), checks_[n]);
  }
  const bool medianShown = current.Degraded.RttMs > 0;
  notifier_.SetDegradedMedianShown(medianShown);
  trayStatus_.SetDegradedMedianShown(medianShown);
}

HostCheckShown TrayPresenter::ShownCheck(int32_t host) const {
  if (host < 0 || host >= kHostCount) return HostCheckShown{};
  return checks_[static_cast<size_t>(host)];
}

void TrayPresenter::ResetStarted(WallMs time) {
  (void)time;
  SetEnabled(TrayCommand::CancelReset, true);
}

void TrayPresenter::ResetEnded(WallMs time, ResetOutcome outcome, const std::string& text) {
  (void)time, (void)outcome, (void)text;
  SetEnabled(TrayCommand::CancelReset, false);
}

void TrayPresenter::Run(TrayCommand command) {
  // A command no longer offered (a menu shown before it was taken away) does nothing.
  if (!Enabled(command) || !Offered(command)) return;
  switch (command) {
    case TrayCommand::ToggleWindow:
      ToggleWindow();
      break;
    case TrayCommand::Settings:
      OpenSettings();
      break;
    case TrayCommand::About:
      OpenAbout();
      break;
    case TrayCommand::History:
      OpenHistory();
      break;
    case TrayCommand::ResetNow:
      ResetNow();
      break;
    case TrayCommand::ResetNowStep2:
      ResetNow(2);
      break;
    case TrayCommand::ResetNowStep3:
      ResetNow(3);
      break;
    case TrayCommand::CancelReset:
      CancelReset();
      break;
    case TrayCommand::PauseResets:
      PauseOrResumeResets();
      break;
    case TrayCommand::Exit:
      Exit();
      break;
  }
}

void TrayPresenter::ToggleWindow() {
  if (view_.WindowVisible()) {
    view_.HideWindow();
  } else {
    view_.ShowWindow();
  }
}

void TrayPresenter::OpenSettings() {
  if (!Enabled(TrayCommand::Settings)) return;
  view_.ShowSettingsDialog();
  FollowNotifySetting();
}

void TrayPresenter::OpenAbout() {
  view_.ShowAboutBox();
}

void TrayPresenter::OpenHistory() {
  if (!capabilities_.History) return;
  HostIdentities hosts;
  const Settings current = controller_->CurrentSettings();
  for (size_t n = 0; n < hosts.size(); ++n) {
    hosts[n].Address = current.Hosts[n].Address;
    hosts[n].DisplayName = current.Hosts[n].DisplayName;
    hosts[n].ResetEnabled = current.Hosts[n].ResetEnabled;
    hosts[n].Check = current.Hosts[n].Check;
  }
  view_.ShowHistoryWindow(hosts);
}

void TrayPresenter::ResetNow(int32_t step) {
  if (step < 1 || step > kMaxResetSteps) return;
  const TrayCommand command = step == 2   ? TrayCommand::ResetNowStep2
                              : step == 3 ? TrayCommand::ResetNowStep3
                                          : TrayCommand::ResetNow;
  if (!Enabled(command) || !Offered(command)) return;
  // A running session is said at once, without the question, and again
  // should one have started while the question was open.
  if (!controller_->ResetRunning() &&
      !view_.Confirm(ResetNowQuestion(controller_->CurrentSettings(), step))) {
    return;
  }
  // The exit command may have closed the question.
  if (controller_->Exiting()) return;
  notifier_.UserAskedForReset();
  if (!controller_->ResetNow(step)) {
    notifier_.UserResetRefused();
    // Else the step left the ladder while the question was open: nothing to say.
    if (controller_->ResetRunning()) view_.Inform(kResetRunningText);
  }
}

void TrayPresenter::CancelReset() {
  if (!Enabled(TrayCommand::CancelReset)) return;
  // A session that ended meanwhile has nothing left to cancel.
  controller_->CancelReset();
}

void TrayPresenter::PauseOrResumeResets() {
  if (controller_->ResetsPaused()) {
    controller_->ResumeResets();
  } else {
    controller_->PauseResets(ResetGuard::kUserPauseMs);
    // The view's timer may not count the time the machine sleeps: the
    // controller finds a pause ended by then at the next probe result.
    view_.StartTimer(ResetGuard::kUserPauseMs);
  }
}

void TrayPresenter::Exit() {
  controller_->SetExiting();
  view_.Quit();
}

void TrayPresenter::TimerElapsed() {
  controller_->CheckResetPause();
}

void TrayPresenter::FollowResetPause() {
  const std::optional<WallMs> until = controller_->ResetsPausedUntil();
  view_.SetCommand(TrayCommand::PauseResets, Caption(TrayCommand::PauseResets),
                   Enabled(TrayCommand::PauseResets));
  trayStatus_.SetResetsPausedUntil(until);
  // The status line says so for the whole pause; what the status operations
  // wrote meanwhile shows when it ends.
  if (until) {
    ShowStatus(ResetsPausedText(*until, clock_));
  } else {
    view_.StopTimer();
    ShowStatus(statusText_);
  }
}

void TrayPresenter::FollowNotifySetting() {
  notifier_.SetEnabled(controller_->CurrentSettings().NotifyEnabled);
}

void TrayPresenter::UpdateToolTip() {
  // Results come every few seconds per host; the view only hears of a change.
  std::string text = TrayToolTipText(trayStatus_.Facts(), clock_, view_.ToolTipLimit());
  if (text == toolTip_) return;
  toolTip_ = std::move(text);
  view_.SetToolTip(toolTip_);
}

void TrayPresenter::ShowStatus(const std::string& text) {
  statusLine_ = text;
  view_.SetStatusLine(text);
}

void TrayPresenter::SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) {
  if (!IsHostCell(hostIndex, column)) return;
  cells_[static_cast<size_t>(hostIndex)][static_cast<size_t>(column)] = text;
  view_.SetCellText(hostIndex, column, text);
}

std::string TrayPresenter::HostText(int32_t hostIndex, HostColumn column) const {
  if (!IsHostCell(hostIndex, column)) return std::string();
  return cells_[static_cast<size_t>(hostIndex)][static_cast<size_t>(column)];
}

void TrayPresenter::SetStatusText(const std::string& text) {
  statusText_ = text;
  if (!controller_ || !controller_->ResetsPaused()) ShowStatus(text);
}

void TrayPresenter::SetTrayImage(int index) {
  if (index < 0 || index >= kTrayImageCount) return;
  trayImage_ = index;
  view_.ShowTrayImage(index);
}

}  // namespace pingard
