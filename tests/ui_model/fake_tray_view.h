// The window as the tray presenter sees it: records what it is told, answers
// the boxes as the test says. One instance per test.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/tray_view.h"

namespace pingard::test {

class FakeTrayView : public ITrayView {
 public:
  struct Command {
    std::string Caption;
    bool Enabled = false;
    bool Offered = true;
  };

  void SetCellText(int32_t hostIndex, HostColumn column, const std::string& text) override {
    if (IsHostCell(hostIndex, column)) {
      Cells[static_cast<size_t>(hostIndex)][static_cast<size_t>(column)] = text;
    }
  }
  void SetHostCheck(int32_t hostIndex, const HostCheckShown& shown) override {
    Checks.at(static_cast<size_t>(hostIndex)) = shown;
    ++CheckCalls;
  }
  void SetStatusLine(const std::string& text) override { Status = text; }
  void ShowTrayImage(int index) override { TrayImage = index; }
  void SetToolTip(const std::string& text) override { ToolTip = text; }
  size_t ToolTipLimit() const override { return Limit; }
  void SetCommand(TrayCommand command, const std::string& caption, bool enabled) override {
    Command& item = Commands[static_cast<size_t>(command)];
    item.Caption = caption;
    item.Enabled = enabled;
  }
  void OfferCommand(TrayCommand command, bool offered) override {
    Commands[static_cast<size_t>(command)].Offered = offered;
  }
  void ShowNotification(const Notification& n) override {
    Notifications.push_back(n.Summary + " | " + n.Body + (n.Critical ? " | critical" : ""));
  }
  void WithdrawNotification(NotificationSlot slot) override {
    Notifications.push_back(slot == NotificationSlot::Link ? "withdraw link" : "withdraw reset");
  }
  bool Confirm(const std::string& text) override {
    Questions.push_back(text);
    if (OnBox) OnBox();
    return ConfirmAnswer;
  }
  void Inform(const std::string& text) override {
    Notices.push_back(text);
    if (OnBox) OnBox();
  }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void StartTimer(int64_t ms) override { Timer = ms; }
  void StopTimer() override { Timer.reset(); }
  bool WindowVisible() const override { return Visible; }
  void ShowWindow() override { Visible = true; }
  void HideWindow() override { Visible = false; }
  void ShowSettingsDialog() override {
    ++SettingsShown;
    if (OnBox) OnBox();
  }
  void ShowAboutBox() override { ++AboutShown; }
  void ShowHistoryWindow(const HostIdentities& hosts) override { HistoryHosts.push_back(hosts); }
  void Quit() override { ++Quits; }

  const Command& Of(TrayCommand command) const { return Commands[static_cast<size_t>(command)]; }

  std::array<std::array<std::string, kHostColumnCount>, kHostCount> Cells{};
  std::array<HostCheckShown, kHostCount> Checks{};
  int CheckCalls = 0;
  std::string Status;
  int TrayImage = 0;
  std::string ToolTip;
  size_t Limit = 0;
  std::array<Command, kTrayCommandCount> Commands{};
  std::vector<std::string> Notifications;
  std::vector<std::string> Questions;
  std::vector<std::string> Notices;
  std::vector<std::string> Errors;
  bool ConfirmAnswer = true;
  std::function<void()> OnBox;
  std::optional<int64_t> Timer;
  bool Visible = false;
  int SettingsShown = 0;
  int AboutShown = 0;
  std::vector<HostIdentities> HistoryHosts;
  int Quits = 0;
};

}  // namespace pingard::test
