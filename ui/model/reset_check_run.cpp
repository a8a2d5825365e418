#include "ui/model/reset_check_run.h"

#include <utility>

#include "ui/model/settings_texts.h"

namespace pingard {

std::string ResetCheckText(const ResetCheckResult& result) {
  if (result.Ok) return settings_text::kCheckOk;
  // The reason names the script step where there is one ("invalid response in step #2").
  std::string text = "Zkouška selhala: " + result.Reason;
  if (!result.DeviceSaid.empty()) text += "\nZařízení poslalo: " + result.DeviceSaid;
  return text;
}

ResetCheckRun::ResetCheckRun(ResetCheckFunction check) : check_(std::move(check)) {}

ResetCheckRun::~ResetCheckRun() {
  {
    const std::lock_guard<std::mutex> lock(shared_->Lock);
    shared_->Ending = true;
  }
  if (stop_) stop_->Set();
  if (thread_.joinable()) thread_.join();
}

bool ResetCheckRun::Start(
    const ResetStepSettings& step,
    std::function<void(const ResetCheckResult& result, const std::string& text)> done) {
  if (!check_) return false;
  {
    const std::lock_guard<std::mutex> lock(shared_->Lock);
    if (shared_->Running) return false;
    shared_->Running = true;
  }
  // The run before this one has told its end; its thread is leaving.
  if (thread_.joinable()) thread_.join();
  stop_ = std::make_unique<Event>(Event::Mode::Manual, false);
  thread_ = std::thread(
      [check = check_, shared = shared_, stop = stop_.get(), step, done = std::move(done)] {
        const ResetCheckResult result = check(step, *stop);
        const std::string text = ResetCheckText(result);
        // Under the lock, so that once the destructor has taken it no done runs.
        const std::lock_guard<std::mutex> lock(shared->Lock);
        shared->Running = false;
        if (!shared->Ending && done) done(result, text);
      });
  return true;
}

bool ResetCheckRun::Running() const {
  const std::lock_guard<std::mutex> lock(shared_->Lock);
  return shared_->Running;
}

void ResetCheckRun::Stop() {
  if (stop_) stop_->Set();
}

}  // namespace pingard
