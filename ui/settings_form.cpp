#include "ui/settings_form.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <exception>

#include "core/defaults.h"
#include "core/error_text.h"
#include "core/listen_address.h"
#include "ui/form_style.h"
#include "ui/integer_text.h"
#include "ui/left_caption_check_box.h"
#include "ui/legacy_text.h"
#include "ui/pictures.h"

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

// Blanks only: the resolver would get nothing to look up.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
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
  setTabOrder(edtHistoryDays, chbNotify);
  setTabOrder(chbNotify, edtMetricsListen);
  setTabOrder(edtMetricsListen, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);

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
  Place(history, 8, 8, 337, 73);
  chbHistory = new QCheckBox(QStringLiteral("Ukládat historii"), history);
  chbHistory->setObjectName(QStringLiteral("chbHistory"));
  Place(chbHistory, 14, 22, 300, 17);
  AddLabel(history, QStringLiteral("Uchovávat historii (dní):"), 16, 48);
  edtHistoryDays = AddEdit(history, "edtHistoryDays", 200, 44);

  auto* notify = new QGroupBox(QStringLiteral("Upozornění:"), HistoryPage);
  notify->setObjectName(QStringLiteral("NotifyGroup"));
  Place(notify, 8, 88, 337, 52);
  chbNotify = new QCheckBox(QStringLiteral("Zobrazovat upozornění"), notify);
  chbNotify->setObjectName(QStringLiteral("chbNotify"));
  Place(chbNotify, 14, 24, 300, 17);

  auto* metrics = new QGroupBox(QStringLiteral("Metriky:"), HistoryPage);
  metrics->setObjectName(QStringLiteral("MetricsGroup"));
  Place(metrics, 8, 148, 337, 76);
  AddLabel(metrics, QStringLiteral("Metriky pro Prometheus (adresa:port):"), 16, 24);
  edtMetricsListen = new QLineEdit(metrics);
  edtMetricsListen->setObjectName(QStringLiteral("edtMetricsListen"));
  edtMetricsListen->setPlaceholderText(QStringLiteral("vypnuto"));
  Place(edtMetricsListen, 16, 44, 305, kEditHeight);

  // The days only count while history is kept.
  connect(chbHistory, &QCheckBox::toggled, edtHistoryDays, &QWidget::setEnabled);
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

bool TSettingsForm::CheckMetricsEdit() {
  if (MetricsListenAllowed(Text(edtMetricsListen))) return true;
  Pages->setCurrentWidget(HistoryPage);
  return Refuse(edtMetricsListen, MetricsListenText());
}

bool TSettingsForm::CheckRecords() {
  for (int n = 0; n < kHostCount; ++n) {
    const TPingRec& r = records_[n];
    const bool timeoutAllowed = ProbeTimeoutAllowed(r.Timeout);
    if (timeoutAllowed && !IsBlank(r.Address)) continue;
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
  chbNotify->setChecked(current.NotifyEnabled);
  edtMetricsListen->setText(Text(current.MetricsListen));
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
  if (!CheckRecords() || !CheckRetentionEdit() || !CheckMetricsEdit()) return;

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
  settings.NotifyEnabled = chbNotify->isChecked();
  settings.MetricsListen = Text(edtMetricsListen);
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
