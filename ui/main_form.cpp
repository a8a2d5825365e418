#include "ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <array>
#include <utility>

#include "core/defaults.h"
#include "core/error_text.h"
#include "platform/system.h"
#include "ui/about_form.h"
#include "ui/czech_text.h"
#include "ui/exit_signals.h"
#include "ui/form_style.h"
#include "ui/legacy_text.h"
#include "ui/model/main_layout.h"
#include "ui/model/this_build.h"
#include "ui/settings_form.h"

namespace pingard {

// A normal top-level window with only the close button, not a Qt::Tool window:
// on X11 a tool window gets no task-bar button, and the program's button must
// come and go with the window. Its size is fixed, so no maximise button either.
TMainForm::TMainForm(const Edition& edition, ResetSessionFactory resetFactory, IMessageBoxes& boxes,
                     QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      edition_(edition),
      boxes_(boxes),
      imageList_(TrayImages()),
      dispatcher_(std::make_unique<QtDispatcher>()) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Kelvra Pingard"));
  setFont(FormFont());

  BuildMenus();
  BuildClientArea();

  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("StatusBar1"));
  statusBar_->setSizeGripEnabled(false);
  statusBar_->setFixedHeight(kStatusBarHeight);
  setStatusBar(statusBar_);

  // Fixed size: the client area of the edition plus the menu bar.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  trayIcon_ = new QSystemTrayIcon(imageList_[0], this);
  trayIcon_->setObjectName(QStringLiteral("CoolTrayIcon1"));
  trayIcon_->setContextMenu(popupMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // A double click is two clicks to the user but arrives as a click
            // followed by DoubleClick: only the click toggles.
            if (reason == QSystemTrayIcon::Trigger) Obnovit1Click();
          });

  SetApplicationIcon(imageList_[0]);

  trayStatus_ = std::make_unique<TrayStatus>([this] { UpdateTrayToolTip(); });
  UpdateTrayToolTip();
  desktopNotifications_ = new DesktopNotifications(trayIcon_, this);
  notifier_ = std::make_unique<Notifier>(*desktopNotifications_,
                                         TimeOfDayFormat(QTimeZone::systemTimeZone()));

  controller_ = std::make_unique<MainController>(*this, *dispatcher_, edition_.Defaults,
                                                 std::move(resetFactory));
  controller_->AddObserver(*trayStatus_);
  controller_->AddObserver(*notifier_);

  // Qt's timer does not count the time the machine sleeps: the controller
  // finds a pause ended by then at the next probe result.
  resetPauseEnd_ = new QTimer(this);
  resetPauseEnd_->setSingleShot(true);
  resetPauseEnd_->setTimerType(Qt::PreciseTimer);
  connect(resetPauseEnd_, &QTimer::timeout, this, [this] { controller_->CheckResetPause(); });
  controller_->ResetPauseChanged = [this] { FollowResetPause(); };
}

TMainForm::~TMainForm() {
  controller_->FormDestroy();
  // A worker left running by shutdown may still reach for the dispatcher.
  if (controller_->HasAbandonedThreads()) KeepForever(dispatcher_.release());
  controller_.reset();
  trayIcon_->hide();
}

void TMainForm::BuildMenus() {
  mainMenu_ = new QMenuBar(this);
  mainMenu_->setObjectName(QStringLiteral("MainMenu1"));
  mainMenu_->setNativeMenuBar(false);  // a global menu would change the window's size
  setMenuBar(mainMenu_);

  QMenu* kelvra = mainMenu_->addMenu(QStringLiteral("Kelvra"));
  kelvra->setObjectName(QStringLiteral("Kelvra1"));
  const auto item = [this](QMenu* menu, const char* name, const QString& caption, auto handler) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  item(kelvra, "Nastaven1", QStringLiteral("Nastavení..."), &TMainForm::Nastaven1Click);
  item(kelvra, "Oprogramu1", QStringLiteral("O programu..."), &TMainForm::Oprogramu1Click);
  // Added after the original items, so that each of those keeps its place.
  item(kelvra, "Historie1", QStringLiteral("Historie"), &TMainForm::HistorieClick);
  item(kelvra, "ResetNow1", QString::fromUtf8(kResetNowCaption), &TMainForm::ResetNowClick);
  item(kelvra, "PauseResets1", QString::fromUtf8(kPauseResetsCaption),
       &TMainForm::PauseResetsClick);
  kelvra->addSeparator()->setObjectName(QStringLiteral("N1"));
  item(kelvra, "Hide1", QStringLiteral("Skrýt"), &TMainForm::Obnovit1Click);
  item(kelvra, "Ukonit1", QStringLiteral("Ukončit"), &TMainForm::Zav1Click);

  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  item(popupMenu_, "Obnovit1", QStringLiteral("Skrýt/Zobrazit"), &TMainForm::Obnovit1Click);
  item(popupMenu_, "Historie2", QStringLiteral("Historie"), &TMainForm::HistorieClick);
  item(popupMenu_, "ResetNow2", QString::fromUtf8(kResetNowCaption), &TMainForm::ResetNowClick);
  item(popupMenu_, "PauseResets2", QString::fromUtf8(kPauseResetsCaption),
       &TMainForm::PauseResetsClick);
  item(popupMenu_, "Zav1", QStringLiteral("Ukončit"), &TMainForm::Zav1Click);
}

