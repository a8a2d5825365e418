#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ui/message_boxes.h"
#include "ui/model/settings_checks.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QTabWidget;
class QTableWidget;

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
// metrics settings have a page of their own beside it, and so do the restart
// method and the guard rails ("Restart zařízení").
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
  bool CheckHistorySizeEdit();
  bool CheckMetricsEdit();
  // The restart page's numbers (the port, the guard rails) and its script;
  // if not acceptable, the page is shown with the focus in the field, and the box.
  bool CheckRestartEdits();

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
  QLineEdit* edtHistorySize = nullptr;  // [History] MaxSizeMiB
  QCheckBox* chbNotify = nullptr;
  QLineEdit* edtMetricsListen = nullptr;

  // "Restart zařízení": the method, the fields of the chosen method (the
  // others are hidden) and the guard rails, in an area that scrolls when the
  // method has more fields than the page has room for. The device's address
  // is edtResetHost on the first page; this page only shows it.
  QWidget* RestartPage = nullptr;
  QScrollArea* RestartArea = nullptr;
  QComboBox* cmbMethod = nullptr;
  QLabel* lblResetHost = nullptr;
  QLineEdit* edtPort = nullptr;
  QLineEdit* edtUrl = nullptr;
  QComboBox* cmbHttpMethod = nullptr;
  QLineEdit* edtUser = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* chbShowPassword = nullptr;
  QLineEdit* edtIdentityFile = nullptr;
  QPushButton* btnIdentityFile = nullptr;
  QLineEdit* edtCommand = nullptr;
  QLineEdit* edtHostKey = nullptr;
  QLineEdit* edtBody = nullptr;
  QLineEdit* edtContentType = nullptr;
  QLineEdit* edtTlsFingerprint = nullptr;
  QTableWidget* tblScript = nullptr;  // telnet: "Výzva", "Odpověď"
  QPushButton* btnScriptAdd = nullptr;
  QPushButton* btnScriptRemove = nullptr;
  QPushButton* btnScriptUp = nullptr;
  QPushButton* btnScriptDown = nullptr;
  QCheckBox* chbShowAnswers = nullptr;
  QLineEdit* edtHoldOff = nullptr;
  QLineEdit* edtMaxPerHour = nullptr;
  QCheckBox* chbResumeGrace = nullptr;
  QLineEdit* edtResumeGraceSeconds = nullptr;

  // The text a cell of the script shows: an answer is masked unless
  // "Zobrazit odpovědi" is checked.
  QString ScriptCellText(int row, int column) const;
  // Asks for the private key file ("…"), starting at the given path; empty:
  // nothing chosen. Replaceable (tests).
  std::function<QString(const QString& current)> ChooseIdentityFile;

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
  void BuildRestartPage();
  QWidget* BuildScriptEditor();
  // Shows the rows of the chosen method, hides the others.
  void ShowMethodFields();
  void LoadRestartPage(const Settings& current);
  // Fills the method, the guard rails and the script into settings, which
  // hold what is in force now (they stay where a field is left alone).
  void StoreRestartPage(Settings& settings) const;
  // The script as the table holds it.
  void ScriptInTable(std::vector<std::string>& challenges, std::vector<std::string>& answers) const;
  void AddScriptStep();
  void RemoveScriptStep();
  void MoveScriptStep(int delta);
  void UpdateScriptButtons();
  // A number of the restart page within its range.
  bool CheckRestartNumber(QLineEdit* edit, const NumberRange& range);

  ISettingsOwner& owner_;
  IMessageBoxes& boxes_;
  std::array<TPingRec, kHostCount> records_;
  int shownPage_ = -1;
  int32_t retentionShown_ =
      kDefaultHistoryRetentionDays;  // what the owner had, kept while off  // the tab whose record
                                     // the page fields show; -1 before the first
  int32_t sizeShown_ = kDefaultHistoryMaxSizeMiB;  // likewise
  // The restart page's rows and the methods that show each.
  struct MethodRow {
    QWidget* Field;
    std::vector<ResetMethod> Methods;
  };
  QFormLayout* methodForm_ = nullptr;
  std::vector<MethodRow> methodRows_;
  // What the restart page was filled with: a field left alone keeps these
  // bytes (or, for the device's key, whatever is in force at "OK").
  Settings restartShown_;
};

}  // namespace pingard
