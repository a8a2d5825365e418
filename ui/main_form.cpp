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
#include <chrono>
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
#include "ui/model/tray_texts.h"
#include "ui/settings_form.h"

namespace pingard {

// A normal top-level window with only the close button, not a Qt::Tool window:
// on X11 a tool window gets no task-bar button, and the program's button must
// come and go with the window. Its size is fixed, so no maximise button either.
TMainForm::TMainForm(const Edition& edition, ResetSessionFactory resetFactory, IMessageBoxes& boxes,
                     Capabilities capabilities, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      edition_(edition),
      boxes_(boxes),
      imageList_(TrayImages()),
      dispatcher_(std::make_unique<QtDispatcher>()) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromUtf8(kProductName));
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
  desktopNotifications_ = new DesktopNotifications(trayIcon_, this);

  // Qt's timer does not count the time the machine sleeps: the controller
  // finds a pause ended by then at the next probe result.
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { presenter_->TimerElapsed(); });

  presenter_ =
      std::make_unique<TrayPresenter>(static_cast<ITrayView&>(*this), *dispatcher_,
                                      edition_.Defaults, std::move(resetFactory), capabilities);
}

TMainForm::~TMainForm() {
  presenter_->Stop();
  // A worker left running by shutdown may still reach for the dispatcher.
  if (Controller().HasAbandonedThreads()) KeepForever(dispatcher_.release());
  presenter_.reset();
  trayIcon_->hide();
}

void TMainForm::BuildMenus() {
  mainMenu_ = new QMenuBar(this);
  mainMenu_->setObjectName(QStringLiteral("MainMenu1"));
  mainMenu_->setNativeMenuBar(false);  // a global menu would change the window's size
  setMenuBar(mainMenu_);

  QMenu* kelvra = mainMenu_->addMenu(QString::fromUtf8(kMainMenuCaption));
  kelvra->setObjectName(QStringLiteral("Kelvra1"));
  // The captions come from the presenter (SetCommand).
  const auto item = [this](QMenu* menu, const char* name, TrayCommand command, auto handler) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    commandItems_[static_cast<size_t>(command)].push_back(action);
    return action;
  };
  item(kelvra, "Nastaven1", TrayCommand::Settings, &TMainForm::Nastaven1Click);
  item(kelvra, "Oprogramu1", TrayCommand::About, &TMainForm::Oprogramu1Click);
  // Added after the original items, so that each of those keeps its place.
  item(kelvra, "Historie1", TrayCommand::History, &TMainForm::OpenHistory);
  item(kelvra, "ResetNow1", TrayCommand::ResetNow, &TMainForm::ResetNow);
  item(kelvra, "ResetNowStep2_1", TrayCommand::ResetNowStep2, &TMainForm::ResetNowStep2);
  item(kelvra, "ResetNowStep3_1", TrayCommand::ResetNowStep3, &TMainForm::ResetNowStep3);
  item(kelvra, "CancelReset1", TrayCommand::CancelReset, &TMainForm::CancelReset);
  item(kelvra, "PauseResets1", TrayCommand::PauseResets, &TMainForm::PauseOrResumeResets);
  kelvra->addSeparator()->setObjectName(QStringLiteral("N1"));
  // The window's own hide item only hides; it is not a command of the tray's.
  QAction* hide = kelvra->addAction(QString::fromUtf8(kHideCaption));
  hide->setObjectName(QStringLiteral("Hide1"));
  connect(hide, &QAction::triggered, this, &TMainForm::Obnovit1Click);
  item(kelvra, "Ukonit1", TrayCommand::Exit, &TMainForm::Zav1Click);

  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  item(popupMenu_, "Obnovit1", TrayCommand::ToggleWindow, &TMainForm::Obnovit1Click);
  item(popupMenu_, "Historie2", TrayCommand::History, &TMainForm::OpenHistory);
  item(popupMenu_, "ResetNow2", TrayCommand::ResetNow, &TMainForm::ResetNow);
  item(popupMenu_, "ResetNowStep2_2", TrayCommand::ResetNowStep2, &TMainForm::ResetNowStep2);
  item(popupMenu_, "ResetNowStep3_2", TrayCommand::ResetNowStep3, &TMainForm::ResetNowStep3);
  item(popupMenu_, "CancelReset2", TrayCommand::CancelReset, &TMainForm::CancelReset);
  item(popupMenu_, "PauseResets2", TrayCommand::PauseResets, &TMainForm::PauseOrResumeResets);
  item(popupMenu_, "Zav1", TrayCommand::Exit, &TMainForm::Zav1Click);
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
      labels_[static_cast<size_t>(row)][c] = label;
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
  {
    const ExitAtOnce exitAtOnce;
    error = presenter_->StartUp();
  }
  presenter_->FinishStart(error);
  if (!closed_) trayIcon_->show();
  return error;
}

