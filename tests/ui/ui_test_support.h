#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/wait_until.h"
#include "ui/main_form.h"
#include "ui/message_boxes.h"
#include "ui/model/edition.h"

namespace pingard::test {

// A private directory that is the current directory while the object lives
// (the program keeps watchdog.ini and its logs in the current directory).
class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Lines joined with CR LF, as the profile files are written.
std::string CrLf(const std::vector<std::string>& lines);

// A watchdog.ini that names only loopback hosts (127.0.0.1 to 127.0.0.4 with
// the display names one..four, time-outs 200..500 ms, host 4 not taking part in
// resets) and the reset host 127.0.0.5.
std::string LoopbackIni(int32_t pingInterval, int32_t maxTimeouts);

// Records the boxes instead of showing them.
class FakeBoxes : public IMessageBoxes {
 public:
  void GeneralError(QWidget* parent, const std::string& text) override;
  void InvalidValue(QWidget* parent) override;
  void OutOfRange(QWidget* parent, const std::string& text) override;
  bool Confirm(QWidget* parent, const std::string& text) override;
  void Information(QWidget* parent, const std::string& text) override;

  std::vector<std::string> GeneralErrors;
  int InvalidValueCount = 0;
  QWidget* FocusAtInvalidValue = nullptr;  // the widget that had the focus then
  std::vector<std::string> OutOfRangeTexts;
  QWidget* FocusAtOutOfRange = nullptr;
  std::vector<std::string> Questions;
  bool ConfirmAnswer = true;  // what every question is answered
  std::vector<std::string> Informations;
  std::function<void()> OnBox;  // runs inside every box, as a modal loop would
};

// Runs the Qt event loop for ms milliseconds: the idle of a wait in a test
// whose window must keep working meanwhile.
void RunEvents(int ms);

// pingard::test::WaitUntil with the Qt event loop running between two looks.
bool WaitRunningEvents(const std::function<bool()>& cond, int timeoutMs = kPatientWaitMs);

// The picture of an icon at 16 x 16, for comparing icons.
QImage IconImage(const QIcon& icon);

}  // namespace pingard::test
