#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <exception>
#include <utility>

#include "core/error_text.h"
#include "core/legacy_text.h"
#include "platform/system.h"
#include "platform/wide_text.h"
#include "ui/model/main_layout.h"
#include "ui/model/message_texts.h"
#include "ui/model/tray_texts.h"
#include "ui/win32/about_box.h"
#include "ui/win32/form_style.h"
#include "ui/win32/message_boxes.h"
#include "ui/win32/pictures.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/settings_dialog.h"

namespace pingard::win32 {

namespace {

constexpr const wchar_t* kClassName = L"PingardMainForm";
constexpr UINT kTrayMessage = WM_APP + 10;
constexpr UINT kTrayIconId = 1;
constexpr UINT_PTR kResetPauseTimer = 1;

// Menu commands; the window's menu and the tray's share them.
enum Command : UINT {
  kSettings = 100,
  kAbout,
  kResetNow,
  kPauseResets,
  kHide,
  kExit,
  kToggle,
  kResetNowStep2,
  kResetNowStep3,
  kCancelReset,
};

// The items that come and go (the ladder's steps), in menu order, each with
// the items it stands before: it goes in before the first of them the menu holds.
struct MovableItem {
  UINT Command;
  UINT Before[2];
};
constexpr MovableItem kMovableItems[] = {
    {kResetNowStep2, {kResetNowStep3, kCancelReset}},
    {kResetNowStep3, {kCancelReset, kCancelReset}},
};

// The menu command of a presenter's command; 0: not in the menus (no
// history window on Windows).
UINT MenuCommand(TrayCommand command) {
  switch (command) {
    case TrayCommand::ToggleWindow:
      return kToggle;
    case TrayCommand::Settings:
      return kSettings;
    case TrayCommand::About:
      return kAbout;
    case TrayCommand::History:
      return 0;
    case TrayCommand::ResetNow:
      return kResetNow;
    case TrayCommand::PauseResets:
      return kPauseResets;
    case TrayCommand::Exit:
      return kExit;
    case TrayCommand::ResetNowStep2:
      return kResetNowStep2;
    case TrayCommand::ResetNowStep3:
      return kResetNowStep3;
    case TrayCommand::CancelReset:
      return kCancelReset;
  }
  return 0;
}

bool HasItem(HMENU menu, UINT command) {
  return GetMenuState(menu, command, MF_BYCOMMAND) != static_cast<UINT>(-1);
}

// The headings as the window's texts.
std::wstring Heading(const GridColumn& column) {
  return WideFromUtf8(column.Heading);
}

void AddItem(HMENU menu, UINT command, const char* caption) {
  AppendMenuW(menu, MF_STRING, command, WideFromUtf8(caption).c_str());
}

void SetItemCaption(HMENU menu, UINT command, const char* caption) {
  std::wstring text = WideFromUtf8(caption);
  MENUITEMINFOW item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING;
  item.dwTypeData = text.data();
  SetMenuItemInfoW(menu, command, FALSE, &item);
}

void RegisterMainClass(HINSTANCE instance, WNDPROC proc) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  windowClass.hIcon = TrayImage(0, GetSystemMetrics(SM_CXICON));
  windowClass.hIconSm = TrayImage(0, GetSystemMetrics(SM_CXSMICON));
  RegisterClassExW(&windowClass);
}

BOOL CALLBACK CancelDialog(HWND window, LPARAM owner) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  // Dialogs and message boxes ("#32770") of this thread, except the window itself.
  if (window == reinterpret_cast<HWND>(owner) || std::wcscmp(className, L"#32770") != 0) {
    return TRUE;
  }
  // A question's "Ne" is its cancel; everything else closes with IDCANCEL.
  const bool question =
      GetDlgItem(window, IDNO) && GetDlgItem(window, IDYES) && !GetDlgItem(window, IDCANCEL);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(question ? IDNO : IDCANCEL, BN_CLICKED), 0);
  return TRUE;
}

}  // namespace

