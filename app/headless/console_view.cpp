#include "app/headless/console_view.h"

#include <algorithm>

namespace pingard {

namespace {

std::string Field(const std::string& text) {
  std::string field = text;
  for (char& c : field) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return field;
}

}  // namespace

void ConsoleView::SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) {
  if (!IsHostCell(hostIndex, column)) return;
  cells_[static_cast<size_t>(hostIndex)][static_cast<size_t>(column)] = text;
}

std::string ConsoleView::HostText(int32_t hostIndex, HostColumn column) const {
  if (!IsHostCell(hostIndex, column)) return std::string();
  return cells_[static_cast<size_t>(hostIndex)][static_cast<size_t>(column)];
}

void ConsoleView::SetStatusText(const std::string& text) {
  PrintLine("status\t" + Field(text));
}

void ConsoleView::SetTrayImage(int index) {
  if (index == trayIndex_) return;
  trayIndex_ = index;
  PrintLine("tray\t" + std::to_string(index));
}

void ConsoleView::PrintRows() {
  for (size_t row = 0; row < cells_.size(); ++row) {
    std::string line = "row\t" + std::to_string(row + 1);
    for (const std::string& cell : cells_[row]) {
      line += '\t';
      line += Field(cell);
    }
    PrintLine(line);
  }
}

void ConsoleView::BreakLocated(WallMs time, const BreakLocation& where) {
  (void)time;
  const char* place = "unknown";
  switch (where.Where) {
    case BreakLocation::Place::BeyondDevice:
      place = "beyond_device";
      break;
    case BreakLocation::Place::AtDevice:
      place = "at_device";
      break;
    case BreakLocation::Place::Unknown:
      break;
  }
  const bool answered = !where.LastHop.empty();
  PrintLine(std::string("break\t") + place + "\t" + (answered ? Field(where.LastHop) : "") + "\t" +
            (answered ? std::to_string(where.LastHopTtl) : ""));
}

void ConsoleView::ResetJudged(WallMs time, const ResetJudgement& judgement) {
  (void)time;
  std::string seconds;
  if (judgement.Verdict == RecoveryVerdict::Helped) {
    const int64_t ms = std::max<int64_t>(judgement.RecoveryMs, 0);
    const std::string fraction = std::to_string(ms % 1000);
    seconds = std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
  }
  PrintLine("verdict\t" + std::to_string(judgement.Step) + "\t" +
            RecoveryVerdictLabel(judgement.Verdict) + "\t" + seconds);
}

void ConsoleView::DegradedChanged(WallMs time, const DegradedState& state) {
  (void)time;
  PrintLine(std::string("degraded\t") + (state.Degraded ? "on" : "off") + "\t" +
            std::to_string(state.LossPercent) + "\t" +
            (state.MedianMs >= 0 ? std::to_string(state.MedianMs) : ""));
}

void ConsoleView::PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace pingard
