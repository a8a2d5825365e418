#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "core/controller.h"
#include "core/main_view.h"
#include "ui/message_boxes.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace pingard {

// The values of one host page while the dialog is open.
struct TPingRec {
  std::string Address;
  bool DoReset = false;
  int32_t Timeout = 0;
  std::string DisplayName;
};

// The settings dialog. It fills its fields from the running state when it is
// shown, keeps the four host pages in records while the user moves between
// tabs, and touches the running state and watchdog.ini only in "OK".
class TSettingsForm : public QDialog {
  Q_OBJECT

 public:
  TSettingsForm(TMainController& controller, IMainView& view, IMessageBoxes& boxes,
                QWidget* parent = nullptr);

  // Whether the box holds an integer; if not, the box gets the focus and the
  // "Nesprávná hodnota!" box is shown.
  bool CheckIntegerEdit(QLineEdit* edit);

  void FormShow();
  void TabControl1Change();
  void BitBtn1Click();

  int ShownPage() const { return shownPage_; }
  const TPingRec& Record(int page) const { return records_.at(page); }

  QLineEdit* edtInterval = nullptr;
  QLineEdit* edtMaxTimeouts = nullptr;
  QLineEdit* edtResetHost = nullptr;
  QTabBar* TabControl1 = nullptr;
  QLineEdit* edtAdrIP = nullptr;
  QLineEdit* edtAdrDisp = nullptr;
  QLineEdit* edtAdrTO = nullptr;
  QCheckBox* chbAdrReset = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void StorePage(int page);
  void LoadPage(int page);

  TMainController& controller_;
  IMainView& view_;
  IMessageBoxes& boxes_;
  std::array<TPingRec, 4> records_;
  int shownPage_ = -1;  // the tab whose record the page fields show; -1 before the first
};

}  // namespace pingard