// A normal top-level window with only the close button; its size is fixed,
// so no maximise button and no sizing border.
MainWindow::MainWindow(const Edition& edition, ResetSessionFactory resetFactory,
                       Capabilities capabilities)
    : edition_(edition), dispatcher_(std::make_unique<Win32Dispatcher>()) {
  // The status bar, and the settings dialog's tabs.
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterMainClass(instance, &MainWindow::WindowProc);
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

  BuildMenus();
  window_ = CreateWindowExW(0, kClassName, WideFromUtf8(kProductName).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, mainMenu_, instance, this);
  if (!window_) throw std::runtime_error("Unable to create the main window");

  statusBar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_,
                               nullptr, instance, nullptr);
  BuildClientArea();
  Layout();
  SetWindowIcons();

  // No history window on Windows, whatever the program says.
  capabilities.History = false;
  presenter_ =
      std::make_unique<TrayPresenter>(static_cast<ITrayView&>(*this), *dispatcher_,
                                      edition_.Defaults, std::move(resetFactory), capabilities);
}

MainWindow::~MainWindow() {
  presenter_->Stop();
  // A worker left running by shutdown may still reach for the dispatcher.
  if (Controller().HasAbandonedThreads()) KeepForever(dispatcher_.release());
  presenter_.reset();
  if (trayIconAdded_) {
    NOTIFYICONDATAW data = TrayIconData();
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  destroyed_ = true;
  DestroyWindow(window_);
  if (mainMenu_ && !IsMenu(mainMenu_)) mainMenu_ = nullptr;  // went with the window
  if (popupMenu_) DestroyMenu(popupMenu_);
  DeleteObject(font_);
  DeleteObject(boldFont_);
  if (banner_) DeleteObject(banner_);
}

void MainWindow::BuildMenus() {
  mainMenu_ = CreateMenu();
  HMENU kelvra = CreatePopupMenu();
  // The captions come from the presenter (SetCommand), the window's own hide item aside.
  AddItem(kelvra, kSettings, "");
  AddItem(kelvra, kAbout, "");
  AddItem(kelvra, kResetNow, "");
  AddItem(kelvra, kResetNowStep2, "");
  AddItem(kelvra, kResetNowStep3, "");
  AddItem(kelvra, kCancelReset, "");
  AddItem(kelvra, kPauseResets, "");
  AppendMenuW(kelvra, MF_SEPARATOR, 0, nullptr);
  AddItem(kelvra, kHide, kHideCaption);
  AddItem(kelvra, kExit, "");
  AppendMenuW(mainMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(kelvra),
              WideFromUtf8(kMainMenuCaption).c_str());

  popupMenu_ = CreatePopupMenu();
  AddItem(popupMenu_, kToggle, "");
  AddItem(popupMenu_, kResetNow, "");
  AddItem(popupMenu_, kResetNowStep2, "");
  AddItem(popupMenu_, kResetNowStep3, "");
  AddItem(popupMenu_, kCancelReset, "");
  AddItem(popupMenu_, kPauseResets, "");
  AddItem(popupMenu_, kExit, "");
}

void MainWindow::BuildClientArea() {
  dpi_ = WindowDpi(window_);
  font_ = CreateFormFont(dpi_);
  boldFont_ = CreateFormFont(dpi_, 11, true);
  // The bevel under the menu bar.
  CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 0,
                  Scaled(kMainClientWidth, dpi_), 2, window_, nullptr, GetModuleHandleW(nullptr),
                  nullptr);
  constexpr auto kName = static_cast<size_t>(HostColumn::Name);
  for (size_t c = 0; c < kGridColumns.size(); ++c) {
    headings_[c] = CreateLabel(window_, Heading(kGridColumns[c]), SS_LEFT, boldFont_);
    for (size_t row = 0; row < kHostCount; ++row) {
      const DWORD align = kGridColumns[c].Width == 0 ? SS_LEFT : SS_CENTER;
      // A name label takes the mouse (a static text lets it through to the
      // window otherwise), so that its tooltip shows.
      labels_[row][c] = CreateLabel(window_, L"", align | (c == kName ? SS_NOTIFY : 0), font_);
    }
  }
  // Each name label's tooltip tells how the host is probed; an empty text shows none.
  nameTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  for (size_t row = 0; row < kHostCount; ++row) {
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;  // understood with and without the common controls 6
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(labels_[row][kName]);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(nameTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  if (edition_.HasBanner) banner_ = LoadPicture(PINGARD_BITMAP_BANNER);
}

void MainWindow::Layout() {
  for (HFONT* font : {&font_, &boldFont_}) {
    const bool bold = font == &boldFont_;
    HFONT fresh = CreateFormFont(dpi_, 11, bold);
    DeleteObject(*font);
    *font = fresh;
  }
  SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (size_t c = 0; c < kGridColumns.size(); ++c) {
    const GridColumn& column = kGridColumns[c];
    SendMessageW(headings_[c], WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), FALSE);
    // Our face may be wider than the one the grid was drawn for: a heading
    // may grow to the right rather than lose letters.
    const int width =
        std::max(Scaled(column.HeadingWidth, dpi_), TextWidth(window_, boldFont_, Heading(column)));
    SetWindowPos(headings_[c], nullptr, Scaled(column.HeadingLeft, dpi_), Scaled(kHeadingTop, dpi_),
                 width, Scaled(kRowHeight, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
    for (size_t row = 0; row < kHostCount; ++row) {
      SendMessageW(labels_[row][c], WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
      PlaceHostLabel(row, c);
    }
  }
  // The client area of the edition, the status bar at its foot.
  RECT client{0, 0, Scaled(kMainClientWidth, dpi_), Scaled(edition_.MainClientHeight, dpi_)};
  AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), TRUE, 0);
  SetWindowPos(window_, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(statusBar_, WM_SIZE, 0, 0);
  InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::PlaceHostLabel(size_t row, size_t column) {
  const GridColumn& c = kGridColumns[column];
  HWND label = labels_[row][column];
  int width = Scaled(c.Width, dpi_);
  if (c.Width == 0) {
    wchar_t text[256] = {};
    GetWindowTextW(label, text, 256);
    width = TextWidth(window_, font_, text);
  }
  SetWindowPos(label, nullptr, Scaled(c.Left, dpi_), Scaled(RowTop(static_cast<int>(row)), dpi_),
               width, Scaled(kRowHeight, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::PaintBanner() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  if (banner_) {
    const int top = edition_.MainClientHeight - kStatusBarHeight - kBannerHeight;
    const RECT where{0, Scaled(top, dpi_), Scaled(kMainClientWidth, dpi_),
                     Scaled(top + kBannerHeight, dpi_)};
    DrawPicture(dc, banner_, where);
  }
  EndPaint(window_, &paint);
}

NOTIFYICONDATAW MainWindow::TrayIconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  return data;
}

std::string MainWindow::Start() {
  const std::string error = presenter_->Start();
  if (!closed_) trayIconAdded_ = AddTrayIcon();
  return error;
}

bool MainWindow::AddTrayIcon() {
  NOTIFYICONDATAW data = TrayIconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = TrayImage(trayImageIndex_, GetSystemMetrics(SM_CXSMICON));
  wcsncpy(data.szTip, toolTip_.c_str(), std::size(data.szTip) - 1);
  return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void MainWindow::UpdateTrayIcon() {
  if (!trayIconAdded_) return;
  NOTIFYICONDATAW data = TrayIconData();
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = TrayImage(trayImageIndex_, GetSystemMetrics(SM_CXSMICON));
  // The tooltip holds 127 characters: what does not fit is cut off.
  wcsncpy(data.szTip, toolTip_.c_str(), std::size(data.szTip) - 1);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void MainWindow::SetToolTip(const std::string& text) {
  toolTip_ = WideFromUtf8(text);
  UpdateTrayIcon();
}

void MainWindow::OnTrayMessage(LPARAM lParam) {
  switch (LOWORD(lParam)) {
    case WM_LBUTTONUP:
      if (ignoreNextRelease_) {
        ignoreNextRelease_ = false;
      } else {
        Obnovit1Click();
      }
      break;
    case WM_LBUTTONDBLCLK:
      ignoreNextRelease_ = true;
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
      ShowTrayMenu();
      break;
    default:
      break;
  }
}

void MainWindow::ShowTrayMenu() {
  POINT at;
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only while the window
  // owning it is in the foreground.
  SetForegroundWindow(window_);
  TrackPopupMenu(popupMenu_, TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

void MainWindow::Obnovit1Click() {
  presenter_->ToggleWindow();
}

bool MainWindow::WindowVisible() const {
  return IsWindowVisible(window_) != FALSE;
}

void MainWindow::CancelOpenDialogs() {
  EnumThreadWindows(GetCurrentThreadId(), &CancelDialog, reinterpret_cast<LPARAM>(window_));
}

void MainWindow::Zav1Click() {
  presenter_->Exit();
}

void MainWindow::Quit() {
  // An open dialog, and any box above it, closes as cancelled; the quit
  // message ends their modal loops first, and then the program's own.
  CancelOpenDialogs();
  HideMainWindow();
  closed_ = true;
  PostQuitMessage(0);
}

void MainWindow::Nastaven1Click() {
  presenter_->OpenSettings();
}

void MainWindow::ShowSettingsDialog() {
  RunSettingsDialog(window_, Controller(), presenter_->Offers(), presenter_->ResetCheck());
}

void MainWindow::ShowNotification(const Notification& notification) {
  if (!trayIconAdded_) return;
  NOTIFYICONDATAW data = TrayIconData();
  data.uFlags = NIF_INFO;
  // What does not fit the balloon's 63 and 255 characters is cut off. The
  // icon shows one balloon at a time: each replaces the one before.
  wcsncpy(data.szInfoTitle, WideFromUtf8(notification.Summary).c_str(),
          std::size(data.szInfoTitle) - 1);
  wcsncpy(data.szInfo, WideFromUtf8(notification.Body).c_str(), std::size(data.szInfo) - 1);
  data.dwInfoFlags = notification.Critical ? NIIF_WARNING : NIIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void MainWindow::WithdrawNotification(NotificationSlot slot) {
  (void)slot;
  if (!trayIconAdded_) return;
  // An empty text takes the icon's balloon away.
  NOTIFYICONDATAW data = TrayIconData();
  data.uFlags = NIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void MainWindow::Oprogramu1Click() {
  presenter_->OpenAbout();
}

void MainWindow::ShowAboutBox() {
  RunAboutBox(window_, edition_);
}

void MainWindow::PauseOrResumeResets() {
  presenter_->PauseOrResumeResets();
}

void MainWindow::StartTimer(int64_t ms) {
  SetTimer(window_, kResetPauseTimer, static_cast<UINT>(ms), nullptr);
}

void MainWindow::StopTimer() {
  KillTimer(window_, kResetPauseTimer);
}

void MainWindow::SetCommand(TrayCommand command, const std::string& caption, bool enabled) {
  const UINT item = MenuCommand(command);
  if (item == 0) return;
  // Kept for an item that is out of the menus now and comes back later.
  captions_[static_cast<size_t>(command)] = caption;
  enabled_[static_cast<size_t>(command)] = enabled;
  for (HMENU menu : {mainMenu_, popupMenu_}) {
    SetItemCaption(menu, item, caption.c_str());
    EnableMenuItem(menu, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  }
  if (window_) DrawMenuBar(window_);
}

// A Win32 menu cannot hide an item: one not offered is taken out, and put
// back in its place when it is offered again.
void MainWindow::OfferCommand(TrayCommand command, bool offered) {
  const UINT item = MenuCommand(command);
  const MovableItem* movable = nullptr;
  for (const MovableItem& m : kMovableItems) {
    if (m.Command == item) movable = &m;
  }
  if (!movable) return;  // the others are always there
  HMENU kelvra = GetSubMenu(mainMenu_, 0);
  for (HMENU menu : {kelvra, popupMenu_}) {
    if (!offered) {
      DeleteMenu(menu, item, MF_BYCOMMAND);
      continue;
    }
    if (HasItem(menu, item)) continue;
    const UINT before = HasItem(menu, movable->Before[0]) ? movable->Before[0] : movable->Before[1];
    const std::wstring caption = WideFromUtf8(captions_[static_cast<size_t>(command)]);
    InsertMenuW(menu, before,
                MF_BYCOMMAND | MF_STRING |
                    (enabled_[static_cast<size_t>(command)] ? MF_ENABLED : MF_GRAYED),
                item, caption.c_str());
  }
  if (window_) DrawMenuBar(window_);
}

void MainWindow::ResetNow() {
  presenter_->ResetNow();
}

bool MainWindow::Confirm(const std::string& text) {
  return ConfirmBox(window_, text);
}

void MainWindow::Inform(const std::string& text) {
  InformationBox(window_, text);
}

void MainWindow::ShowError(const std::string& text) {
  GeneralErrorBox(nullptr, text);
}

void MainWindow::ShowMainWindow() {
  if (!placed_) {
    placed_ = true;
    SizeAndCentre(window_, kMainClientWidth, edition_.MainClientHeight, dpi_);
  }
  ::ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
}

void MainWindow::HideMainWindow() {
  ::ShowWindow(window_, SW_HIDE);
}

void MainWindow::SetCellText(int32_t hostIndex, HostColumn column, const std::string& text) {
  if (!IsHostCell(hostIndex, column)) return;
  const auto row = static_cast<size_t>(hostIndex);
  if (column == HostColumn::Name) {
    names_[row] = text;
    ShowName(row);
    return;
  }
  ShowLabelText(row, static_cast<size_t>(column), WideFromUtf8(DisplayTextUtf8(text)));
}

void MainWindow::SetHostCheck(int32_t hostIndex, const HostCheckShown& shown) {
  if (hostIndex < 0 || hostIndex >= kHostCount) return;
  const auto row = static_cast<size_t>(hostIndex);
  checks_[row] = shown;
  ShowName(row);
  std::wstring tip = WideFromUtf8(shown.ToolTip);
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(labels_[row][static_cast<size_t>(HostColumn::Name)]);
  tool.lpszText = tip.data();
  SendMessageW(nameTips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::ShowName(size_t row) {
  // The suffix is the window's own: the Name cell stays the display name.
  ShowLabelText(row, static_cast<size_t>(HostColumn::Name),
                WideFromUtf8(DisplayTextUtf8(names_[row]) + checks_[row].NameSuffix));
}

void MainWindow::ShowLabelText(size_t row, size_t c, const std::wstring& text) {
  HWND label = labels_[row][c];
  // The old text's area, before the label may shrink, and the new one's
  // after it may widen: a static control paints only what it covered when
  // its text was set, so a longer name was drawn cut until the next start.
  RECT before{};
  GetWindowRect(label, &before);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&before), 2);
  SetWindowTextW(label, text.c_str());
  if (kGridColumns[c].Width == 0) PlaceHostLabel(row, c);
  InvalidateRect(window_, &before, TRUE);
  InvalidateRect(label, nullptr, TRUE);
}

HWND MainWindow::CellLabel(int32_t hostIndex, HostColumn column) const {
  if (!IsHostCell(hostIndex, column)) return nullptr;
  return labels_[static_cast<size_t>(hostIndex)][static_cast<size_t>(column)];
}

void MainWindow::SetStatusLine(const std::string& text) {
  SendMessageW(statusBar_, SB_SETTEXTW, 0,
               reinterpret_cast<LPARAM>(WideFromUtf8(DisplayTextUtf8(text)).c_str()));
}

void MainWindow::ShowTrayImage(int index) {
  trayImageIndex_ = index;
  UpdateTrayIcon();
  SetWindowIcons();
}

void MainWindow::SetWindowIcons() {
  SendMessageW(window_, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(TrayImage(trayImageIndex_, GetSystemMetrics(SM_CXICON))));
  SendMessageW(window_, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(TrayImage(trayImageIndex_, GetSystemMetrics(SM_CXSMICON))));
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || self->destroyed_) return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // Explorer started anew: the icon has to be added again.
    if (trayIconAdded_) trayIconAdded_ = AddTrayIcon();
    return 0;
  }
  switch (message) {
    case kTrayMessage:
      OnTrayMessage(lParam);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kSettings:
          Nastaven1Click();
          return 0;
        case kAbout:
          Oprogramu1Click();
          return 0;
        case kResetNow:
          ResetNow();
          return 0;
        case kResetNowStep2:
          presenter_->Run(TrayCommand::ResetNowStep2);
          return 0;
        case kResetNowStep3:
          presenter_->Run(TrayCommand::ResetNowStep3);
          return 0;
        case kCancelReset:
          presenter_->Run(TrayCommand::CancelReset);
          return 0;
        case kPauseResets:
          PauseOrResumeResets();
          return 0;
        case kHide:
        case kToggle:
          Obnovit1Click();
          return 0;
        case kExit:
          Zav1Click();
          return 0;
        default:
          break;
      }
      break;
    case WM_TIMER:
      if (wParam == kResetPauseTimer) {
        KillTimer(window_, kResetPauseTimer);
        presenter_->TimerElapsed();
        return 0;
      }
      break;
    case WM_PAINT:
      PaintBanner();
      return 0;
    case WM_SIZE:
      SendMessageW(statusBar_, WM_SIZE, 0, 0);
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_SYSCOMMAND:
      // The close button, Alt+F4 and the window manager's close hide the
      // window (the system's own handling would close it).
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        HideMainWindow();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Sent from outside (taskkill, a tool that ends programs): the exit command.
      if (!Controller().Exiting()) Zav1Click();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: shut down now.
      if (wParam) {
        Zav1Click();
        presenter_->Stop();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace pingard::win32