void TMainForm::BuildClientArea() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(kMainClientWidth, edition_.MainClientHeight - kStatusBarHeight);
  setCentralWidget(client);

  auto* bevel = new QFrame(client);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  Place(bevel, 0, 0, kMainClientWidth, 2);

  QFont bold = FormFont();
  bold.setBold(true);
  for (size_t c = 0; c < kGridColumns.size(); ++c) {
    const GridColumn& column = kGridColumns[c];
    auto* heading = new QLabel(QLatin1String(column.Heading), client);
    heading->setObjectName(QStringLiteral("Heading%1").arg(QLatin1String(column.Heading)));
    heading->setFont(bold);
    // Our faces are wider than the one the grid was drawn for: a heading may
    // grow to the right rather than lose letters.
    heading->setGeometry(column.HeadingLeft, kHeadingTop,
                         std::max(column.HeadingWidth, heading->sizeHint().width()), kRowHeight);

    for (int row = 0; row < kHostCount; ++row) {
      auto* label = new QLabel(client);
      label->setObjectName(QLatin1String(column.LabelPrefix) + QString::number(row + 1));
      // Names come from the user's file: "<b>gw</b>" is a name, not markup.
      label->setTextFormat(Qt::PlainText);
      if (column.Width == 0) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        PlaceAutoWidth(label, column.Left, RowTop(row), kRowHeight);
      } else {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Place(label, column.Left, RowTop(row), column.Width, kRowHeight);
      }
      labels_[static_cast<size_t>(row)][c] = Label{label, std::string()};
    }
  }

  if (edition_.HasBanner) {
    auto* banner = new QLabel(client);
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setPixmap(BannerPicture());
    Place(banner, 0, edition_.MainClientHeight - kStatusBarHeight - kBannerHeight, kMainClientWidth,
          kBannerHeight);
  }
}

std::string TMainForm::Start() {
  std::string error;
  try {
    const ExitAtOnce exitAtOnce;
    error = controller_->FormCreate();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    boxes_.GeneralError(nullptr, ErrorBoxText(error));
    // Start-up stopped before it had read every host, so the dialog would
    // show empty addresses and names and "OK" would save them over the
    // user's settings: there is nothing to change until the next start.
    // Nor is there a device to restart from here.
    for (const char* name : {"Nastaven1", "ResetNow1", "ResetNow2"}) {
      if (auto* action = findChild<QAction*>(QLatin1String(name))) action->setEnabled(false);
    }
  }
  FollowNotifySetting();
  if (!closed_) trayIcon_->show();
  return error;
}

void TMainForm::Obnovit1Click() {
  if (isVisible()) {
    HideMainWindow();
  } else {
    ShowMainWindow();
  }
}

void TMainForm::Zav1Click() {
  controller_->SetExiting();
  // An open dialog, and any box above it, closes as cancelled first; the
  // window closes once their modal loops have returned.
  bool dialogOpen = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog->isVisible()) {
      dialog->reject();
      dialogOpen = true;
    }
  }
  if (dialogOpen) {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  } else {
    close();
  }
}

template <class Dialog, class... Args>
void TMainForm::ShowModal(Args&&... args) {
  Dialog dialog(std::forward<Args>(args)..., this);
  // Modal to the main window, not to the whole program: on X11 the tray icon
  // is a window of its own (embedded by the tray host), and an
  // application-modal dialog would block its clicks and its menu, so that
  // "Ukončit" could not end the program while the dialog is open.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.exec();
}

void TMainForm::Nastaven1Click() {
  ShowModal<TSettingsForm>(*controller_, boxes_, ThisBuildsCapabilities());
  FollowNotifySetting();
}

