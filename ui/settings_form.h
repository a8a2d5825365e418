#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "ui/message_boxes.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTabWidget;

namespace pingard {

// The values of one host page while the dialog is open.
struct TPingRec {
  std::string Address;
  bool DoReset = false;
  int32_t Timeout = 0;
  std::string DisplayName;  // the bytes as the file holds them, not as the page shows them
};

// The settings dialog. It fills its fields from the owner's settings when it
// is shown, keeps the four host pages in records while the user moves between
// tabs, and hands the settings back to the owner only in "OK"; the owner puts
// them in force and saves them. The original fields make up the first page,
// "Sledování", laid out as they always were; the history, notification and
// metrics settings have a page of their own beside it.
class TSettingsForm : public QDialog {
  Q_OBJECT

 public:
  TSettingsForm(ISettingsOwner& owner, IMessageBoxes& boxes, QWidget* parent = nullptr);

  // Whether the box holds an integer; if not, the box gets the focus and the
  // "Nesprávná hodnota!" box is shown.
  bool CheckIntegerEdit(QLineEdit* edit);
  // Whether the box holds an integer the watchdog can run with (the page's
  // time-out, the interval); if not, the box gets the focus and the box that
  // names the field and its range (or "Nesprávná hodnota!") is shown.
  bool CheckProbeTimeoutEdit();
  bool CheckIntervalEdit();
  // The history's keeping time and the metrics address; if not acceptable,
  // their page is shown with the focus in the field, and the box.
  bool CheckRetentionEdit();
  bool CheckMetricsEdit();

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

  QTabWidget* Pages = nullptr;  // "Sledování", "Historie a upozornění"
  QWidget* WatchPage = nullptr;
  QWidget* HistoryPage = nullptr;
  QCheckBox* chbHistory = nullptr;
  QLineEdit* edtHistoryDays = nullptr;
  QCheckBox* chbNotify = nullptr;
  QLineEdit* edtMetricsListen = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void StorePage(int page);
  void LoadPage(int page);
  bool Refuse(QLineEdit* edit, const std::string& text);
  // Every page's record has an address and a time-out the watchdog can run
  // with; if not, that page is shown with the focus in the field, and the box.
  bool CheckRecords();
  void BuildHistoryPage();

  ISettingsOwner& owner_;
  IMessageBoxes& boxes_;
  std::array<TPingRec, kHostCount> records_;
  int shownPage_ = -1;
  int32_t retentionShown_ =
      kDefaultHistoryRetentionDays;  // what the owner had, kept while off  // the tab whose record
                                     // the page fields show; -1 before the first
};

}  // namespace pingard
