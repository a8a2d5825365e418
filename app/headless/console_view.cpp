#include "app/headless/console_view.h"

#include "core/defaults.h"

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

void ConsoleView::SetLabelText(const std::string& name, const std::string& text) {
  labels_[name] = text;
}

std::string ConsoleView::LabelText(const std::string& name) const {
  const auto it = labels_.find(name);
  return it == labels_.end() ? std::string() : it->second;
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
  for (int n = 1; n <= kHostCount; ++n) {
    const std::string row = std::to_string(n);
    PrintLine("row\t" + row + "\t" + Field(LabelText("Host" + row)) + "\t" +
              Field(LabelText("P" + row)) + "\t" + Field(LabelText("A" + row)) + "\t" +
              Field(LabelText("PL" + row)));
  }
}

void ConsoleView::PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace pingard