void TMainForm::Obnovit1Click() {
  presenter_->ToggleWindow();
}

void TMainForm::Zav1Click() {
  presenter_->Exit();
}

void TMainForm::Quit() {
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
  // the exit command from the tray could not end the program while the dialog
  // is open.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.exec();
}

void TMainForm::Nastaven1Click() {
  presenter_->OpenSettings();
}

void TMainForm::ShowSettingsDialog() {
  TSettingsForm dialog(Controller(), boxes_, presenter_->Offers(), this, presenter_->ResetCheck());
  // Window-modal, as ShowModal explains.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.exec();
}

void TMainForm::OpenHistory() {
  presenter_->OpenHistory();
}

void TMainForm::ShowHistoryWindow(const HostIdentities& hosts) {
  if (!historyForm_) {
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

void TMainForm::PauseOrResumeResets() {
  presenter_->PauseOrResumeResets();
}

void TMainForm::ResetNow() {
  presenter_->ResetNow();
}

void TMainForm::Oprogramu1Click() {
  presenter_->OpenAbout();
}

void TMainForm::ShowAboutBox() {
  ShowModal<TAboutForm>(edition_);
}

void TMainForm::SetCommand(TrayCommand command, const std::string& caption, bool enabled) {
  for (QAction* action : commandItems_[static_cast<size_t>(command)]) {
    action->setText(QString::fromUtf8(caption));
    action->setEnabled(enabled);
  }
}

void TMainForm::OfferCommand(TrayCommand command, bool offered) {
  for (QAction* action : commandItems_[static_cast<size_t>(command)]) action->setVisible(offered);
}

void TMainForm::SetToolTip(const std::string& text) {
  trayIcon_->setToolTip(QString::fromStdString(text));
}

void TMainForm::ShowNotification(const Notification& notification) {
  desktopNotifications_->Show(notification);
}

void TMainForm::WithdrawNotification(NotificationSlot slot) {
  desktopNotifications_->Withdraw(slot);
}

bool TMainForm::Confirm(const std::string& text) {
  return boxes_.Confirm(this, text);
}

void TMainForm::Inform(const std::string& text) {
  boxes_.Information(this, text);
}

void TMainForm::ShowError(const std::string& text) {
  boxes_.GeneralError(nullptr, text);
}

void TMainForm::StartTimer(int64_t ms) {
  timer_->start(std::chrono::milliseconds(ms));
}

void TMainForm::StopTimer() {
  timer_->stop();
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

void TMainForm::SetCellText(int32_t hostIndex, HostColumn column, const std::string& text) {
  if (!IsHostCell(hostIndex, column)) return;
  const auto c = static_cast<size_t>(column);
  if (column == HostColumn::Name) {
    names_[static_cast<size_t>(hostIndex)] = text;
    ShowHostName(hostIndex);
    return;
  }
  QLabel* label = labels_[static_cast<size_t>(hostIndex)][c];
  label->setText(DisplayText(text));
  if (kGridColumns[c].Width == 0) PlaceAutoWidth(label, label->x(), label->y(), kRowHeight);
}

void TMainForm::SetHostCheck(int32_t hostIndex, const HostCheckShown& shown) {
  if (hostIndex < 0 || hostIndex >= kHostCount) return;
  const auto row = static_cast<size_t>(hostIndex);
  nameSuffixes_[row] = shown.NameSuffix;
  labels_[row][static_cast<size_t>(HostColumn::Name)]->setToolTip(
      QString::fromStdString(shown.ToolTip));
  ShowHostName(hostIndex);
}

void TMainForm::ShowHostName(int32_t hostIndex) {
  const auto row = static_cast<size_t>(hostIndex);
  const auto c = static_cast<size_t>(HostColumn::Name);
  QLabel* label = labels_[row][c];
  // An empty name stays empty: the suffix belongs to a name.
  const std::string& name = names_[row];
  label->setText(name.empty() ? QString()
                              : DisplayText(name) + QString::fromStdString(nameSuffixes_[row]));
  if (kGridColumns[c].Width == 0) PlaceAutoWidth(label, label->x(), label->y(), kRowHeight);
}

void TMainForm::SetStatusLine(const std::string& text) {
  statusBar_->showMessage(QString::fromStdString(text));
}

void TMainForm::ShowTrayImage(int index) {
  trayImageIndex_ = index;
  trayIcon_->setIcon(imageList_[index]);
  SetApplicationIcon(imageList_[index]);
}

void TMainForm::SetApplicationIcon(const QIcon& icon) {
  QApplication::setWindowIcon(icon);
  setWindowIcon(icon);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (Controller().Exiting()) {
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
