#include "ui/settings_form.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "core/error_text.h"
#include "ui/form_style.h"
#include "ui/left_caption_check_box.h"
#include "ui/legacy_text.h"
#include "ui/model/integer_text.h"
#include "ui/model/message_texts.h"
#include "ui/model/settings_presenter.h"
#include "ui/model/settings_texts.h"
#include "ui/pictures.h"

namespace pingard {

namespace t = settings_text;

namespace {

constexpr int kEditWidth = 121;
constexpr int kEditHeight = 21;
constexpr int kLabelHeight = 13;
// The original dialog's client area above its buttons.
constexpr int kWatchPageWidth = 354;
constexpr int kWatchPageHeight = 304;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}
std::string Text(const QLineEdit* edit) {
  return edit->text().toStdString();
}

int32_t IntegerIn(const QLineEdit* edit) {
  int32_t value = 0;
  ParseIntegerText(Text(edit), value);
  return value;
}

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  PlaceAutoWidth(label, left, top, kLabelHeight);
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int left, int top) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  Place(edit, left, top, kEditWidth, kEditHeight);
  return edit;
}

// The bytes a field that was filled with bytes from the file stands for: the
// same bytes while its text is what they show (a legacy code page's too),
// else what it holds.
std::string BytesIn(const QLineEdit* edit, const std::string& shown) {
  return edit->text() == DisplayText(shown) ? shown : Text(edit);
}

// A script cell's bytes as the file holds them (cells added in the dialog have none).
constexpr int kBytesRole = Qt::UserRole;

// The answers column: a mask of fixed length (it does not tell how long an
// answer is) unless the check box shows them, and a password field to edit.
class AnswerDelegate : public QStyledItemDelegate {
 public:
  AnswerDelegate(const QCheckBox* show, QObject* parent)
      : QStyledItemDelegate(parent), show_(show) {}

  QString displayText(const QVariant& value, const QLocale& locale) const override {
    if (show_->isChecked()) return QStyledItemDelegate::displayText(value, locale);
    return Text(ListedAnswer(value.toString().toStdString(), false));
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit && !show_->isChecked()) edit->setEchoMode(QLineEdit::Password);
    return editor;
  }

 private:
  const QCheckBox* show_;
};

// Runs a handler whenever the widget it watches has been resized.
class ResizeWatch : public QObject {
 public:
  ResizeWatch(QWidget* widget, std::function<void()> onResize)
      : QObject(widget), onResize_(std::move(onResize)) {
    widget->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onResize_;
};

QTableWidgetItem* ScriptCell(const std::string& bytes) {
  auto* item = new QTableWidgetItem(DisplayText(bytes));
  item->setData(kBytesRole, QByteArray::fromStdString(bytes));
  return item;
}

std::string ScriptCellBytes(const QTableWidgetItem* item) {
  if (item == nullptr) return std::string();
  const QVariant bytes = item->data(kBytesRole);
  if (bytes.isValid()) {
    std::string shown = bytes.toByteArray().toStdString();
    if (item->text() == DisplayText(shown)) return shown;
  }
  return item->text().toStdString();
}

}  // namespace

