#pragma once

#include <QDialog>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ui/message_boxes.h"
#include "ui/model/capabilities.h"
#include "ui/model/reset_check_run.h"
#include "ui/model/settings_presenter.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace pingard {

// The settings dialog. It fills its fields from the owner's settings when it
// is shown, keeps the four host pages in records while the user moves between
// tabs, and hands the settings back to the owner only in "OK"; the owner puts
// them in force and saves them. What it refuses and what it hands back are the
// settings presenter's (ui/model/settings_presenter.h): this class fills a
// DialogEntry from its widgets and shows the presenter's answer. The original
// fields make up the first page, laid out at the dialog's first
// size as they always were; the history, notification and metrics settings
// have a page of their own beside it, and so do the restart method and the
// guard rails. The pages are laid out to show everything
// at the dialog's first size and grow with it.
class TSettingsForm : public QDialog {
  Q_OBJECT

 public:
  // can: what the build offers (the history page, the metrics field, ssh).
  // check: how kCheck tries the step shown (CheckResetStep); empty: the
  // button is not offered.
  TSettingsForm(ISettingsOwner& owner, IMessageBoxes& boxes, const Capabilities& can,
                QWidget* parent = nullptr, ResetCheckFunction check = {});
  ~TSettingsForm() override;

  // Whether the box holds an integer; if not, the box gets the focus and the
  // invalid-value box is shown.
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

  QTabWidget* Pages = nullptr;  // the original fields, the history and notifications, restart
  QWidget* WatchPage = nullptr;
  QWidget* HistoryPage = nullptr;
  QCheckBox* chbHistory = nullptr;
  QLineEdit* edtHistoryDays = nullptr;
  QLineEdit* edtHistorySize = nullptr;  // [History] MaxSizeMiB
  QCheckBox* chbNotify = nullptr;
  QLineEdit* edtMetricsListen = nullptr;

  // The restart page: the ladder step shown, the method, the fields of the
  // chosen method (the others are hidden) and the guard rails; the script's
  // table takes what the page grows by. The fields show one step at a time
  // (cmbStep); the others are kept while another is shown. Step 1's device
  // is edtResetHost on the first page, which this page only shows; steps 2
  // and 3 have their own (edtStepHost).
  QWidget* RestartPage = nullptr;
  QComboBox* cmbStep = nullptr;
  QCheckBox* chbUseStep = nullptr;  // steps 2 and 3: settings_text::kUseStep
  QPushButton* btnCheck = nullptr;  // kCheck: a dry run of the step shown
  QComboBox* cmbMethod = nullptr;
  QLabel* lblResetHost = nullptr;
  QLineEdit* edtStepHost = nullptr;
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
  QTableWidget* tblScript = nullptr;  // telnet: prompt and answer columns
  QPushButton* btnScriptAdd = nullptr;
  QPushButton* btnScriptRemove = nullptr;
  QPushButton* btnScriptUp = nullptr;
  QPushButton* btnScriptDown = nullptr;
  QCheckBox* chbShowAnswers = nullptr;
  QLineEdit* edtHoldOff = nullptr;
  QLineEdit* edtMaxPerHour = nullptr;
  QCheckBox* chbResumeGrace = nullptr;
  QLineEdit* edtResumeGraceSeconds = nullptr;
  QLineEdit* edtVerifySeconds = nullptr;
  QLineEdit* edtBackoffMaxSeconds = nullptr;
  QCheckBox* chbSkipWhenBeyond = nullptr;
  QLineEdit* edtQuietHours = nullptr;

  // The checks page: per host row (host 0..3) its check (the items carry
  // the HostCheck) and the one field of that check (the others hidden),
  // then the k of n and the degraded link's fields.
  QWidget* ChecksPage = nullptr;
  std::array<QComboBox*, kHostCount> cmbCheck{};
  std::array<QLineEdit*, kHostCount> edtCheckPort{};
  std::array<QLineEdit*, kHostCount> edtCheckQuery{};
  std::array<QLineEdit*, kHostCount> edtCheckUrl{};
  QLineEdit* edtMinHostsDown = nullptr;
  QLineEdit* edtDegradedWindow = nullptr;
  QLineEdit* edtDegradedLossPercent = nullptr;
  QLineEdit* edtDegradedRttMs = nullptr;
  QCheckBox* chbDegradedReset = nullptr;
  QLineEdit* edtDegradedResetAfterSeconds = nullptr;