void TMainForm::HistorieClick() {
  if (!historyForm_) {
    HostIdentities hosts;
    const Settings current = controller_->CurrentSettings();
    for (size_t n = 0; n < hosts.size(); ++n) {
      hosts[n].Address = current.Hosts[n].Address;
      hosts[n].DisplayName = current.Hosts[n].DisplayName;
      hosts[n].ResetEnabled = current.Hosts[n].ResetEnabled;
    }
    // A window of its own, freed when closed: the history it read goes with it.
    historyForm_ = new HistoryForm(
        historySource_, hosts, boxes_, [] { return QDateTime::currentMSecsSinceEpoch(); },
        QTimeZone::systemTimeZone(), this);
    historyForm_->setAttribute(Qt::WA_DeleteOnClose);
  }
  historyForm_->show();
  historyForm_->raise();
  historyForm_->activateWindow();
}

void TMainForm::PauseResetsClick() {
  if (controller_->ResetsPaused()) {
    controller_->ResumeResets();
  } else {
    controller_->PauseResets(kResetPauseMs);
    resetPauseEnd_->start(kResetPauseMs);
  }
}

void TMainForm::FollowResetPause() {
  const std::optional<WallMs> until = controller_->ResetsPausedUntil();
  const QString caption = QString::fromUtf8(until ? kResumeResetsCaption : kPauseResetsCaption);
  for (const char* name : {"PauseResets1", "PauseResets2"}) {
    if (auto* action = findChild<QAction*>(QLatin1String(name))) action->setText(caption);
  }
  trayStatus_->SetResetsPausedUntil(until);
  if (until) {
    statusBar_->showMessage(ResetsPausedText(*until, QTimeZone::systemTimeZone()));
  } else {
    resetPauseEnd_->stop();
    statusBar_->showMessage(QString::fromStdString(statusText_));
  }
}

void TMainForm::ResetNowClick() {
  // A running session is said at once, without the question, and again
  // should one have started while the question was open.
  const bool idle = controller_->ResetIdleEvent.IsSet();
  if (idle && !boxes_.Confirm(this, ResetNowQuestion(controller_->CurrentSettings()))) return;
  // The exit command may have closed the question.
  if (controller_->Exiting()) return;
  if (!controller_->ResetNow()) boxes_.Information(this, kResetRunningText);
}

void TMainForm::FollowNotifySetting() {
  notifier_->SetEnabled(controller_->CurrentSettings().NotifyEnabled);
}

QString TMainForm::TrayToolTip() const {
  return TrayToolTipText(trayStatus_->Facts(), QTimeZone::systemTimeZone());
}

void TMainForm::UpdateTrayToolTip() {
  // Results come every few seconds per host; the tray only hears of a change.
  const QString text = TrayToolTip();
  if (trayIcon_->toolTip() != text) trayIcon_->setToolTip(text);
}

void TMainForm::Oprogramu1Click() {
  ShowModal<TAboutForm>(edition_);
}

void TMainForm::ShowMainWindow() {
  if (!placed_) {
    placed_ = true;
    adjustSize();
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
  showNormal();
  raise();
  activateWindow();
}

void TMainForm::HideMainWindow() {
  hide();
}

void TMainForm::SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) {
  if (!IsHostCell(hostIndex, column)) return;
  const auto c = static_cast<size_t>(column);
  Label& cell = labels_[static_cast<size_t>(hostIndex)][c];
  cell.Bytes = text;
  cell.Widget->setText(DisplayText(text));
  if (kGridColumns[c].Width == 0) {
    PlaceAutoWidth(cell.Widget, cell.Widget->x(), cell.Widget->y(), kRowHeight);
  }
}

std::string TMainForm::HostText(int32_t hostIndex, HostColumn column) const {
  if (!IsHostCell(hostIndex, column)) return std::string();
  return labels_[static_cast<size_t>(hostIndex)][static_cast<size_t>(column)].Bytes;
}

void TMainForm::SetStatusText(const std::string& text) {
  statusText_ = text;
  statusBar_->showMessage(QString::fromStdString(text));
}

void TMainForm::SetTrayImage(int index) {
  if (index < 0 || index >= kTrayImageCount) return;
  trayImageIndex_ = index;
  trayIcon_->setIcon(imageList_[index]);
  SetApplicationIcon(imageList_[index]);
}

void TMainForm::SetApplicationIcon(const QIcon& icon) {
  QApplication::setWindowIcon(icon);
  setWindowIcon(icon);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (controller_->Exiting()) {
    // The exit command: the window closes for good and the event loop ends;
    // destroying the window then runs the shutdown.
    event->accept();
    closed_ = true;
    QCoreApplication::exit(0);
    return;
  }
  event->ignore();
  HideMainWindow();
  SetApplicationIcon(imageList_[trayImageIndex_]);
}

bool TMainForm::event(QEvent* event) {
  // Menu items would otherwise put their (empty) status tips into the status
  // bar, which only the status operations and a pause of restarts may write.
  if (event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(event);
}

}  // namespace pingard
