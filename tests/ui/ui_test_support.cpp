#include "tests/ui/ui_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pingard::test {

TempWorkDir::TempWorkDir() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd");
  previous_ = buffer;
  std::string pattern = std::filesystem::temp_directory_path().string() + "/pingard-ui-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  if (chdir(pattern.c_str()) != 0) throw std::runtime_error("chdir");
  // The path as the program sees it (a symbolic link on the way resolved).
  if (getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd");
  path_ = buffer;
}

TempWorkDir::~TempWorkDir() {
  [[maybe_unused]] const int ignored = chdir(previous_.c_str());
  std::error_code error;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
  std::filesystem::remove_all(path_, error);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string LoopbackIni(int32_t pingInterval, int32_t maxTimeouts) {
  return CrLf({
      "[Constants]",
      "MaxTimeouts=" + std::to_string(maxTimeouts),
      "PingInterval=" + std::to_string(pingInterval),
      "[ResetHost]",
      "Hostname=127.0.0.5",
      "[Host1]",
      "Hostname=127.0.0.1",
      "DisplayName=one",
      "Timeout=200",
      "TimeoutDoReset=1",
      "[Host2]",
      "Hostname=127.0.0.2",
      "DisplayName=two",
      "Timeout=300",
      "TimeoutDoReset=1",
      "[Host3]",
      "Hostname=127.0.0.3",
      "DisplayName=three",
      "Timeout=400",
      "TimeoutDoReset=1",
      "[Host4]",
      "Hostname=127.0.0.4",
      "DisplayName=four",
      "Timeout=500",
      "TimeoutDoReset=0",
  });
}

void FakeBoxes::GeneralError(QWidget*, const std::string& text) {
  GeneralErrors.push_back(text);
  if (OnBox) OnBox();
}

void FakeBoxes::InvalidValue(QWidget*) {
  ++InvalidValueCount;
  FocusAtInvalidValue = QApplication::focusWidget();
  if (OnBox) OnBox();
}

void FakeBoxes::OutOfRange(QWidget*, const std::string& text) {
  OutOfRangeTexts.push_back(text);
  FocusAtOutOfRange = QApplication::focusWidget();
  if (OnBox) OnBox();
}

bool FakeBoxes::Confirm(QWidget*, const std::string& text) {
  Questions.push_back(text);
  if (OnBox) OnBox();
  return ConfirmAnswer;
}

void FakeBoxes::Information(QWidget*, const std::string& text) {
  Informations.push_back(text);
  if (OnBox) OnBox();
}

void RunEvents(int ms) {
  QTest::qWait(ms);
}

bool WaitRunningEvents(const std::function<bool()>& cond, int timeoutMs) {
  return WaitUntil(cond, timeoutMs, RunEvents);
}

QImage IconImage(const QIcon& icon) {
  return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace pingard::test