  int ShownStep() const { return shownStep_; }
  // Whether a dry run started by kCheck is still going.
  bool CheckRunning() const { return check_.Running(); }

  // The text a cell of the script shows: an answer is masked unless
  // the answers are shown (kShowAnswers).
  QString ScriptCellText(int row, int column) const;
  // Asks for the private key file ("…"), starting at the given path; empty:
  // nothing chosen. Replaceable (tests).
  std::function<QString(const QString& current)> ChooseIdentityFile;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void StorePage(int page);
  // The page fields into a record, as StorePage does.
  void StoreFields(TPingRec& record) const;
  void LoadPage(int page);
  // The first page's groups, edits and host tab area widened and the tab
  // area made taller by what the page has grown beyond its first size.
  void LayoutWatchPage();
  // The focus in the field, and the box with the text that names the field.
  void Refuse(QWidget* field, const std::string& text);
  // Shows the refused field's page (and host tab) with the focus in it, and the box.
  void Refuse(const Refusal& refusal);
  QWidget* FieldOf(DialogField field, int host) const;
  // What the widgets hold, as the presenter takes it.
  DialogEntry Entry() const;
  ResetMethod ChosenMethod() const;
  void BuildHistoryPage();
  void BuildRestartPage();
  QWidget* BuildScriptEditor();
  // Shows the rows of the chosen method, hides the others.
  void ShowMethodFields();
  void LoadRestartPage(const Settings& current);
  // The method's fields of the step shown (the script as the table holds
  // it), and filling them with a step's.
  StepEntry ShownStepFields() const;
  void LoadStep(int step);
  // Another step chosen: the shown one's fields kept, the chosen one's shown.
  void StepChange();
  // kCheck, and its result back on this thread.
  void CheckClick();
  void CheckEnded(bool ok, const std::string& text);
  // The restart page's fields into the entry.
  void RestartEntry(DialogEntry& e) const;
  void BuildChecksPage();
  void LoadChecksPage(const Settings& current);
  // Shows the field of the host row's chosen check, hides the others.
  void ShowCheckFields(int host);
  HostCheck ChosenCheck(int host) const;
  // The checks page's fields into the entry.
  void ChecksEntry(DialogEntry& e) const;
  void AddScriptStep();
  void RemoveScriptStep();
  void MoveScriptStep(int delta);
  void UpdateScriptButtons();

  ISettingsOwner& owner_;
  IMessageBoxes& boxes_;
  const Capabilities can_;
  std::array<TPingRec, kHostCount> records_;
  int shownPage_ = -1;  // the tab whose record the page fields show; -1 before the first
  std::vector<ResetMethod> offered_;  // the methods the list holds, in its order
  // The restart page's rows and the methods that show each.
  // The labels beside the check fields, hidden with them.
  std::array<std::array<QLabel*, 3>, kHostCount> checkLabels_{};
  struct MethodRow {
    QWidget* Field;
    std::vector<ResetMethod> Methods;
  };
  QVBoxLayout* restartColumn_ = nullptr;  // the method's frame, the guard rails, a stretch
  QFormLayout* methodForm_ = nullptr;
  std::vector<MethodRow> methodRows_;
  // Every step's method fields; the one shown is in the widgets while it is.
  std::array<StepEntry, kMaxResetSteps> steps_;
  int shownStep_ = 1;
  ResetCheckRun check_;
  // What the dialog was filled with: a field left alone keeps these bytes
  // (or, for the device's key, whatever is in force at "OK").
  Settings shown_;
  // The first page's size at the dialog's first size; invalid until shown.
  QSize watchPageBase_;
  QWidget* constantsGroup_ = nullptr;
  QWidget* resetGroup_ = nullptr;
  QWidget* tabArea_ = nullptr;
  QWidget* tabPage_ = nullptr;
  int tabHeight_ = 0;
};

}  // namespace pingard
