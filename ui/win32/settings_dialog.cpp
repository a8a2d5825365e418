#include "ui/win32/settings_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/legacy_text.h"
#include "platform/wide_text.h"
#include "ui/model/integer_text.h"
#include "ui/model/message_boxes.h"
#include "ui/model/message_texts.h"
#include "ui/win32/form_style.h"
#include "ui/win32/message_boxes.h"
#include "ui/win32/settings_dialog_window.h"

namespace pingard::win32::settings_dialog {

// Where the captions start in their frames.
constexpr int kCaptionInset = 16;

std::wstring Wide(const std::string& text) {
  return WideFromUtf8(text);
}

std::wstring Shown(const std::string& bytes) {
  return WideFromUtf8(DisplayTextUtf8(bytes));
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string TextIn(HWND window) {
  return Utf8FromWide(WindowText(window));
}

bool Checked(HWND box) {
  return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND box, bool checked) {
  SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

namespace {

// An empty dialog in memory with the forms' font; its controls are made in code.
std::vector<WORD> DialogTemplate(DWORD style, DWORD exStyle, const wchar_t* title) {
  std::vector<WORD> words;
  const auto dword = [&](DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
  };
  const auto text = [&](const wchar_t* s) {
    for (; *s != L'\0'; ++s) words.push_back(static_cast<WORD>(*s));
    words.push_back(0);
  };
  dword(style | DS_SETFONT);
  dword(exStyle);
  words.insert(words.end(), {0, 0, 0, 100, 100});  // no items; x, y, cx, cy
  words.insert(words.end(), {0, 0});               // no menu, the dialog class
  text(title);
  words.push_back(8);  // points
  text(L"MS Shell Dlg");
  return words;
}

// The Windows dialog's tab pages show the theme's tab background where there is one.
void UseTabBackground(HWND page) {
  using EnableTexture = HRESULT(WINAPI*)(HWND, DWORD);
  static const EnableTexture enable = [] {
    HMODULE theme = LoadLibraryW(L"uxtheme.dll");
    FARPROC proc = theme ? GetProcAddress(theme, "EnableThemeDialogTexture") : nullptr;
    return reinterpret_cast<EnableTexture>(reinterpret_cast<void (*)()>(proc));
  }();
  constexpr DWORD kEnableTab = 0x00000006;  // ETDT_ENABLE | ETDT_USETABTEXTURE
  if (enable != nullptr) enable(page, kEnableTab);
}

}  // namespace

bool SettingsDialog::Run(HWND owner) {
  const std::vector<WORD> words = DialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                                 0, Wide(t::kTitle).c_str());
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                                 owner, MainProc, reinterpret_cast<LPARAM>(this));
  return result == IDOK;
}

INT_PTR CALLBACK SettingsDialog::MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<SettingsDialog*>(lParam);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    self->Init(dialog);
    return FALSE;  // the focus is set
  }
  auto* self = reinterpret_cast<SettingsDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (self == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        self->OnOk();
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_MOUSEWHEEL:
      // The wheel turned over the page tabs or the buttons (the focus has it).
      return self->OnWheel(GET_WHEEL_DELTA_WPARAM(wParam)) ? TRUE : FALSE;
    case kCheckEndedMessage:
      self->OnCheckEnded(wParam != 0);
      return TRUE;
    case WM_DESTROY:
      // A run still going is told to stop; its end is not shown.
      self->check_.Stop();
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == self->pages_ && header->code == TCN_SELCHANGE) {
        self->ShowPage(static_cast<int>(SendMessageW(self->pages_, TCM_GETCURSEL, 0, 0)));
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK SettingsDialog::PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(page, GWLP_USERDATA, lParam);
    return FALSE;
  }
  auto* self = reinterpret_cast<SettingsDialog*>(GetWindowLongPtrW(page, GWLP_USERDATA));
  if (self == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return self->OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))
                 ? TRUE
                 : FALSE;
    case WM_NOTIFY:
      return self->OnNotify(*reinterpret_cast<const NMHDR*>(lParam)) ? TRUE : FALSE;
    case WM_VSCROLL:
      self->OnRestartScroll(LOWORD(wParam));
      return TRUE;
    case WM_MOUSEWHEEL:
      return self->OnWheel(GET_WHEEL_DELTA_WPARAM(wParam)) ? TRUE : FALSE;
    default:
      break;
  }
  return FALSE;
}