TSettingsForm::TSettingsForm(ISettingsOwner& owner, IMessageBoxes& boxes, const Capabilities& can,
                             QWidget* parent, ResetCheckFunction check)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      owner_(owner),
      boxes_(boxes),
      can_(can),
      check_(std::move(check)) {
  setObjectName(QStringLiteral("SettingsForm"));
  setWindowTitle(QString::fromUtf8(t::kTitle));
  setFont(FormFont());

  // The original dialog's client area, less the row of buttons, is the first
  // page, its fields where they always were; the buttons stay below the
  // pages, where they serve all of them.
  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  WatchPage = new QWidget;
  WatchPage->setObjectName(QStringLiteral("WatchPage"));
  WatchPage->setMinimumSize(kWatchPageWidth, kWatchPageHeight);
  Pages->addTab(WatchPage, QString::fromUtf8(t::kWatchPage));

  auto* constants = new QGroupBox(QString::fromUtf8(t::kConstants), WatchPage);
  constantsGroup_ = constants;
  constants->setObjectName(QStringLiteral("GroupBox1"));
  Place(constants, 8, 8, 337, 73);
  AddLabel(constants, QString::fromUtf8(t::kInterval), 16, 24);
  edtInterval = AddEdit(constants, "edtInterval", 200, 20);
  AddLabel(constants, QString::fromUtf8(t::kMaxTimeouts), 16, 48);
  edtMaxTimeouts = AddEdit(constants, "edtMaxTimeouts", 200, 44);

  auto* resetGroup = new QGroupBox(QString::fromUtf8(t::kResetGroup), WatchPage);
  resetGroup_ = resetGroup;
  resetGroup->setObjectName(QStringLiteral("GroupBox2"));
  Place(resetGroup, 8, 88, 337, 52);
  AddLabel(resetGroup, QString::fromUtf8(t::kResetHost), 16, 24);
  edtResetHost = AddEdit(resetGroup, "edtResetHost", 200, 20);

  QLabel* hosts = AddLabel(WatchPage, QString::fromUtf8(t::kHosts), 8, 152);
  QFont bold = FormFont();
  bold.setBold(true);
  hosts->setFont(bold);
  PlaceAutoWidth(hosts, 8, 152, kLabelHeight);

  // The tab control: a row of tabs over one frame that holds one set of page
  // fields; the fields show the record of the selected tab.
  auto* tabArea = new QWidget(WatchPage);
  tabArea_ = tabArea;
  tabArea->setObjectName(QStringLiteral("TabControl1Area"));
  Place(tabArea, 8, 168, 337, 132);
  TabControl1 = new QTabBar(tabArea);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  TabControl1->setDrawBase(false);
  TabControl1->setExpanding(false);
  TabControl1->setUsesScrollButtons(false);
  // The tabs are made again by FormShow; these give the bar its height.
  for (int n = 0; n < kHostCount; ++n) {
    TabControl1->addTab(QString::fromStdString(t::HostTabTitle(n)));
  }
  const int tabHeight = TabControl1->sizeHint().height();
  tabHeight_ = tabHeight;
  auto* page = new QFrame(tabArea);
  tabPage_ = page;
  page->setObjectName(QStringLiteral("TabControl1Page"));
  page->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  page->setGeometry(0, tabHeight - 1, 337, 132 - tabHeight + 1);
  TabControl1->setGeometry(0, 0, 337, tabHeight);
  TabControl1->raise();

  AddLabel(tabArea, QString::fromUtf8(t::kAdrIP), 16, 35);
  edtAdrIP = AddEdit(tabArea, "edtAdrIP", 200, 31);
  AddLabel(tabArea, QString::fromUtf8(t::kAdrDisp), 16, 58);
  edtAdrDisp = AddEdit(tabArea, "edtAdrDisp", 200, 55);
  AddLabel(tabArea, QString::fromUtf8(t::kAdrTO), 16, 81);
  edtAdrTO = AddEdit(tabArea, "edtAdrTO", 200, 79);
  chbAdrReset = new LeftCaptionCheckBox(QString::fromUtf8(t::kAdrReset), tabArea);
  chbAdrReset->setObjectName(QStringLiteral("chbAdrReset"));
  Place(chbAdrReset, 14, 104, 307, 17);
  new ResizeWatch(WatchPage, [this] { LayoutWatchPage(); });

  BuildHistoryPage();
  BuildRestartPage();
  BuildChecksPage();

  BitBtn1 = new QPushButton(OkGlyph(), QString::fromUtf8(t::kOk), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn1->setFixedSize(75, 25);
  BitBtn2 = new QPushButton(CancelGlyph(), QString::fromUtf8(t::kCancel), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setFixedSize(75, 25);

  // The buttons centred 13 pixels apart, as they were under the fields.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addSpacing(13);
  buttons->addWidget(BitBtn2);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 6);
  layout->setSpacing(8);
  layout->addWidget(Pages, 1);
  layout->addLayout(buttons);
  // The first size shows every page whole; the dialog may be made larger.
  setSizeGripEnabled(true);

  setTabOrder(edtInterval, edtMaxTimeouts);
  setTabOrder(edtMaxTimeouts, edtResetHost);
  setTabOrder(edtResetHost, TabControl1);
  setTabOrder(TabControl1, edtAdrIP);
  setTabOrder(edtAdrIP, edtAdrDisp);
  setTabOrder(edtAdrDisp, edtAdrTO);
  setTabOrder(edtAdrTO, chbAdrReset);
  setTabOrder(chbAdrReset, chbHistory);
  setTabOrder(chbHistory, edtHistoryDays);
  setTabOrder(edtHistoryDays, edtHistorySize);
  setTabOrder(edtHistorySize, chbNotify);
  setTabOrder(chbNotify, edtMetricsListen);
  QWidget* const restartOrder[] = {edtMetricsListen,
                                   cmbStep,
                                   chbUseStep,
                                   btnCheck,
                                   cmbMethod,
                                   edtStepHost,
                                   edtPort,
                                   edtUrl,
                                   cmbHttpMethod,
                                   edtUser,
                                   edtPassword,
                                   chbShowPassword,
                                   edtIdentityFile,
                                   btnIdentityFile,
                                   edtCommand,
                                   edtHostKey,
                                   edtBody,
                                   edtContentType,
                                   edtTlsFingerprint,
                                   tblScript,
                                   btnScriptAdd,
                                   btnScriptRemove,
                                   btnScriptUp,
                                   btnScriptDown,
                                   chbShowAnswers,
                                   edtHoldOff,
                                   edtMaxPerHour,
                                   chbResumeGrace,
                                   edtResumeGraceSeconds,
                                   edtVerifySeconds,
                                   edtBackoffMaxSeconds,
                                   chbSkipWhenBeyond,
                                   edtQuietHours};
  for (size_t n = 1; n < std::size(restartOrder); ++n) {
    setTabOrder(restartOrder[n - 1], restartOrder[n]);
  }
  QWidget* previous = edtQuietHours;
  const auto next = [&](QWidget* field) {
    setTabOrder(previous, field);
    previous = field;
  };
  for (size_t n = 0; n < kHostCount; ++n) {
    next(cmbCheck[n]);
    next(edtCheckPort[n]);
    next(edtCheckQuery[n]);
    next(edtCheckUrl[n]);
  }
  for (QWidget* field :
       {static_cast<QWidget*>(edtMinHostsDown), static_cast<QWidget*>(edtDegradedWindow),
        static_cast<QWidget*>(edtDegradedLossPercent), static_cast<QWidget*>(edtDegradedRttMs),
        static_cast<QWidget*>(chbDegradedReset),
        static_cast<QWidget*>(edtDegradedResetAfterSeconds), static_cast<QWidget*>(BitBtn1)}) {
    next(field);
  }
  setTabOrder(BitBtn1, BitBtn2);

  ChooseIdentityFile = [this](const QString& current) {
    return QFileDialog::getOpenFileName(this, QString::fromUtf8(t::kChooseIdentityFile),
                                        current.isEmpty() ? QDir::homePath() + "/.ssh" : current);
  };

  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  connect(BitBtn1, &QPushButton::clicked, this, &TSettingsForm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TSettingsForm::~TSettingsForm() {
  // The method and step lists, destroyed with their page, would announce an
  // empty choice to a page whose layouts are already gone.
  cmbMethod->blockSignals(true);
  cmbStep->blockSignals(true);
}

bool TSettingsForm::CheckIntegerEdit(QLineEdit* edit) {
  int32_t value = 0;
  if (ParseIntegerText(Text(edit), value)) return true;
  edit->setFocus();
  boxes_.InvalidValue(this);
  return false;
}

void TSettingsForm::Refuse(QWidget* field, const std::string& text) {
  field->setFocus();
  boxes_.OutOfRange(this, text);
}

void TSettingsForm::Refuse(const Refusal& refusal) {
  // The host tab on show has passed its checks, so the change of tab goes through.
  if (refusal.Field == DialogField::HostTimeout) TabControl1->setCurrentIndex(refusal.Host);
  // A step's own field: that step's fields are shown.
  if ((refusal.Field == DialogField::Port || refusal.Field == DialogField::Script) &&
      refusal.Step != shownStep_) {
    cmbStep->setCurrentIndex(refusal.Step - 1);
  }
  switch (PageOf(refusal.Field)) {
    case DialogPage::Watch:
      Pages->setCurrentWidget(WatchPage);
      break;
    case DialogPage::Notify:
      Pages->setCurrentWidget(HistoryPage);
      break;
    case DialogPage::Restart:
      Pages->setCurrentWidget(RestartPage);
      break;
    case DialogPage::Checks:
      Pages->setCurrentWidget(ChecksPage);
      break;
  }
  Refuse(FieldOf(refusal.Field, refusal.Host), refusal.Text);
}

QWidget* TSettingsForm::FieldOf(DialogField field, int host) const {
  const auto row = static_cast<size_t>(host >= 0 && host < kHostCount ? host : 0);
  switch (field) {
    case DialogField::ShownTimeout:
    case DialogField::HostTimeout:
      return edtAdrTO;
    case DialogField::MaxTimeouts:
      return edtMaxTimeouts;
    case DialogField::Interval:
      return edtInterval;
    case DialogField::HistoryDays:
      return edtHistoryDays;
    case DialogField::HistorySize:
      return edtHistorySize;
    case DialogField::MetricsListen:
      return edtMetricsListen;
    case DialogField::Port:
      return edtPort;
    case DialogField::HoldOff:
      return edtHoldOff;
    case DialogField::MaxPerHour:
      return edtMaxPerHour;
    case DialogField::ResumeGraceSeconds:
      return edtResumeGraceSeconds;
    case DialogField::VerifySeconds:
      return edtVerifySeconds;
    case DialogField::BackoffMaxSeconds:
      return edtBackoffMaxSeconds;
    case DialogField::QuietHours:
      return edtQuietHours;
    case DialogField::Script:
      return tblScript;
    case DialogField::CheckPort:
      return edtCheckPort[row];
    case DialogField::CheckUrl:
      return edtCheckUrl[row];
    case DialogField::MinHostsDown:
      return edtMinHostsDown;
    case DialogField::DegradedWindow:
      return edtDegradedWindow;
    case DialogField::DegradedLossPercent:
      return edtDegradedLossPercent;
    case DialogField::DegradedRttMs:
      return edtDegradedRttMs;
    case DialogField::DegradedResetAfterSeconds:
      return edtDegradedResetAfterSeconds;
  }
  return edtInterval;
}

ResetMethod TSettingsForm::ChosenMethod() const {
  // Before the list is filled: the method with the most rows, which the
  // dialog's first size is made for.
  if (cmbMethod->currentIndex() < 0) return ResetMethod::Telnet;
  return static_cast<ResetMethod>(cmbMethod->currentData().toInt());
}

void TSettingsForm::BuildHistoryPage() {
  HistoryPage = new QWidget;
  HistoryPage->setObjectName(QStringLiteral("HistoryPage"));
  Pages->addTab(HistoryPage, QString::fromUtf8(NotifyPageTitle(can_)));
  // The first page's frames and field column, in layouts that grow with the page.
  auto* column = new QVBoxLayout(HistoryPage);
  column->setContentsMargins(8, 8, 8, 8);
  const auto form = [](QGroupBox* group) {
    auto* rows = new QFormLayout(group);
    rows->setContentsMargins(16, 8, 16, 8);
    rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return rows;
  };
  const auto number = [](QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFixedWidth(kEditWidth);
    return edit;
  };

  auto* history = new QGroupBox(QString::fromUtf8(t::kHistoryGroup), HistoryPage);
  history->setObjectName(QStringLiteral("HistoryGroup"));
  QFormLayout* historyRows = form(history);
  chbHistory = new QCheckBox(QString::fromUtf8(t::kHistory), history);
  chbHistory->setObjectName(QStringLiteral("chbHistory"));
  historyRows->addRow(chbHistory);
  edtHistoryDays = number(history, "edtHistoryDays");
  historyRows->addRow(QString::fromUtf8(t::kHistoryDays), edtHistoryDays);
  edtHistorySize = number(history, "edtHistorySize");
  historyRows->addRow(QString::fromUtf8(t::kHistorySize), edtHistorySize);

  auto* notify = new QGroupBox(QString::fromUtf8(t::kNotifyGroup), HistoryPage);
  notify->setObjectName(QStringLiteral("NotifyGroup"));
  QFormLayout* notifyRows = form(notify);
  chbNotify = new QCheckBox(QString::fromUtf8(t::kNotify), notify);
  chbNotify->setObjectName(QStringLiteral("chbNotify"));
  notifyRows->addRow(chbNotify);

  auto* metrics = new QGroupBox(QString::fromUtf8(t::kMetricsGroup), HistoryPage);
  metrics->setObjectName(QStringLiteral("MetricsGroup"));
  auto* metricsRows = new QVBoxLayout(metrics);
  metricsRows->setContentsMargins(16, 8, 16, 8);
  metricsRows->addWidget(new QLabel(QString::fromUtf8(t::kMetricsListen), metrics));
  edtMetricsListen = new QLineEdit(metrics);
  edtMetricsListen->setObjectName(QStringLiteral("edtMetricsListen"));
  edtMetricsListen->setPlaceholderText(QString::fromUtf8(t::kMetricsListenCue));
  metricsRows->addWidget(edtMetricsListen);

  column->addWidget(history);
  column->addWidget(notify);
  column->addWidget(metrics);
  column->addStretch();
  // What the build cannot do is not offered; its settings pass through.
  history->setVisible(can_.History);
  metrics->setVisible(can_.Metrics);

  // The days and the size only count while history is kept.
  connect(chbHistory, &QCheckBox::toggled, edtHistoryDays, &QWidget::setEnabled);
  connect(chbHistory, &QCheckBox::toggled, edtHistorySize, &QWidget::setEnabled);
}

void TSettingsForm::BuildRestartPage() {
  // The page is as large as the chosen method's fields, the script and the
  // guard rails need, so the dialog's first size shows them all; the script's
  // table takes what the dialog grows by.
  RestartPage = new QWidget;
  RestartPage->setObjectName(QStringLiteral("RestartPage"));
  Pages->addTab(RestartPage, QString::fromUtf8(t::kRestartPage));
  restartColumn_ = new QVBoxLayout(RestartPage);
  restartColumn_->setContentsMargins(8, 8, 8, 8);
  QVBoxLayout* column = restartColumn_;

  auto* method = new QGroupBox(QString::fromUtf8(t::kMethodGroup), RestartPage);
  method->setObjectName(QStringLiteral("MethodGroup"));
  methodForm_ = new QFormLayout(method);
  methodForm_->setRowWrapPolicy(QFormLayout::DontWrapRows);
  methodForm_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  const auto named = [](QWidget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  };
  const auto edit = [&](const char* name) {
    auto* field = new QLineEdit(method);
    named(field, name);
    return field;
  };
  // A field with a control beside it, as one row.
  const auto pair = [&](QWidget* field, QWidget* beside) {
    auto* both = new QWidget(method);
    auto* line = new QHBoxLayout(both);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(field, 1);
    line->addWidget(beside);
    return both;
  };
  const auto row = [this](const char* caption, QWidget* field, std::vector<ResetMethod> methods) {
    methodForm_->addRow(QString::fromUtf8(caption), field);
    methodRows_.push_back({field, std::move(methods)});
  };
  using M = ResetMethod;

  // The ladder: the step the fields below show, whether a further one is
  // used, and the dry run of the one shown.
  cmbStep = new QComboBox(method);
  named(cmbStep, "cmbStep");
  for (const std::string& choice : StepChoices()) cmbStep->addItem(Text(choice));
  chbUseStep = new QCheckBox(QString::fromUtf8(t::kUseStep), method);
  named(chbUseStep, "chbUseStep");
  btnCheck = new QPushButton(QString::fromUtf8(t::kCheck), method);
  named(btnCheck, "btnCheck");
  btnCheck->setVisible(check_.Available());
  {
    auto* steps = new QWidget(method);
    auto* line = new QHBoxLayout(steps);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(cmbStep);
    line->addWidget(chbUseStep);
    line->addStretch(1);
    line->addWidget(btnCheck);
    methodForm_->addRow(QString::fromUtf8(t::kStep), steps);
  }

  // Filled with the methods offered when the dialog is shown.
  cmbMethod = new QComboBox(method);
  named(cmbMethod, "cmbMethod");
  methodForm_->addRow(QString::fromUtf8(t::kMethod), cmbMethod);
  lblResetHost = new QLabel(method);
  named(lblResetHost, "lblResetHost");
  lblResetHost->setTextFormat(Qt::PlainText);
  lblResetHost->setWordWrap(true);
  row(t::kDevice, lblResetHost, {M::Telnet, M::Ssh});
  edtStepHost = edit("edtStepHost");
  row(t::kStepDevice, edtStepHost, {M::Telnet, M::Ssh});
  edtPort = edit("edtPort");
  row(t::kPort, edtPort, {M::Telnet, M::Ssh});
  edtUrl = edit("edtUrl");
  edtUrl->setPlaceholderText(QString::fromUtf8(t::kUrlCue));
  row(t::kUrl, edtUrl, {M::Http});
  cmbHttpMethod = new QComboBox(method);
  named(cmbHttpMethod, "cmbHttpMethod");
  cmbHttpMethod->addItems({QStringLiteral("POST"), QStringLiteral("GET")});
  row(t::kHttpMethod, cmbHttpMethod, {M::Http});
  edtUser = edit("edtUser");
  row(t::kUser, edtUser, {M::Ssh, M::Http});
  edtPassword = edit("edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  chbShowPassword = new QCheckBox(QString::fromUtf8(t::kShowPassword), method);
  named(chbShowPassword, "chbShowPassword");
  row(t::kPassword, pair(edtPassword, chbShowPassword), {M::Ssh, M::Http});
  edtIdentityFile = edit("edtIdentityFile");
  btnIdentityFile = new QPushButton(QString::fromUtf8(t::kChooseFile), method);
  named(btnIdentityFile, "btnIdentityFile");
  btnIdentityFile->setFixedWidth(24);
  row(t::kIdentityFile, pair(edtIdentityFile, btnIdentityFile), {M::Ssh});
  edtCommand = edit("edtCommand");
  row(t::kCommand, edtCommand, {M::Ssh, M::Command});
  edtHostKey = edit("edtHostKey");
  edtHostKey->setPlaceholderText(QString::fromUtf8(t::kHostKeyCue));
  row(t::kHostKey, edtHostKey, {M::Ssh});
  edtBody = edit("edtBody");
  row(t::kBody, edtBody, {M::Http});
  edtContentType = edit("edtContentType");
  row(t::kContentType, edtContentType, {M::Http});
  edtTlsFingerprint = edit("edtTlsFingerprint");
  edtTlsFingerprint->setPlaceholderText(QString::fromUtf8(t::kTlsFingerprintCue));
  row(t::kTlsFingerprint, edtTlsFingerprint, {M::Http});
  QWidget* script = BuildScriptEditor();
  methodForm_->addRow(script);
  methodRows_.push_back({script, {M::Telnet}});

  auto* guard = new QGroupBox(QString::fromUtf8(t::kGuardGroup), RestartPage);
  guard->setObjectName(QStringLiteral("GuardGroup"));
  // Two columns: the older rails on the left, the recovery loop's on the
  // right, and the quiet hours across both, so that the page still fits a
  // small screen at the dialog's first size.
  auto* guardGrid = new QGridLayout(guard);
  const auto guardRow = [&](int line, int at, const char* caption, QWidget* field) {
    auto* label = new QLabel(QString::fromUtf8(caption), guard);
    label->setBuddy(field);
    guardGrid->addWidget(label, line, at);
    guardGrid->addWidget(field, line, at + 1);
  };
  edtHoldOff = new QLineEdit(guard);
  named(edtHoldOff, "edtHoldOff");
  guardRow(0, 0, t::kHoldOff, edtHoldOff);
  edtMaxPerHour = new QLineEdit(guard);
  named(edtMaxPerHour, "edtMaxPerHour");
  guardRow(1, 0, t::kMaxPerHour, edtMaxPerHour);
  chbResumeGrace = new QCheckBox(QString::fromUtf8(t::kResumeGrace), guard);
  named(chbResumeGrace, "chbResumeGrace");
  edtResumeGraceSeconds = new QLineEdit(guard);
  named(edtResumeGraceSeconds, "edtResumeGraceSeconds");
  guardGrid->addWidget(chbResumeGrace, 2, 0);
  guardGrid->addWidget(edtResumeGraceSeconds, 2, 1);
  edtVerifySeconds = new QLineEdit(guard);
  named(edtVerifySeconds, "edtVerifySeconds");
  guardRow(0, 2, t::kVerifySeconds, edtVerifySeconds);
  edtBackoffMaxSeconds = new QLineEdit(guard);
  named(edtBackoffMaxSeconds, "edtBackoffMaxSeconds");
  guardRow(1, 2, t::kBackoffMaxSeconds, edtBackoffMaxSeconds);
  chbSkipWhenBeyond = new QCheckBox(QString::fromUtf8(t::kSkipWhenBeyond), guard);
  named(chbSkipWhenBeyond, "chbSkipWhenBeyond");
  guardGrid->addWidget(chbSkipWhenBeyond, 2, 2, 1, 2);
  edtQuietHours = new QLineEdit(guard);
  named(edtQuietHours, "edtQuietHours");
  edtQuietHours->setPlaceholderText(QString::fromUtf8(t::kQuietHoursCue));
  auto* quiet = new QLabel(QString::fromUtf8(t::kQuietHours), guard);
  quiet->setBuddy(edtQuietHours);
  guardGrid->addWidget(quiet, 3, 0);
  guardGrid->addWidget(edtQuietHours, 3, 1, 1, 3);
  for (QLineEdit* number :
       {edtHoldOff, edtMaxPerHour, edtResumeGraceSeconds, edtVerifySeconds, edtBackoffMaxSeconds}) {
    number->setFixedWidth(kEditWidth / 2 + 10);
  }

  // The method's frame takes what the page grows by while it holds the
  // script, the space under the guard rails otherwise (ShowMethodFields).
  column->addWidget(method);
  column->addWidget(guard);
  column->addStretch();

  connect(cmbMethod, &QComboBox::currentIndexChanged, this, [this] { ShowMethodFields(); });
  connect(cmbStep, &QComboBox::currentIndexChanged, this, [this] { StepChange(); });
  connect(btnCheck, &QPushButton::clicked, this, [this] { CheckClick(); });
  connect(chbShowPassword, &QCheckBox::toggled, this, [this](bool shown) {
    edtPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  connect(btnIdentityFile, &QPushButton::clicked, this, [this] {
    const QString chosen =
        ChooseIdentityFile ? ChooseIdentityFile(edtIdentityFile->text()) : QString();
    if (!chosen.isEmpty()) edtIdentityFile->setText(chosen);
  });
  // The seconds only count while the grace is on.
  connect(chbResumeGrace, &QCheckBox::toggled, edtResumeGraceSeconds, &QWidget::setEnabled);
  ShowMethodFields();
  // The address is the first page's field; this page shows it as it is typed.
  connect(edtResetHost, &QLineEdit::textChanged, this, [this](const QString& host) {
    lblResetHost->setText(host + QString::fromUtf8(t::kDeviceSuffix));
  });
}

void TSettingsForm::BuildChecksPage() {
  ChecksPage = new QWidget;
  ChecksPage->setObjectName(QStringLiteral("ChecksPage"));
  Pages->addTab(ChecksPage, QString::fromUtf8(t::kChecksPage));
  auto* column = new QVBoxLayout(ChecksPage);
  column->setContentsMargins(8, 8, 8, 8);
  const auto named = [](auto* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
  };
  const auto number = [&](QWidget* parent, const char* name) {
    auto* edit = named(new QLineEdit(parent), QLatin1String(name));
    edit->setFixedWidth(kEditWidth / 2 + 10);
    return edit;
  };

  // One row per host: its tab's title, the check, and the field of the check.
  auto* hosts =
      named(new QGroupBox(QString::fromUtf8(t::kHosts), ChecksPage), QStringLiteral("ChecksGroup"));
  auto* grid = new QGridLayout(hosts);
  grid->setColumnStretch(4, 1);
  for (int n = 0; n < kHostCount; ++n) {
    const auto row = static_cast<size_t>(n);
    const QString suffix = QString::number(n + 1);
    grid->addWidget(new QLabel(Text(t::HostTabTitle(n)), hosts), n, 0);
    auto* caption = new QLabel(QString::fromUtf8(t::kHostCheck), hosts);
    cmbCheck[row] = named(new QComboBox(hosts), QStringLiteral("cmbCheck") + suffix);
    for (const HostCheck check : OfferedChecks()) {
      cmbCheck[row]->addItem(QString::fromUtf8(CheckCaption(check)), static_cast<int>(check));
    }
    caption->setBuddy(cmbCheck[row]);
    grid->addWidget(caption, n, 1);
    grid->addWidget(cmbCheck[row], n, 2);
    const std::array<std::pair<const char*, QLineEdit**>, 3> fields = {{
        {t::kCheckPort, &edtCheckPort[row]},
        {t::kCheckQuery, &edtCheckQuery[row]},
        {t::kCheckUrl, &edtCheckUrl[row]},
    }};
    const std::array<const char*, 3> names = {"edtCheckPort", "edtCheckQuery", "edtCheckUrl"};
    for (size_t f = 0; f < fields.size(); ++f) {
      auto* edit = named(new QLineEdit(hosts), QLatin1String(names[f]) + suffix);
      *fields[f].second = edit;
      auto* label = new QLabel(QString::fromUtf8(fields[f].first), hosts);
      label->setBuddy(edit);
      checkLabels_[row][f] = label;
      // The fields share one place: only the chosen check's is shown.
      grid->addWidget(label, n, 3);
      grid->addWidget(edit, n, 4);
    }
    edtCheckPort[row]->setFixedWidth(kEditWidth / 2 + 10);
    edtCheckUrl[row]->setPlaceholderText(QString::fromUtf8(t::kUrlCue));
    connect(cmbCheck[row], &QComboBox::currentIndexChanged, this,
            [this, n] { ShowCheckFields(n); });
    ShowCheckFields(n);
  }

  auto* rule = new QFormLayout;
  rule->setRowWrapPolicy(QFormLayout::DontWrapRows);
  rule->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  edtMinHostsDown = number(ChecksPage, "edtMinHostsDown");
  rule->addRow(QString::fromUtf8(t::kMinHostsDown), edtMinHostsDown);

  auto* degraded = named(new QGroupBox(QString::fromUtf8(t::kDegradedGroup), ChecksPage),
                         QStringLiteral("DegradedGroup"));
  auto* rows = new QFormLayout(degraded);
  rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
  rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  edtDegradedWindow = number(degraded, "edtDegradedWindow");
  rows->addRow(QString::fromUtf8(t::kDegradedWindow), edtDegradedWindow);
  edtDegradedLossPercent = number(degraded, "edtDegradedLossPercent");
  rows->addRow(QString::fromUtf8(t::kDegradedLossPercent), edtDegradedLossPercent);
  edtDegradedRttMs = number(degraded, "edtDegradedRttMs");
  rows->addRow(QString::fromUtf8(t::kDegradedRttMs), edtDegradedRttMs);
  chbDegradedReset = named(new QCheckBox(QString::fromUtf8(t::kDegradedReset), degraded),
                           QStringLiteral("chbDegradedReset"));
  rows->addRow(chbDegradedReset);
  edtDegradedResetAfterSeconds = number(degraded, "edtDegradedResetAfterSeconds");
  rows->addRow(QString::fromUtf8(t::kDegradedResetAfterSeconds), edtDegradedResetAfterSeconds);

  column->addWidget(hosts);
  column->addLayout(rule);
  column->addWidget(degraded);
  column->addStretch();

  // The delay only counts while a degraded link restarts the device.
  connect(chbDegradedReset, &QCheckBox::toggled, edtDegradedResetAfterSeconds,
          &QWidget::setEnabled);
}

HostCheck TSettingsForm::ChosenCheck(int host) const {
  const QComboBox* list = cmbCheck.at(static_cast<size_t>(host));
  if (list->currentIndex() < 0) return HostCheck::Icmp;
  return static_cast<HostCheck>(list->currentData().toInt());
}

void TSettingsForm::ShowCheckFields(int host) {
  const auto row = static_cast<size_t>(host);
  const CheckParameter shown = CheckParameterOf(ChosenCheck(host));
  const std::array<CheckParameter, 3> each = {CheckParameter::Port, CheckParameter::Query,
                                              CheckParameter::Url};
  const std::array<QLineEdit*, 3> edits = {edtCheckPort[row], edtCheckQuery[row], edtCheckUrl[row]};
  for (size_t f = 0; f < each.size(); ++f) {
    const bool visible = each[f] == shown;
    // Hidden and disabled: a field of another check takes no focus and no typing.
    edits[f]->setVisible(visible);
    edits[f]->setEnabled(visible);
    checkLabels_[row][f]->setVisible(visible);
  }
}

void TSettingsForm::LoadChecksPage(const Settings& current) {
  const DialogEntry entry = EntryFromSettings(current);
  for (size_t n = 0; n < kHostCount; ++n) {
    const CheckEntry& c = entry.Checks[n];
    cmbCheck[n]->setCurrentIndex(cmbCheck[n]->findData(static_cast<int>(c.Check)));
    edtCheckPort[n]->setText(Text(c.Port));
    edtCheckQuery[n]->setText(DisplayText(c.Query));
    edtCheckUrl[n]->setText(DisplayText(c.Url));
    ShowCheckFields(static_cast<int>(n));
  }
  edtMinHostsDown->setText(Text(entry.MinHostsDown));
  edtDegradedWindow->setText(Text(entry.DegradedWindow));
  edtDegradedLossPercent->setText(Text(entry.DegradedLossPercent));
  edtDegradedRttMs->setText(Text(entry.DegradedRttMs));
  chbDegradedReset->setChecked(entry.DegradedReset);
  edtDegradedResetAfterSeconds->setText(Text(entry.DegradedResetAfterSeconds));
  edtDegradedResetAfterSeconds->setEnabled(DegradedResetAfterEnabled(entry));
}

void TSettingsForm::ChecksEntry(DialogEntry& e) const {
  for (size_t n = 0; n < kHostCount; ++n) {
    const HostSettings& shown = shown_.Hosts[n];
    e.Checks[n] =
        CheckEntry{ChosenCheck(static_cast<int>(n)), Text(edtCheckPort[n]),
                   BytesIn(edtCheckQuery[n], shown.Query), BytesIn(edtCheckUrl[n], shown.Url)};
  }
  e.MinHostsDown = Text(edtMinHostsDown);
  e.DegradedWindow = Text(edtDegradedWindow);
  e.DegradedLossPercent = Text(edtDegradedLossPercent);
  e.DegradedRttMs = Text(edtDegradedRttMs);
  e.DegradedReset = chbDegradedReset->isChecked();
  e.DegradedResetAfterSeconds = Text(edtDegradedResetAfterSeconds);
}

QWidget* TSettingsForm::BuildScriptEditor() {
  auto* editor = new QWidget;
  editor->setObjectName(QStringLiteral("ScriptEditor"));
  auto* layout = new QVBoxLayout(editor);
  layout->setContentsMargins(0, 0, 0, 0);
  tblScript = new QTableWidget(0, 2, editor);
  tblScript->setObjectName(QStringLiteral("tblScript"));
  tblScript->setHorizontalHeaderLabels(
      {QString::fromUtf8(t::kChallengeColumn), QString::fromUtf8(t::kAnswerColumn)});
  tblScript->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tblScript->setSelectionMode(QAbstractItemView::SingleSelection);
  tblScript->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblScript->setMinimumHeight(120);
  layout->addWidget(tblScript, 1);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), editor);
    b->setObjectName(QLatin1String(name));
    // Four in a row fit the page only narrower than buttons like to be.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    buttons->addWidget(b);
    return b;
  };
  btnScriptAdd = button("btnScriptAdd", t::kScriptAdd);
  btnScriptRemove = button("btnScriptRemove", t::kScriptRemove);
  btnScriptUp = button("btnScriptUp", t::kScriptUp);
  btnScriptDown = button("btnScriptDown", t::kScriptDown);
  layout->addLayout(buttons);
  chbShowAnswers = new QCheckBox(QString::fromUtf8(t::kShowAnswers), editor);
  chbShowAnswers->setObjectName(QStringLiteral("chbShowAnswers"));
  layout->addWidget(chbShowAnswers);
  tblScript->setItemDelegateForColumn(1, new AnswerDelegate(chbShowAnswers, tblScript));

  connect(btnScriptAdd, &QPushButton::clicked, this, [this] { AddScriptStep(); });
  connect(btnScriptRemove, &QPushButton::clicked, this, [this] { RemoveScriptStep(); });
  connect(btnScriptUp, &QPushButton::clicked, this, [this] { MoveScriptStep(-1); });
  connect(btnScriptDown, &QPushButton::clicked, this, [this] { MoveScriptStep(1); });
  connect(tblScript, &QTableWidget::currentCellChanged, this, [this] { UpdateScriptButtons(); });
  connect(chbShowAnswers, &QCheckBox::toggled, this, [this] { tblScript->viewport()->update(); });
  return editor;
}

void TSettingsForm::ShowMethodFields() {
  const ResetMethod method = ChosenMethod();
  // A method the build cannot use (kept from the file) shows none of its fields.
  const bool fields = MethodFieldsShown(method, can_);
  // Step 1's device is the first page's; the further steps have their own.
  const bool ownDevice = StepHasOwnDevice(shownStep_);
  for (const MethodRow& row : methodRows_) {
    const bool device = row.Field == lblResetHost || row.Field == edtStepHost;
    const bool shown =
        fields && std::find(row.Methods.begin(), row.Methods.end(), method) != row.Methods.end() &&
        (!device || (row.Field == edtStepHost) == ownDevice);
    methodForm_->setRowVisible(row.Field, shown);
  }
  const bool script = method == ResetMethod::Telnet;
  restartColumn_->setStretch(0, script ? 1 : 0);
  restartColumn_->setStretch(2, script ? 0 : 1);
  // A page not on show recomputes its size only when told: the dialog's
  // first size follows the rows of the method shown, not all of them.
  methodForm_->invalidate();
  methodForm_->parentWidget()->updateGeometry();
  restartColumn_->invalidate();
  RestartPage->updateGeometry();
}

QString TSettingsForm::ScriptCellText(int row, int column) const {
  const QTableWidgetItem* item = tblScript->item(row, column);
  if (item == nullptr) return QString();
  const auto* delegate = qobject_cast<const QStyledItemDelegate*>(
      tblScript->itemDelegateForIndex(tblScript->model()->index(row, column)));
  const QVariant value = item->data(Qt::DisplayRole);
  return delegate ? delegate->displayText(value, locale()) : value.toString();
}

void TSettingsForm::AddScriptStep() {
  const int row = AddedStepRow(tblScript->currentRow(), tblScript->rowCount());
  tblScript->insertRow(row);
  tblScript->setItem(row, 0, new QTableWidgetItem);
  tblScript->setItem(row, 1, new QTableWidgetItem);
  tblScript->setCurrentCell(row, 0);
  tblScript->editItem(tblScript->item(row, 0));
  UpdateScriptButtons();
}

void TSettingsForm::RemoveScriptStep() {
  const int row = tblScript->currentRow();
  if (row < 0) return;
  tblScript->removeRow(row);
  const int selected = SelectedAfterRemoval(row, tblScript->rowCount());
  if (selected >= 0) tblScript->setCurrentCell(selected, 0);
  UpdateScriptButtons();
}

void TSettingsForm::MoveScriptStep(int delta) {
  const int row = tblScript->currentRow();
  const int target = MoveTarget(row, delta, tblScript->rowCount());
  if (target < 0) return;
  for (int column = 0; column < tblScript->columnCount(); ++column) {
    QTableWidgetItem* moving = tblScript->takeItem(row, column);
    QTableWidgetItem* other = tblScript->takeItem(target, column);
    tblScript->setItem(target, column, moving);
    tblScript->setItem(row, column, other);
  }
  tblScript->setCurrentCell(target, std::max(tblScript->currentColumn(), 0));
  UpdateScriptButtons();
}

void TSettingsForm::UpdateScriptButtons() {
  const ScriptButtons enabled = ScriptButtonsFor(tblScript->currentRow(), tblScript->rowCount());
  btnScriptRemove->setEnabled(enabled.Remove);
  btnScriptUp->setEnabled(enabled.Up);
  btnScriptDown->setEnabled(enabled.Down);
}

void TSettingsForm::LoadRestartPage(const Settings& current) {
  const DialogEntry entry = EntryFromSettings(current);
  for (int step = 1; step <= kMaxResetSteps; ++step) {
    steps_[static_cast<size_t>(step - 1)] = EntryStep(entry, step);
  }
  {
    const QSignalBlocker blocker(cmbStep);
    cmbStep->setCurrentIndex(0);
  }
  LoadStep(1);
  btnCheck->setEnabled(!check_.Running());

  edtHoldOff->setText(Text(entry.HoldOff));
  edtMaxPerHour->setText(Text(entry.MaxPerHour));
  chbResumeGrace->setChecked(entry.ResumeGrace);
  edtResumeGraceSeconds->setText(Text(entry.ResumeGraceSeconds));
  edtResumeGraceSeconds->setEnabled(entry.ResumeGrace);
  edtVerifySeconds->setText(Text(entry.VerifySeconds));
  edtBackoffMaxSeconds->setText(Text(entry.BackoffMaxSeconds));
  chbSkipWhenBeyond->setChecked(entry.SkipWhenBeyond);
  edtQuietHours->setText(DisplayText(entry.QuietHours));
}

void TSettingsForm::LoadStep(int step) {
  shownStep_ = step;
  const StepEntry& s = steps_.at(static_cast<size_t>(step - 1));
  {
    // Filled before the rows are shown once, below.
    const QSignalBlocker blocker(cmbMethod);
    cmbMethod->clear();
    offered_ = OfferedMethods(s.Method, can_);
    for (const ResetMethod choice : offered_) {
      cmbMethod->addItem(QString::fromUtf8(MethodCaption(choice)), static_cast<int>(choice));
    }
    cmbMethod->setCurrentIndex(std::max(cmbMethod->findData(static_cast<int>(s.Method)), 0));
  }
  chbUseStep->setVisible(StepHasOwnDevice(step));
  chbUseStep->setChecked(s.Enabled);
  ShowMethodFields();
  edtStepHost->setText(DisplayText(s.Device));
  edtPort->setText(Text(s.Port));
  edtUrl->setText(DisplayText(s.Url));
  cmbHttpMethod->setCurrentIndex(std::max(cmbHttpMethod->findText(Text(s.HttpMethod)), 0));
  edtUser->setText(DisplayText(s.User));
  edtPassword->setText(DisplayText(s.Password));
  chbShowPassword->setChecked(false);
  edtIdentityFile->setText(DisplayText(s.IdentityFile));
  edtCommand->setText(DisplayText(s.Command));
  // A key typed earlier in this dialog, else the one in force when it was filled.
  const ResetStepSettings shown = ResetStep(shown_, step);
  edtHostKey->setText(DisplayText(s.HostKey ? *s.HostKey : shown.Restart.HostKey));
  edtBody->setText(DisplayText(s.Body));
  edtContentType->setText(DisplayText(s.ContentType));
  edtTlsFingerprint->setText(DisplayText(s.TlsFingerprint));

  chbShowAnswers->setChecked(false);
  tblScript->setRowCount(0);
  for (size_t n = 0; n < s.Challenges.size(); ++n) {
    const int row = static_cast<int>(n);
    tblScript->insertRow(row);
    tblScript->setItem(row, 0, ScriptCell(s.Challenges[n]));
    tblScript->setItem(row, 1, ScriptCell(n < s.Answers.size() ? s.Answers[n] : ""));
  }
  UpdateScriptButtons();
}

void TSettingsForm::StepChange() {
  const int chosen = cmbStep->currentIndex() + 1;
  if (chosen < 1 || chosen == shownStep_) return;
  steps_.at(static_cast<size_t>(shownStep_ - 1)) = ShownStepFields();
  LoadStep(chosen);
}

StepEntry TSettingsForm::ShownStepFields() const {
  // What the step was filled with: a field left alone keeps these bytes.
  const ResetStepSettings step = ResetStep(shown_, shownStep_);
  const RestartSettings& shown = step.Restart;
  StepEntry e = steps_.at(static_cast<size_t>(shownStep_ - 1));
  if (StepHasOwnDevice(shownStep_)) {
    e.Enabled = chbUseStep->isChecked();
    e.Device = BytesIn(edtStepHost, step.HostName);
  }
  e.Method = ChosenMethod();
  e.Port = Text(edtPort);
  e.Url = BytesIn(edtUrl, shown.Url);
  e.HttpMethod = cmbHttpMethod->currentText().toStdString();
  e.User = BytesIn(edtUser, shown.User);
  e.Password = BytesIn(edtPassword, shown.Password);
  e.IdentityFile = BytesIn(edtIdentityFile, shown.IdentityFile);
  e.Command = BytesIn(edtCommand, shown.Command);
  if (edtHostKey->text() != DisplayText(shown.HostKey)) {
    e.HostKey = Text(edtHostKey);
  } else {
    e.HostKey.reset();
  }
  e.Body = BytesIn(edtBody, shown.Body);
  e.ContentType = BytesIn(edtContentType, shown.ContentType);
  e.TlsFingerprint = BytesIn(edtTlsFingerprint, shown.TlsFingerprint);
  e.Challenges.clear();
  e.Answers.clear();
  for (int row = 0; row < tblScript->rowCount(); ++row) {
    e.Challenges.push_back(ScriptCellBytes(tblScript->item(row, 0)));
    e.Answers.push_back(ScriptCellBytes(tblScript->item(row, 1)));
  }
  e.ShownSteps = step.Challenges.size();
  return e;
}

void TSettingsForm::RestartEntry(DialogEntry& e) const {
  for (int step = 1; step <= kMaxResetSteps; ++step) {
    SetEntryStep(e, step,
                 step == shownStep_ ? ShownStepFields() : steps_.at(static_cast<size_t>(step - 1)));
  }
  e.ShownStep = shownStep_;

  e.HoldOff = Text(edtHoldOff);
  e.MaxPerHour = Text(edtMaxPerHour);
  e.ResumeGrace = chbResumeGrace->isChecked();
  e.ResumeGraceSeconds = Text(edtResumeGraceSeconds);
  e.VerifySeconds = Text(edtVerifySeconds);
  e.BackoffMaxSeconds = Text(edtBackoffMaxSeconds);
  e.SkipWhenBeyond = chbSkipWhenBeyond->isChecked();
  e.QuietHours = BytesIn(edtQuietHours, shown_.Guard.QuietHours);
}

void TSettingsForm::CheckClick() {
  if (check_.Running()) return;
  // The step shown as its fields are now, saved or not.
  const ResetStepSettings step = StepFromEntry(owner_.CurrentSettings(), Entry(), shownStep_, can_);
  const bool started =
      check_.Start(step, [this](const ResetCheckResult& result, const std::string& text) {
        QMetaObject::invokeMethod(
            this, [this, ok = result.Ok, text] { CheckEnded(ok, text); }, Qt::QueuedConnection);
      });
  if (started) btnCheck->setEnabled(false);
}

void TSettingsForm::CheckEnded(bool ok, const std::string& text) {
  btnCheck->setEnabled(true);
  // A dialog closed meanwhile says nothing.
  if (!isVisible()) return;
  if (ok) {
    boxes_.Information(this, text);
  } else {
    boxes_.GeneralError(this, text);
  }
}

void TSettingsForm::hideEvent(QHideEvent* event) {
  check_.Stop();
  QDialog::hideEvent(event);
}

DialogEntry TSettingsForm::Entry() const {
  // What the dialog has no field for stays as it was shown.
  DialogEntry e = EntryFromSettings(shown_);
  e.Interval = Text(edtInterval);
  e.MaxTimeouts = Text(edtMaxTimeouts);
  e.ResetHost = Text(edtResetHost);
  e.ShownHost = shownPage_;
  e.ShownTimeout = Text(edtAdrTO);
  e.Hosts = records_;
  StoreFields(e.Hosts.at(shownPage_));
  e.HistoryEnabled = chbHistory->isChecked();
  e.HistoryDays = Text(edtHistoryDays);
  e.HistorySize = Text(edtHistorySize);
  e.NotifyEnabled = chbNotify->isChecked();
  e.MetricsListen = Text(edtMetricsListen);
  RestartEntry(e);
  ChecksEntry(e);
  return e;
}

void TSettingsForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    FormShow();
  }
  QDialog::showEvent(event);
  if (!event->spontaneous() && !watchPageBase_.isValid()) {
    // The first page's fields are where they always were at this first size,
    // and take what the dialog is made larger by.
    layout()->activate();
    watchPageBase_ = WatchPage->size();
    LayoutWatchPage();
  }
}

void TSettingsForm::LayoutWatchPage() {
  if (!watchPageBase_.isValid()) return;
  const int wider = std::max(0, WatchPage->width() - watchPageBase_.width());
  const int taller = std::max(0, WatchPage->height() - watchPageBase_.height());
  constantsGroup_->setFixedSize(337 + wider, 73);
  resetGroup_->setFixedSize(337 + wider, 52);
  tabArea_->setFixedSize(337 + wider, 132 + taller);
  TabControl1->resize(337 + wider, tabHeight_);
  tabPage_->resize(337 + wider, 132 - tabHeight_ + 1 + taller);
  for (QLineEdit* edit :
       {edtInterval, edtMaxTimeouts, edtResetHost, edtAdrIP, edtAdrDisp, edtAdrTO}) {
    edit->setFixedSize(kEditWidth + wider, kEditHeight);
  }
  // Its box stays at the right end, under the edits' right edge.
  chbAdrReset->setFixedSize(307 + wider, 17);
}

void TSettingsForm::FormShow() {
  shown_ = owner_.CurrentSettings();
  const Settings& current = shown_;
  const DialogEntry entry = EntryFromSettings(current);
  edtInterval->setText(Text(entry.Interval));
  edtMaxTimeouts->setText(Text(entry.MaxTimeouts));
  edtResetHost->setText(Text(entry.ResetHost));

  {
    // Rebuilding the tabs is not a change of page.
    const QSignalBlocker blocker(TabControl1);
    while (TabControl1->count() > 0) TabControl1->removeTab(0);
    records_ = entry.Hosts;
    for (int n = 0; n < kHostCount; ++n) {
      TabControl1->addTab(QString::fromStdString(t::HostTabTitle(n)));
    }
    TabControl1->setCurrentIndex(0);
  }
  shownPage_ = -1;
  TabControl1Change();

  chbHistory->setChecked(entry.HistoryEnabled);
  edtHistoryDays->setText(Text(entry.HistoryDays));
  edtHistoryDays->setEnabled(entry.HistoryEnabled);
  edtHistorySize->setText(Text(entry.HistorySize));
  edtHistorySize->setEnabled(entry.HistoryEnabled);
  chbNotify->setChecked(entry.NotifyEnabled);
  edtMetricsListen->setText(Text(entry.MetricsListen));
  LoadRestartPage(current);
  LoadChecksPage(current);
  Pages->setCurrentWidget(WatchPage);
}

void TSettingsForm::TabControl1Change() {
  if (shownPage_ != -1) {
    // The fields are still those of the shown page while the tab bar already
    // points at the next one.
    if (const auto refusal = ShownTimeoutRefusal(Text(edtAdrTO), shownPage_)) {
      {
        const QSignalBlocker blocker(TabControl1);
        TabControl1->setCurrentIndex(shownPage_);
      }
      Refuse(edtAdrTO, refusal->Text);
      return;
    }
    StorePage(shownPage_);
  }
  LoadPage(TabControl1->currentIndex());
  shownPage_ = TabControl1->currentIndex();
}

void TSettingsForm::StoreFields(TPingRec& record) const {
  record.Timeout = IntegerIn(edtAdrTO);
  record.Address = Text(edtAdrIP);
  record.DoReset = chbAdrReset->isChecked();
  // A name the user left alone keeps its bytes, also those of a legacy code
  // page that the field shows decoded.
  if (edtAdrDisp->text() != DisplayText(record.DisplayName)) record.DisplayName = Text(edtAdrDisp);
}

void TSettingsForm::StorePage(int page) {
  StoreFields(records_.at(page));
}

void TSettingsForm::LoadPage(int page) {
  const TPingRec& record = records_.at(page);
  edtAdrIP->setText(Text(record.Address));
  edtAdrDisp->setText(DisplayText(record.DisplayName));
  edtAdrTO->setText(QString::number(record.Timeout));
  chbAdrReset->setChecked(record.DoReset);
}

void TSettingsForm::BitBtn1Click() {
  const DialogEntry entry = Entry();
  const std::optional<Refusal> refusal = FirstRefusal(entry, can_);
  // The host tab on show is stored into its record once its own fields pass.
  const bool stored = !refusal || (refusal->Field != DialogField::ShownTimeout &&
                                   refusal->Field != DialogField::MaxTimeouts &&
                                   refusal->Field != DialogField::Interval);
  if (stored) records_ = entry.Hosts;
  if (refusal) {
    Refuse(*refusal);
    return;
  }
  // What this dialog does not show passes through as it is in force.
  const Settings settings = SettingsFromEntry(owner_.CurrentSettings(), entry, can_);
  try {
    owner_.ApplySettings(settings);
  } catch (const std::exception& e) {
    // The dialog stays open; what was put in force before the failing write stays.
    boxes_.GeneralError(this, ErrorBoxText(e.what()));
    return;
  }
  accept();
}

}  // namespace pingard
