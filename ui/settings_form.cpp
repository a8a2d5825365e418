#include "ui/settings_form.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <exception>

#include "core/defaults.h"
#include "core/error_text.h"
#include "core/listen_address.h"
#include "ui/form_style.h"
#include "ui/model/integer_text.h"
#include "ui/left_caption_check_box.h"
#include "ui/legacy_text.h"
#include "ui/pictures.h"
#include "ui/model/settings_checks.h"

namespace pingard {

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

// The restart methods in the order the list offers them.
constexpr ResetMethod kMethodChoices[] = {ResetMethod::Telnet, ResetMethod::Ssh, ResetMethod::Http,
                                          ResetMethod::Command};

// The answers column: a mask of fixed length (it does not tell how long an
// answer is) unless the check box shows them, and a password field to edit.
class AnswerDelegate : public QStyledItemDelegate {
 public:
  AnswerDelegate(const QCheckBox* show, QObject* parent)
      : QStyledItemDelegate(parent), show_(show) {}

  QString displayText(const QVariant& value, const QLocale& locale) const override {
    if (show_->isChecked()) return QStyledItemDelegate::displayText(value, locale);
    return value.toString().isEmpty() ? QString() : QString(8, QChar(0x2022));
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

// An address for the metrics: empty (off), or one the programs can listen on
// at their next start.
bool MetricsListenAllowed(const std::string& text) {
  std::string why;
  return text.empty() || ReadListenAddress(text, why).has_value();
}

}  // namespace

TSettingsForm::TSettingsForm(ISettingsOwner& owner, IMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      owner_(owner),
      boxes_(boxes) {
  setObjectName(QStringLiteral("SettingsForm"));
  setWindowTitle(QStringLiteral("Nastavení"));
  setFont(FormFont());

  // The original dialog's client area, less the row of buttons, is the first
  // page; the buttons stay below the pages, where they serve both.
  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  WatchPage = new QWidget;
  WatchPage->setObjectName(QStringLiteral("WatchPage"));
  WatchPage->setFixedSize(kWatchPageWidth, kWatchPageHeight);
  Pages->addTab(WatchPage, QStringLiteral("Sledování"));

  auto* constants = new QGroupBox(QStringLiteral("Konstanty:"), WatchPage);
  constants->setObjectName(QStringLiteral("GroupBox1"));
  Place(constants, 8, 8, 337, 73);
  AddLabel(constants, QStringLiteral("Interval pro zkoušení spojení [ms]:"), 16, 24);
  edtInterval = AddEdit(constants, "edtInterval", 200, 20);
  AddLabel(constants, QStringLiteral("Maximální dovolený počet výpadků:"), 16, 48);
  edtMaxTimeouts = AddEdit(constants, "edtMaxTimeouts", 200, 44);

  auto* resetGroup = new QGroupBox(QStringLiteral("Restartování zařízení:"), WatchPage);
  resetGroup->setObjectName(QStringLiteral("GroupBox2"));
  Place(resetGroup, 8, 88, 337, 52);
  AddLabel(resetGroup, QStringLiteral("Adresa restartovaného zařízení:"), 16, 24);
  edtResetHost = AddEdit(resetGroup, "edtResetHost", 200, 20);

  QLabel* hosts = AddLabel(WatchPage, QStringLiteral("Hlídané IP adresy:"), 8, 152);
  QFont bold = FormFont();
  bold.setBold(true);
  hosts->setFont(bold);
  PlaceAutoWidth(hosts, 8, 152, kLabelHeight);

  // The tab control: a row of tabs over one frame that holds one set of page
  // fields; the fields show the record of the selected tab.
  auto* tabArea = new QWidget(WatchPage);
  tabArea->setObjectName(QStringLiteral("TabControl1Area"));
  Place(tabArea, 8, 168, 337, 132);
  TabControl1 = new QTabBar(tabArea);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  TabControl1->setDrawBase(false);
  TabControl1->setExpanding(false);
  TabControl1->setUsesScrollButtons(false);
  // The tabs are made again by FormShow; these give the bar its height.
  for (int n = 1; n <= kHostCount; ++n) TabControl1->addTab(QStringLiteral("Adresa %1").arg(n));
  const int tabHeight = TabControl1->sizeHint().height();
  auto* page = new QFrame(tabArea);
  page->setObjectName(QStringLiteral("TabControl1Page"));
  page->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  page->setGeometry(0, tabHeight - 1, 337, 132 - tabHeight + 1);
  TabControl1->setGeometry(0, 0, 337, tabHeight);
  TabControl1->raise();

  AddLabel(tabArea, QStringLiteral("IP adresa:"), 16, 35);
  edtAdrIP = AddEdit(tabArea, "edtAdrIP", 200, 31);
  AddLabel(tabArea, QStringLiteral("Zobrazované jméno:"), 16, 58);
  edtAdrDisp = AddEdit(tabArea, "edtAdrDisp", 200, 55);
  AddLabel(tabArea, QStringLiteral("Jak dlouho čekat na odezvu [ms]:"), 16, 81);
  edtAdrTO = AddEdit(tabArea, "edtAdrTO", 200, 79);
  chbAdrReset = new LeftCaptionCheckBox(QStringLiteral("Adresa je testována:"), tabArea);
  chbAdrReset->setObjectName(QStringLiteral("chbAdrReset"));
  Place(chbAdrReset, 14, 104, 307, 17);

  BuildHistoryPage();
  BuildRestartPage();

  BitBtn1 = new QPushButton(OkGlyph(), QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn1->setFixedSize(75, 25);
  BitBtn2 = new QPushButton(CancelGlyph(), QStringLiteral("Storno"), this);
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
  layout->addWidget(Pages);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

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
  QWidget* const restartOrder[] = {
      edtMetricsListen, cmbMethod,    edtPort,         edtUrl,          cmbHttpMethod,
      edtUser,          edtPassword,  chbShowPassword, edtIdentityFile, btnIdentityFile,
      edtCommand,       edtHostKey,   edtBody,         edtContentType,  edtTlsFingerprint,
      tblScript,        btnScriptAdd, btnScriptRemove, btnScriptUp,     btnScriptDown,
      chbShowAnswers,   edtHoldOff,   edtMaxPerHour,   chbResumeGrace,  edtResumeGraceSeconds,
      BitBtn1};
  for (size_t n = 1; n < std::size(restartOrder); ++n) {
    setTabOrder(restartOrder[n - 1], restartOrder[n]);
  }
  setTabOrder(BitBtn1, BitBtn2);

  ChooseIdentityFile = [this](const QString& current) {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Soubor s klíčem"),
                                        current.isEmpty() ? QDir::homePath() + "/.ssh" : current);
  };

  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  connect(BitBtn1, &QPushButton::clicked, this, &TSettingsForm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TSettingsForm::CheckIntegerEdit(QLineEdit* edit) {
  int32_t value = 0;
  if (ParseIntegerText(Text(edit), value)) return true;
  edit->setFocus();
  boxes_.InvalidValue(this);
  return false;
}

bool TSettingsForm::Refuse(QLineEdit* edit, const std::string& text) {
  edit->setFocus();
  boxes_.OutOfRange(this, text);
  return false;
}

bool TSettingsForm::CheckProbeTimeoutEdit() {
  if (!CheckIntegerEdit(edtAdrTO)) return false;
  if (ProbeTimeoutAllowed(IntegerIn(edtAdrTO))) return true;
  // The fields are still those of the shown page while the tab bar may
  // already point at the next one.
  return Refuse(edtAdrTO, ProbeTimeoutRangeText(shownPage_));
}

bool TSettingsForm::CheckIntervalEdit() {
  if (!CheckIntegerEdit(edtInterval)) return false;
  if (PingIntervalAllowed(IntegerIn(edtInterval))) return true;
  return Refuse(edtInterval, IntervalRangeText());
}

void TSettingsForm::BuildHistoryPage() {
  HistoryPage = new QWidget;
  HistoryPage->setObjectName(QStringLiteral("HistoryPage"));
  HistoryPage->setFixedSize(kWatchPageWidth, kWatchPageHeight);
  Pages->addTab(HistoryPage, QStringLiteral("Historie a upozornění"));

  auto* history = new QGroupBox(QStringLiteral("Historie:"), HistoryPage);
  history->setObjectName(QStringLiteral("HistoryGroup"));
  Place(history, 8, 8, 337, 97);
  chbHistory = new QCheckBox(QStringLiteral("Ukládat historii"), history);
  chbHistory->setObjectName(QStringLiteral("chbHistory"));
  Place(chbHistory, 14, 22, 300, 17);
  AddLabel(history, QStringLiteral("Uchovávat historii (dní):"), 16, 48);
  edtHistoryDays = AddEdit(history, "edtHistoryDays", 200, 44);
  AddLabel(history, QStringLiteral("Největší velikost historie (MiB):"), 16, 72);
  edtHistorySize = AddEdit(history, "edtHistorySize", 200, 68);

  auto* notify = new QGroupBox(QStringLiteral("Upozornění:"), HistoryPage);
  notify->setObjectName(QStringLiteral("NotifyGroup"));
  Place(notify, 8, 112, 337, 52);
  chbNotify = new QCheckBox(QStringLiteral("Zobrazovat upozornění"), notify);
  chbNotify->setObjectName(QStringLiteral("chbNotify"));
  Place(chbNotify, 14, 24, 300, 17);

  auto* metrics = new QGroupBox(QStringLiteral("Metriky:"), HistoryPage);
  metrics->setObjectName(QStringLiteral("MetricsGroup"));
  Place(metrics, 8, 172, 337, 76);
  AddLabel(metrics, QStringLiteral("Metriky pro Prometheus (adresa:port):"), 16, 24);
  edtMetricsListen = new QLineEdit(metrics);
  edtMetricsListen->setObjectName(QStringLiteral("edtMetricsListen"));
  edtMetricsListen->setPlaceholderText(QStringLiteral("vypnuto"));
  Place(edtMetricsListen, 16, 44, 305, kEditHeight);

  // The days and the size only count while history is kept.
  connect(chbHistory, &QCheckBox::toggled, edtHistoryDays, &QWidget::setEnabled);
  connect(chbHistory, &QCheckBox::toggled, edtHistorySize, &QWidget::setEnabled);
}

bool TSettingsForm::CheckRetentionEdit() {
  int32_t days = 0;
  // While history is off the field cannot be edited: what it holds is kept.
  if (!chbHistory->isChecked() ||
      (ParseIntegerText(Text(edtHistoryDays), days) && days >= kLeastHistoryRetentionDays)) {
    return true;
  }
  Pages->setCurrentWidget(HistoryPage);
  return Refuse(edtHistoryDays, RetentionRangeText());
}

bool TSettingsForm::CheckHistorySizeEdit() {
  int32_t size = 0;
  if (!chbHistory->isChecked() ||
      (ParseIntegerText(Text(edtHistorySize), size) && HistoryMaxSizeAllowed(size))) {
    return true;
  }
  Pages->setCurrentWidget(HistoryPage);
  return Refuse(edtHistorySize, HistorySizeRangeText());
}

bool TSettingsForm::CheckMetricsEdit() {
  if (MetricsListenAllowed(Text(edtMetricsListen))) return true;
  Pages->setCurrentWidget(HistoryPage);
  return Refuse(edtMetricsListen, MetricsListenText());
}

void TSettingsForm::BuildRestartPage() {
  // The page has the size of the others; what it holds scrolls inside it
  // (a scroll area as the page itself would make the dialog as tall as its
  // contents).
  RestartPage = new QWidget;
  RestartPage->setObjectName(QStringLiteral("RestartPage"));
  RestartPage->setFixedSize(kWatchPageWidth, kWatchPageHeight);
  Pages->addTab(RestartPage, QStringLiteral("Restart zařízení"));
  RestartArea = new QScrollArea(RestartPage);
  RestartArea->setObjectName(QStringLiteral("RestartArea"));
  RestartArea->setFrameShape(QFrame::NoFrame);
  RestartArea->setWidgetResizable(true);
  RestartArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Place(RestartArea, 0, 0, kWatchPageWidth, kWatchPageHeight);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("RestartContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 8);

  auto* method = new QGroupBox(QStringLiteral("Způsob restartu:"), content);
  method->setObjectName(QStringLiteral("MethodGroup"));
  methodForm_ = new QFormLayout(method);
  methodForm_->setRowWrapPolicy(QFormLayout::WrapLongRows);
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

  cmbMethod = new QComboBox(method);
  named(cmbMethod, "cmbMethod");
  for (const ResetMethod choice : kMethodChoices) {
    cmbMethod->addItem(QString::fromUtf8(MethodCaption(choice)), static_cast<int>(choice));
  }
  methodForm_->addRow(QStringLiteral("Způsob:"), cmbMethod);
  lblResetHost = new QLabel(method);
  named(lblResetHost, "lblResetHost");
  lblResetHost->setTextFormat(Qt::PlainText);
  lblResetHost->setWordWrap(true);
  row("Zařízení:", lblResetHost, {M::Telnet, M::Ssh});
  edtPort = edit("edtPort");
  row("Port (0 = obvyklý):", edtPort, {M::Telnet, M::Ssh});
  edtUrl = edit("edtUrl");
  edtUrl->setPlaceholderText(QStringLiteral("http://… nebo https://…"));
  row("Adresa URL:", edtUrl, {M::Http});
  cmbHttpMethod = new QComboBox(method);
  named(cmbHttpMethod, "cmbHttpMethod");
  cmbHttpMethod->addItems({QStringLiteral("POST"), QStringLiteral("GET")});
  row("Metoda HTTP:", cmbHttpMethod, {M::Http});
  edtUser = edit("edtUser");
  row("Uživatel:", edtUser, {M::Ssh, M::Http});
  edtPassword = edit("edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  chbShowPassword = new QCheckBox(QStringLiteral("Zobrazit"), method);
  named(chbShowPassword, "chbShowPassword");
  row("Heslo:", pair(edtPassword, chbShowPassword), {M::Ssh, M::Http});
  edtIdentityFile = edit("edtIdentityFile");
  btnIdentityFile = new QPushButton(QStringLiteral("…"), method);
  named(btnIdentityFile, "btnIdentityFile");
  btnIdentityFile->setFixedWidth(24);
  row("Soubor s klíčem:", pair(edtIdentityFile, btnIdentityFile), {M::Ssh});
  edtCommand = edit("edtCommand");
  row("Příkaz:", edtCommand, {M::Ssh, M::Command});
  edtHostKey = edit("edtHostKey");
  edtHostKey->setPlaceholderText(QStringLiteral("zjistí se při prvním spojení"));
  row("Otisk klíče zařízení:", edtHostKey, {M::Ssh});
  edtBody = edit("edtBody");
  row("Tělo požadavku:", edtBody, {M::Http});
  edtContentType = edit("edtContentType");
  row("Typ obsahu:", edtContentType, {M::Http});
  edtTlsFingerprint = edit("edtTlsFingerprint");
  edtTlsFingerprint->setPlaceholderText(QStringLiteral("prázdné: obvyklé ověření certifikátu"));
  row("Otisk certifikátu (TLS):", edtTlsFingerprint, {M::Http});
  QWidget* script = BuildScriptEditor();
  methodForm_->addRow(script);
  methodRows_.push_back({script, {M::Telnet}});

  auto* guard = new QGroupBox(QStringLiteral("Ochrana před opakovanými restarty:"), content);
  guard->setObjectName(QStringLiteral("GuardGroup"));
  auto* guardForm = new QFormLayout(guard);
  guardForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
  edtHoldOff = new QLineEdit(guard);
  named(edtHoldOff, "edtHoldOff");
  guardForm->addRow(QStringLiteral("Po úspěšném restartu čekat (s):"), edtHoldOff);
  edtMaxPerHour = new QLineEdit(guard);
  named(edtMaxPerHour, "edtMaxPerHour");
  guardForm->addRow(QStringLiteral("Nejvýše restartů za hodinu (0 = bez omezení):"), edtMaxPerHour);
  chbResumeGrace = new QCheckBox(QStringLiteral("Po probuzení z uspání nerestartovat (s):"), guard);
  named(chbResumeGrace, "chbResumeGrace");
  edtResumeGraceSeconds = new QLineEdit(guard);
  named(edtResumeGraceSeconds, "edtResumeGraceSeconds");
  guardForm->addRow(chbResumeGrace, edtResumeGraceSeconds);

  column->addWidget(method);
  column->addWidget(guard);
  column->addStretch();
  RestartArea->setWidget(content);

  connect(cmbMethod, &QComboBox::currentIndexChanged, this, [this] { ShowMethodFields(); });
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
  // The address is the first page's field; this page shows it as it is typed.
  connect(edtResetHost, &QLineEdit::textChanged, this, [this](const QString& host) {
    lblResetHost->setText(host + QStringLiteral(" (zadává se na stránce Sledování)"));
  });
}

QWidget* TSettingsForm::BuildScriptEditor() {
  auto* editor = new QWidget;
  editor->setObjectName(QStringLiteral("ScriptEditor"));
  auto* layout = new QVBoxLayout(editor);
  layout->setContentsMargins(0, 0, 0, 0);
  tblScript = new QTableWidget(0, 2, editor);
  tblScript->setObjectName(QStringLiteral("tblScript"));
  tblScript->setHorizontalHeaderLabels({QStringLiteral("Výzva"), QStringLiteral("Odpověď")});
  tblScript->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tblScript->setSelectionMode(QAbstractItemView::SingleSelection);
  tblScript->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblScript->setMinimumHeight(120);
  layout->addWidget(tblScript);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), editor);
    b->setObjectName(QLatin1String(name));
    // Four in a row fit the page only narrower than buttons like to be.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    buttons->addWidget(b);
    return b;
  };
  btnScriptAdd = button("btnScriptAdd", "Přidat");
  btnScriptRemove = button("btnScriptRemove", "Odebrat");
  btnScriptUp = button("btnScriptUp", "Nahoru");
  btnScriptDown = button("btnScriptDown", "Dolů");
  layout->addLayout(buttons);
  chbShowAnswers = new QCheckBox(QStringLiteral("Zobrazit odpovědi"), editor);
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
  const auto method = static_cast<ResetMethod>(cmbMethod->currentData().toInt());
  for (const MethodRow& row : methodRows_) {
    const bool shown =
        std::find(row.Methods.begin(), row.Methods.end(), method) != row.Methods.end();
    methodForm_->setRowVisible(row.Field, shown);
  }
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
  const int row =
      tblScript->currentRow() + 1 > 0 ? tblScript->currentRow() + 1 : tblScript->rowCount();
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
  if (tblScript->rowCount() > 0)
    tblScript->setCurrentCell(std::min(row, tblScript->rowCount() - 1), 0);
  UpdateScriptButtons();
}

void TSettingsForm::MoveScriptStep(int delta) {
  const int row = tblScript->currentRow();
  const int target = row + delta;
  if (row < 0 || target < 0 || target >= tblScript->rowCount()) return;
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
  const int row = tblScript->currentRow();
  btnScriptRemove->setEnabled(row >= 0);
  btnScriptUp->setEnabled(row > 0);
  btnScriptDown->setEnabled(row >= 0 && row < tblScript->rowCount() - 1);
}

void TSettingsForm::ScriptInTable(std::vector<std::string>& challenges,
                                  std::vector<std::string>& answers) const {
  challenges.clear();
  answers.clear();
  for (int row = 0; row < tblScript->rowCount(); ++row) {
    challenges.push_back(ScriptCellBytes(tblScript->item(row, 0)));
    answers.push_back(ScriptCellBytes(tblScript->item(row, 1)));
  }
}

void TSettingsForm::LoadRestartPage(const Settings& current) {
  restartShown_ = current;
  const RestartSettings& r = current.Restart;
  {
    // Filled before the rows are shown once, below.
    const QSignalBlocker blocker(cmbMethod);
    cmbMethod->setCurrentIndex(std::max(cmbMethod->findData(static_cast<int>(r.Method)), 0));
  }
  ShowMethodFields();
  edtPort->setText(QString::number(r.Port));
  edtUrl->setText(DisplayText(r.Url));
  cmbHttpMethod->setCurrentIndex(std::max(cmbHttpMethod->findText(Text(r.HttpMethod)), 0));
  edtUser->setText(DisplayText(r.User));
  edtPassword->setText(DisplayText(r.Password));
  chbShowPassword->setChecked(false);
  edtIdentityFile->setText(DisplayText(r.IdentityFile));
  edtCommand->setText(DisplayText(r.Command));
  edtHostKey->setText(DisplayText(r.HostKey));
  edtBody->setText(DisplayText(r.Body));
  edtContentType->setText(DisplayText(r.ContentType));
  edtTlsFingerprint->setText(DisplayText(r.TlsFingerprint));

  chbShowAnswers->setChecked(false);
  tblScript->setRowCount(0);
  for (size_t step = 0; step < current.Challenges.size(); ++step) {
    const int row = static_cast<int>(step);
    tblScript->insertRow(row);
    tblScript->setItem(row, 0, ScriptCell(current.Challenges[step]));
    tblScript->setItem(row, 1,
                       ScriptCell(step < current.Answers.size() ? current.Answers[step] : ""));
  }
  UpdateScriptButtons();

  const ResetGuardSettings& g = current.Guard;
  edtHoldOff->setText(QString::number(g.HoldOffSeconds));
  edtMaxPerHour->setText(QString::number(g.MaxPerHour));
  chbResumeGrace->setChecked(g.ResumeGrace);
  edtResumeGraceSeconds->setText(QString::number(g.ResumeGraceSeconds));
  edtResumeGraceSeconds->setEnabled(g.ResumeGrace);
}

bool TSettingsForm::CheckRestartNumber(QLineEdit* edit, const NumberRange& range) {
  if (NumberInRange(Text(edit), range)) return true;
  Pages->setCurrentWidget(RestartPage);
  RestartArea->ensureWidgetVisible(edit);
  if (!CheckIntegerEdit(edit)) return false;
  return Refuse(edit, NumberRefusalText(Text(edit), range));
}

bool TSettingsForm::CheckRestartEdits() {
  const auto method = static_cast<ResetMethod>(cmbMethod->currentData().toInt());
  // A port the method does not use cannot be seen: it is kept as it was.
  const bool portShown = method == ResetMethod::Telnet || method == ResetMethod::Ssh;
  if (portShown && !CheckRestartNumber(edtPort, kPortRange)) return false;
  if (!CheckRestartNumber(edtHoldOff, kHoldOffRange) ||
      !CheckRestartNumber(edtMaxPerHour, kMaxPerHourRange)) {
    return false;
  }
  if (chbResumeGrace->isChecked() &&
      !CheckRestartNumber(edtResumeGraceSeconds, kResumeGraceRange)) {
    return false;
  }
  // A script emptied here would make the next start write the default one.
  if (RefusesEmptyScript(method, static_cast<size_t>(tblScript->rowCount()),
                         restartShown_.Challenges.size())) {
    Pages->setCurrentWidget(RestartPage);
    tblScript->setFocus();
    boxes_.OutOfRange(this, EmptyScriptText());
    return false;
  }
  return true;
}

void TSettingsForm::StoreRestartPage(Settings& settings) const {
  const RestartSettings& shown = restartShown_.Restart;
  RestartSettings& r = settings.Restart;
  r.Method = static_cast<ResetMethod>(cmbMethod->currentData().toInt());
  int32_t number = 0;
  if (ParseIntegerText(Text(edtPort), number) && PortAllowed(number)) r.Port = number;
  r.Url = BytesIn(edtUrl, shown.Url);
  r.HttpMethod = cmbHttpMethod->currentText().toStdString();
  r.User = BytesIn(edtUser, shown.User);
  r.Password = BytesIn(edtPassword, shown.Password);
  r.IdentityFile = BytesIn(edtIdentityFile, shown.IdentityFile);
  r.Command = BytesIn(edtCommand, shown.Command);
  // The program may have learnt the device's key while the dialog was open:
  // a field left alone hands back the key in force now, not the one shown.
  if (edtHostKey->text() != DisplayText(shown.HostKey)) r.HostKey = Text(edtHostKey);
  r.Body = BytesIn(edtBody, shown.Body);
  r.ContentType = BytesIn(edtContentType, shown.ContentType);
  r.TlsFingerprint = BytesIn(edtTlsFingerprint, shown.TlsFingerprint);

  ResetGuardSettings& g = settings.Guard;
  if (ParseIntegerText(Text(edtHoldOff), number) && number >= 0) g.HoldOffSeconds = number;
  if (ParseIntegerText(Text(edtMaxPerHour), number) && number >= 0) g.MaxPerHour = number;
  g.ResumeGrace = chbResumeGrace->isChecked();
  if (ParseIntegerText(Text(edtResumeGraceSeconds), number) && number >= 0) {
    g.ResumeGraceSeconds = number;
  }

  // An empty table (only another method's page can leave one) keeps the script.
  std::vector<std::string> challenges;
  std::vector<std::string> answers;
  ScriptInTable(challenges, answers);
  if (!challenges.empty()) {
    settings.Challenges = std::move(challenges);
    settings.Answers = std::move(answers);
  }
}

bool TSettingsForm::CheckRecords() {
  for (int n = 0; n < kHostCount; ++n) {
    const TPingRec& r = records_[n];
    const bool timeoutAllowed = ProbeTimeoutAllowed(r.Timeout);
    if (timeoutAllowed && !IsBlankAddress(r.Address)) continue;
    // The shown page has passed its checks, so the change of page goes through.
    TabControl1->setCurrentIndex(n);
    if (!timeoutAllowed) return Refuse(edtAdrTO, ProbeTimeoutRangeText(n));
    return Refuse(edtAdrIP, EmptyAddressText(n));
  }
  return true;
}

void TSettingsForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    FormShow();
  }
  QDialog::showEvent(event);
}

void TSettingsForm::FormShow() {
  const Settings current = owner_.CurrentSettings();
  edtInterval->setText(QString::number(current.PingInterval));
  edtMaxTimeouts->setText(QString::number(current.MaxTimeouts));
  edtResetHost->setText(Text(current.ResetHostName));

  {
    // Rebuilding the tabs is not a change of page.
    const QSignalBlocker blocker(TabControl1);
    while (TabControl1->count() > 0) TabControl1->removeTab(0);
    for (int n = 0; n < kHostCount; ++n) {
      const HostSettings& host = current.Hosts[n];
      TPingRec& record = records_[n];
      record.Address = host.Address;
      record.DoReset = host.ResetEnabled;
      record.Timeout = host.Timeout;
      record.DisplayName = host.DisplayName;
      TabControl1->addTab(QStringLiteral("Adresa %1").arg(n + 1));
    }
    TabControl1->setCurrentIndex(0);
  }
  shownPage_ = -1;
  TabControl1Change();

  chbHistory->setChecked(current.HistoryEnabled);
  retentionShown_ = current.HistoryRetentionDays;
  edtHistoryDays->setText(QString::number(current.HistoryRetentionDays));
  edtHistoryDays->setEnabled(current.HistoryEnabled);
  sizeShown_ = current.HistoryMaxSizeMiB;
  edtHistorySize->setText(QString::number(current.HistoryMaxSizeMiB));
  edtHistorySize->setEnabled(current.HistoryEnabled);
  chbNotify->setChecked(current.NotifyEnabled);
  edtMetricsListen->setText(Text(current.MetricsListen));
  LoadRestartPage(current);
  Pages->setCurrentWidget(WatchPage);
}

void TSettingsForm::TabControl1Change() {
  if (shownPage_ != -1) {
    if (!CheckProbeTimeoutEdit()) {
      const QSignalBlocker blocker(TabControl1);
      TabControl1->setCurrentIndex(shownPage_);
      return;
    }
    StorePage(shownPage_);
  }
  LoadPage(TabControl1->currentIndex());
  shownPage_ = TabControl1->currentIndex();
}

void TSettingsForm::StorePage(int page) {
  TPingRec& record = records_.at(page);
  record.Timeout = IntegerIn(edtAdrTO);
  record.Address = Text(edtAdrIP);
  record.DoReset = chbAdrReset->isChecked();
  // A name the user left alone keeps its bytes, also those of a legacy code
  // page that the field shows decoded.
  if (edtAdrDisp->text() != DisplayText(record.DisplayName)) record.DisplayName = Text(edtAdrDisp);
}

void TSettingsForm::LoadPage(int page) {
  const TPingRec& record = records_.at(page);
  edtAdrIP->setText(Text(record.Address));
  edtAdrDisp->setText(DisplayText(record.DisplayName));
  edtAdrTO->setText(QString::number(record.Timeout));
  chbAdrReset->setChecked(record.DoReset);
}

void TSettingsForm::BitBtn1Click() {
  // A maximum of 0 or less stays allowed: it makes resets come sooner, it does
  // not stop the watchdog.
  if (!CheckProbeTimeoutEdit() || !CheckIntegerEdit(edtMaxTimeouts) || !CheckIntervalEdit()) {
    return;
  }
  StorePage(TabControl1->currentIndex());
  if (!CheckRecords() || !CheckRetentionEdit() || !CheckHistorySizeEdit() || !CheckMetricsEdit() ||
      !CheckRestartEdits()) {
    return;
  }

  // What this dialog does not show passes through as it is in force.
  Settings settings = owner_.CurrentSettings();
  settings.MaxTimeouts = IntegerIn(edtMaxTimeouts);
  settings.PingInterval = IntegerIn(edtInterval);
  settings.ResetHostName = Text(edtResetHost);
  for (int n = 0; n < kHostCount; ++n) {
    const TPingRec& r = records_[n];
    HostSettings& host = settings.Hosts[n];
    host.Address = r.Address;
    host.DisplayName = r.DisplayName;
    host.Timeout = r.Timeout;
    host.ResetEnabled = r.DoReset;
  }
  settings.HistoryEnabled = chbHistory->isChecked();
  settings.HistoryRetentionDays = retentionShown_;
  int32_t days = 0;
  if (ParseIntegerText(Text(edtHistoryDays), days) && days >= kLeastHistoryRetentionDays) {
    settings.HistoryRetentionDays = days;
  }
  settings.HistoryMaxSizeMiB = sizeShown_;
  int32_t size = 0;
  if (ParseIntegerText(Text(edtHistorySize), size) && HistoryMaxSizeAllowed(size)) {
    settings.HistoryMaxSizeMiB = size;
  }
  settings.NotifyEnabled = chbNotify->isChecked();
  settings.MetricsListen = Text(edtMetricsListen);
  StoreRestartPage(settings);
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