HWND SettingsDialog::Add(HWND parent, const wchar_t* windowClass, const std::wstring& text,
                         DWORD style, int id, int x, int y, int width, int height, DWORD exStyle) {
  HWND control = CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                 S(x), S(y), S(width), S(height), parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

int SettingsDialog::TextWidth(const std::wstring& text) const {
  // Unscaled pixels, as the layout counts.
  return U(win32::TextWidth(dialog_, font_, text)) + 2;
}

int SettingsDialog::TextHeight(const std::wstring& text, int width) const {
  HDC dc = GetDC(dialog_);
  const HGDIOBJ old = SelectObject(dc, font_);
  RECT rect{0, 0, S(width), 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  SelectObject(dc, old);
  ReleaseDC(dialog_, dc);
  // Rounded up: a line cut by a pixel loses its descenders.
  const int dpi = static_cast<int>(dpi_);
  return (rect.bottom * 96 + dpi - 1) / dpi;
}

int SettingsDialog::WatchFieldLeft() const {
  int widest = 0;
  for (const char* caption :
       {t::kInterval, t::kMaxTimeouts, t::kResetHost, t::kAdrIP, t::kAdrDisp, t::kAdrTO}) {
    widest = std::max(widest, TextWidth(Wide(caption)));
  }
  // The check box's caption ends before its box, which sits under the fields' right end.
  const int boxWidth = GetSystemMetrics(SM_CXMENUCHECK) * 96 / static_cast<int>(dpi_) + 6;
  const int checkRight = kCaptionInset - 2 + TextWidth(Wide(t::kAdrReset)) + boxWidth;
  return std::max({kFieldLeft, kCaptionInset + widest + kCaptionGap, checkRight - kEditWidth});
}

HWND SettingsDialog::AddLabel(HWND parent, const std::wstring& text, int x, int y) {
  return Add(parent, WC_STATICW, text, SS_LEFT | SS_NOPREFIX, -1, x, y, TextWidth(text),
             std::max(kLabelHeight, TextHeight(text, TextWidth(text))));
}

HWND SettingsDialog::AddEdit(HWND parent, int id, int x, int y, int width) {
  return Add(parent, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, id, x, y, width, kEditHeight,
             WS_EX_CLIENTEDGE);
}

HWND SettingsDialog::AddCheck(HWND parent, const std::wstring& text, int id, int x, int y,
                              int width) {
  return Add(parent, WC_BUTTONW, text, WS_TABSTOP | BS_AUTOCHECKBOX | BS_NOTIFY, id, x, y, width,
             17);
}

void SettingsDialog::Init(HWND dialog) {
  dialog_ = dialog;
  dpi_ = WindowDpi(dialog);
  font_ = CreateFormFont(dpi_);
  bold_ = CreateFormFont(dpi_, 11, true);
  // The pages grow with the first page's field column, which follows its
  // widest caption, and with the checks page's rows.
  fieldLeft_ = WatchFieldLeft();
  frameWidth_ = std::max(fieldLeft_ + kEditWidth + kFieldRightInset, ChecksFrameWidth());
  pageWidth_ = kPageWidth + frameWidth_ - kFrameWidth;
  // The checks page's rows may need more room than the original page had.
  pageHeight_ = std::max(kPageHeight, LayoutChecksPage(false));

  pages_ = Add(dialog, WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_TABSTOP, kIdPages, 4, 4, 10, 10);
  // This dialog has no history or /metrics fields (the Windows build has
  // neither): their settings pass through as the file has them, and the
  // second page keeps the notifications.
  const std::wstring titles[kPageCount] = {Wide(t::kWatchPage), Wide(NotifyPageTitle(can_)),
                                           Wide(t::kRestartPage), Wide(t::kChecksPage)};
  for (int n = 0; n < kPageCount; ++n) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(titles[n].c_str());
    SendMessageW(pages_, TCM_INSERTITEMW, n, reinterpret_cast<LPARAM>(&item));
  }
  RECT frame{0, 0, S(pageWidth_), S(pageHeight_)};
  SendMessageW(pages_, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&frame));
  const int tabsWidth = frame.right - frame.left;
  const int tabsHeight = frame.bottom - frame.top;
  SetWindowPos(pages_, nullptr, S(4), S(4), tabsWidth, tabsHeight, SWP_NOZORDER);
  RECT display{0, 0, tabsWidth, tabsHeight};
  SendMessageW(pages_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));

  for (int n = 0; n < kPageCount; ++n) {
    const bool scrolls = n == static_cast<int>(DialogPage::Restart);
    const std::vector<WORD> words = DialogTemplate(
        WS_CHILD | DS_CONTROL | (scrolls ? WS_VSCROLL : 0), WS_EX_CONTROLPARENT, L"");
    page_[n] = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                          reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), dialog,
                                          PageProc, reinterpret_cast<LPARAM>(this));
    SetWindowPos(page_[n], nullptr, S(4) + display.left, S(4) + display.top, S(pageWidth_),
                 S(pageHeight_), SWP_NOZORDER);
    UseTabBackground(page_[n]);
  }
  BuildWatchPage(page_[static_cast<int>(DialogPage::Watch)]);
  BuildNotifyPage(page_[static_cast<int>(DialogPage::Notify)]);
  BuildRestartPage(page_[static_cast<int>(DialogPage::Restart)]);
  BuildChecksPage(page_[static_cast<int>(DialogPage::Checks)]);

  // The buttons centred 13 pixels apart under the pages, where they serve all of them.
  const int buttonsTop = 4 + U(tabsHeight) + 8;
  const int clientWidth = U(tabsWidth) + 8;
  const int left = (clientWidth - 75 - 13 - 75) / 2;
  ok_ = Add(dialog, WC_BUTTONW, Wide(t::kOk), WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, left, buttonsTop,
            75, 25);
  cancel_ = Add(dialog, WC_BUTTONW, Wide(t::kCancel), WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
                left + 75 + 13, buttonsTop, 75, 25);
  // Under the pages, which cover its frame: the tab control paints around them.
  SetWindowPos(pages_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  SizeAndCentre(dialog, clientWidth, buttonsTop + 25 + 6, dpi_);

  Fill();
  ShowPage(static_cast<int>(DialogPage::Watch));
  Focus(edtInterval_);
}

void SettingsDialog::BuildWatchPage(HWND page) {
  // Every frame holds its captions at the left and its fields in one column
  // after the widest caption; the frames are as wide as the column needs.
  constexpr int x = kFrameLeft;
  const int field = x + fieldLeft_;
  // As the original form has them: from the column to 16 pixels before the
  // frames' right edge (wider when another page widened the frames).
  const int fieldWidth = frameWidth_ - fieldLeft_ - kFieldRightInset;
  HWND constants = Add(page, WC_BUTTONW, Wide(t::kConstants), BS_GROUPBOX | WS_CLIPSIBLINGS, -1, x,
                       8, frameWidth_, 73);
  AddLabel(page, Wide(t::kInterval), x + kCaptionInset, 8 + 24);
  edtInterval_ = AddEdit(page, kIdInterval, field, 8 + 20, fieldWidth);
  AddLabel(page, Wide(t::kMaxTimeouts), x + kCaptionInset, 8 + 48);
  edtMaxTimeouts_ = AddEdit(page, kIdMaxTimeouts, field, 8 + 44, fieldWidth);

  HWND resetGroup = Add(page, WC_BUTTONW, Wide(t::kResetGroup), BS_GROUPBOX | WS_CLIPSIBLINGS, -1,
                        x, 88, frameWidth_, 52);
  AddLabel(page, Wide(t::kResetHost), x + kCaptionInset, 88 + 24);
  edtResetHost_ = AddEdit(page, kIdResetHost, field, 88 + 20, fieldWidth);

  HWND hosts = AddLabel(page, L"", x, 152);
  SendMessageW(hosts, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), FALSE);
  SetWindowTextW(hosts, Wide(t::kHosts).c_str());
  // The caption's width in the bold face.
  SetWindowPos(hosts, nullptr, 0, 0, win32::TextWidth(page, bold_, Wide(t::kHosts)) + 2,
               S(std::max(kLabelHeight, TextHeight(Wide(t::kHosts), 400))),
               SWP_NOMOVE | SWP_NOZORDER);

  // The tab control: a row of tabs over one frame that holds one set of page
  // fields; the fields show the record of the selected tab.
  constexpr int kAreaTop = 168;
  hostTabs_ = Add(page, WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS, kIdHostTabs, x, kAreaTop,
                  frameWidth_, 132);
  for (int n = 0; n < kHostCount; ++n) {
    const std::wstring title = Wide(t::HostTabTitle(n));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(title.c_str());
    SendMessageW(hostTabs_, TCM_INSERTITEMW, n, reinterpret_cast<LPARAM>(&item));
  }
  AddLabel(page, Wide(t::kAdrIP), x + kCaptionInset, kAreaTop + 35);
  edtAdrIP_ = AddEdit(page, kIdAdrIP, field, kAreaTop + 31, fieldWidth);
  AddLabel(page, Wide(t::kAdrDisp), x + kCaptionInset, kAreaTop + 58);
  edtAdrDisp_ = AddEdit(page, kIdAdrDisp, field, kAreaTop + 55, fieldWidth);
  AddLabel(page, Wide(t::kAdrTO), x + kCaptionInset, kAreaTop + 81);
  edtAdrTO_ = AddEdit(page, kIdAdrTO, field, kAreaTop + 79, fieldWidth);
  // The caption at the left edge, the box at the right end of the fields.
  chbAdrReset_ =
      Add(page, WC_BUTTONW, Wide(t::kAdrReset),
          WS_TABSTOP | BS_AUTOCHECKBOX | BS_LEFTTEXT | BS_RIGHTBUTTON | BS_LEFT, kIdAdrReset,
          x + kCaptionInset - 2, kAreaTop + 104, fieldLeft_ + fieldWidth - kCaptionInset + 2, 17);

  // The frames under the fields they hold (the tab order is untouched but for
  // the host tabs, which come after their fields).
  for (HWND frame : {constants, resetGroup, hostTabs_}) {
    SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

void SettingsDialog::BuildNotifyPage(HWND page) {
  HWND notify = Add(page, WC_BUTTONW, Wide(t::kNotifyGroup), BS_GROUPBOX | WS_CLIPSIBLINGS, -1,
                    kFrameLeft, 8, frameWidth_, 52);
  chbNotify_ =
      AddCheck(page, Wide(t::kNotify), kIdNotify, kFrameLeft + 14, 8 + 24, frameWidth_ - 2 * 14);
  // This dialog has no history or metrics fields: where the build could keep
  // them, it would need them. The note's lines as many as its text needs at
  // the frames' width.
  if (!can_.History || !can_.Metrics) {
    Add(page, WC_STATICW, Wide(t::kLeftOutNote), SS_LEFT | SS_NOPREFIX, -1, kFrameLeft, 72,
        frameWidth_, std::max(40, TextHeight(Wide(t::kLeftOutNote), frameWidth_)));
  }
  SetWindowPos(notify, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void SettingsDialog::Fill() {
  shown_ = owner_.CurrentSettings();
  const Settings& current = shown_;
  SetWindowTextW(edtInterval_, std::to_wstring(current.PingInterval).c_str());
  SetWindowTextW(edtMaxTimeouts_, std::to_wstring(current.MaxTimeouts).c_str());
  SetWindowTextW(edtResetHost_, Wide(current.ResetHostName).c_str());
  records_ = EntryFromSettings(current).Hosts;
  SendMessageW(hostTabs_, TCM_SETCURSEL, 0, 0);
  shownHost_ = -1;
  OnHostTabChange();

  SetChecked(chbNotify_, current.NotifyEnabled);

  FillRestartPage();
  FillChecksPage();
}

void SettingsDialog::ShowPage(int page) {
  SendMessageW(pages_, TCM_SETCURSEL, page, 0);
  for (int n = 0; n < kPageCount; ++n) ShowWindow(page_[n], n == page ? SW_SHOW : SW_HIDE);
}

bool SettingsDialog::OnCommand(int id, int code, HWND control) {
  if (OnChecksCommand(id, code)) return true;
  switch (id) {
    case kIdResetHost:
      // The address is the first page's field; the restart page shows it as it is typed.
      if (code == EN_CHANGE) {
        SetWindowTextW(lblDevice_, (WindowText(edtResetHost_) + Wide(t::kDeviceSuffix)).c_str());
        // A longer address may take the device's text to another line.
        if (contentHeight_ > 0) LayoutRestartPage();
      }
      return true;
    default:
      OnRestartCommand(id, code);
      break;
  }
  // A field of the restart page that gets the focus is scrolled into view.
  if (code == EN_SETFOCUS || code == CBN_SETFOCUS || code == BN_SETFOCUS) EnsureVisible(control);
  return false;
}

bool SettingsDialog::OnNotify(const NMHDR& header) {
  if (header.hwndFrom == hostTabs_ && header.code == TCN_SELCHANGE) {
    OnHostTabChange();
    return true;
  }
  if (header.hwndFrom == lstScript_) OnScriptNotify(header);
  return false;
}

void SettingsDialog::OnHostTabChange() {
  const int target = static_cast<int>(SendMessageW(hostTabs_, TCM_GETCURSEL, 0, 0));
  if (shownHost_ != -1) {
    if (auto refusal = ShownTimeoutRefusal(TextIn(edtAdrTO_), shownHost_)) {
      // The fields still show the page that was left; the tab goes back to it.
      SendMessageW(hostTabs_, TCM_SETCURSEL, shownHost_, 0);
      Focus(edtAdrTO_);
      ErrorBox(dialog_, kInvalidValueCaption, refusal->Text);
      return;
    }
    StorePage(records_[shownHost_]);
  }
  LoadPage(target);
  shownHost_ = target;
}

void SettingsDialog::StorePage(TPingRec& record) const {
  int32_t timeout = 0;
  ParseIntegerText(TextIn(edtAdrTO_), timeout);
  record.Timeout = timeout;
  record.Address = TextIn(edtAdrIP_);
  record.DoReset = Checked(chbAdrReset_);
  // A name the user left alone keeps its bytes, also those of a legacy code
  // page that the field shows decoded.
  record.DisplayName = FieldBytes(TextIn(edtAdrDisp_), record.DisplayName);
}

void SettingsDialog::LoadPage(int host) {
  const TPingRec& record = records_[host];
  SetWindowTextW(edtAdrIP_, Wide(record.Address).c_str());
  SetWindowTextW(edtAdrDisp_, Shown(record.DisplayName).c_str());
  SetWindowTextW(edtAdrTO_, std::to_wstring(record.Timeout).c_str());
  SetChecked(chbAdrReset_, record.DoReset);
}

DialogEntry SettingsDialog::Entry() const {
  // What the dialog has no field for stays as it was shown.
  DialogEntry e = EntryFromSettings(shown_);
  e.Interval = TextIn(edtInterval_);
  e.MaxTimeouts = TextIn(edtMaxTimeouts_);
  e.ResetHost = TextIn(edtResetHost_);
  e.ShownHost = shownHost_;
  e.ShownTimeout = TextIn(edtAdrTO_);
  e.Hosts = records_;
  StorePage(e.Hosts[shownHost_]);
  e.NotifyEnabled = Checked(chbNotify_);

  RestartEntry(e);
  ChecksEntry(e);
  return e;
}

void SettingsDialog::OnOk() {
  const DialogEntry entry = Entry();
  if (const auto refusal = FirstRefusal(entry, can_)) {
    Refuse(*refusal, entry);
    return;
  }
  records_ = entry.Hosts;
  // What this dialog does not show passes through as it is in force.
  const Settings settings = SettingsFromEntry(owner_.CurrentSettings(), entry, can_);
  try {
    owner_.ApplySettings(settings);
  } catch (const std::exception& e) {
    // The dialog stays open; what was put in force before the failing write stays.
    GeneralErrorBox(dialog_, ErrorBoxText(e.what()));
    return;
  }
  EndDialog(dialog_, IDOK);
}

void SettingsDialog::Refuse(const Refusal& refusal, const DialogEntry& entry) {
  const bool beforeStore = refusal.Field == DialogField::ShownTimeout ||
                           refusal.Field == DialogField::MaxTimeouts ||
                           refusal.Field == DialogField::Interval;
  if (!beforeStore) records_ = entry.Hosts;
  if (refusal.Field == DialogField::HostTimeout) {
    // The page on show has passed its checks: the refused one takes its place.
    SendMessageW(hostTabs_, TCM_SETCURSEL, refusal.Host, 0);
    LoadPage(refusal.Host);
    shownHost_ = refusal.Host;
  }
  // A step's own field: that step's fields are shown.
  if ((refusal.Field == DialogField::Port || refusal.Field == DialogField::Script) &&
      refusal.Step != shownStep_) {
    SendMessageW(cmbStep_, CB_SETCURSEL, refusal.Step - 1, 0);
    OnLadderStepChange();
  }
  ShowPage(static_cast<int>(PageOf(refusal.Field)));
  HWND field = FieldOf(refusal.Field, refusal.Host);
  Focus(field);
  EnsureVisible(field);
  ErrorBox(dialog_, kInvalidValueCaption, refusal.Text);
}

HWND SettingsDialog::FieldOf(DialogField field, int host) const {
  const bool row = host >= 0 && host < kHostCount;
  switch (field) {
    case DialogField::ShownTimeout:
    case DialogField::HostTimeout:
      return edtAdrTO_;
    case DialogField::MaxTimeouts:
      return edtMaxTimeouts_;
    case DialogField::Interval:
      return edtInterval_;
    case DialogField::HistoryDays:
    case DialogField::HistorySize:
    case DialogField::MetricsListen:
      // Not offered here (FirstRefusal does not check them without the capability).
      return chbNotify_;
    case DialogField::Port:
      return edtPort_;
    case DialogField::HoldOff:
      return edtHoldOff_;
    case DialogField::MaxPerHour:
      return edtMaxPerHour_;
    case DialogField::ResumeGraceSeconds:
      return edtResumeGraceSeconds_;
    case DialogField::VerifySeconds:
      return edtVerifySeconds_;
    case DialogField::BackoffMaxSeconds:
      return edtBackoffMaxSeconds_;
    case DialogField::QuietHours:
      return edtQuietHours_;
    case DialogField::Script:
      return lstScript_;
    case DialogField::CheckPort:
      if (row) return checkRows_[static_cast<size_t>(host)].Port();
      break;
    case DialogField::CheckUrl:
      if (row) return checkRows_[static_cast<size_t>(host)].Url();
      break;
    case DialogField::MinHostsDown:
      return edtMinHostsDown_;
    case DialogField::DegradedWindow:
      return edtDegradedWindow_;
    case DialogField::DegradedLossPercent:
      return edtDegradedLossPercent_;
    case DialogField::DegradedRttMs:
      return edtDegradedRttMs_;
    case DialogField::DegradedResetAfterSeconds:
      return edtDegradedResetAfterSeconds_;
  }
  return edtInterval_;
}

void SettingsDialog::Focus(HWND control) {
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

}  // namespace pingard::win32::settings_dialog

namespace pingard::win32 {

bool RunSettingsDialog(HWND owner, ISettingsOwner& settingsOwner, const Capabilities& can,
                       ResetCheckFunction check) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  settings_dialog::SettingsDialog dialog(settingsOwner, can, std::move(check));
  return dialog.Run(owner);
}

}  // namespace pingard::win32
