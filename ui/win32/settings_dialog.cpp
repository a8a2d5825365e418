#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "ui/win32/settings_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/legacy_text.h"
#include "platform/wide_text.h"
#include "ui/integer_text.h"
#include "ui/message_boxes.h"
#include "ui/win32/form_style.h"
#include "ui/win32/message_boxes.h"
#include "ui/win32/settings_dialog_checks.h"

namespace pingard::win32 {

namespace {

// Control identifiers; unique over all pages, so that one procedure serves them.
enum ControlId : int {
  kIdPages = 100,
  kIdInterval = 1001,
  kIdMaxTimeouts,
  kIdResetHost,
  kIdHostTabs,
  kIdAdrIP,
  kIdAdrDisp,
  kIdAdrTO,
  kIdAdrReset,
  kIdNotify,
  kIdMethod,
  kIdDevice,
  kIdPort,
  kIdUrl,
  kIdHttpMethod,
  kIdUser,
  kIdPassword,
  kIdShowPassword,
  kIdCommand,
  kIdBody,
  kIdContentType,
  kIdTlsFingerprint,
  kIdSshNote,
  kIdScript,
  kIdScriptAdd,
  kIdScriptRemove,
  kIdScriptUp,
  kIdScriptDown,
  kIdChallenge,
  kIdAnswer,
  kIdShowAnswers,
  kIdHoldOff,
  kIdMaxPerHour,
  kIdResumeGrace,
  kIdResumeGraceSeconds,
};

// The original dialog's client area above its buttons; every page has its size.
constexpr int kPageWidth = 354;
constexpr int kPageHeight = 304;
constexpr int kEditWidth = 121;
constexpr int kEditHeight = 21;
constexpr int kLabelHeight = 13;
constexpr int kPageCount = 3;

constexpr wchar_t kDeviceSuffix[] = L" (zadává se na stránce Sledování)";
constexpr wchar_t kSshNote[] =
    L"Restart přes SSH není ve verzi pro Windows k dispozici. Nastavení SSH "
    L"v souboru watchdog.ini zůstává beze změny; zvolte jiný způsob restartu.";
constexpr wchar_t kLeftOutNote[] =
    L"Historie a metriky pro Prometheus nejsou ve verzi pro Windows k dispozici; "
    L"jejich nastavení v souboru watchdog.ini zůstává beze změny.";

std::wstring Wide(const std::string& text) {
  return WideFromUtf8(text);
}

// The bytes from the file as the field shows them.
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

struct ScriptCell {
  std::string Bytes;  // as the file holds them; empty for a step added here
  std::wstring Text;  // as the list shows it (unmasked)
};
struct ScriptStep {
  ScriptCell Challenge;
  ScriptCell Answer;
};

// One row of the restart page: a caption (or a check box) and its field, with
// an optional control beside the field, shown for the listed methods.
struct MethodRow {
  HWND Caption = nullptr;
  HWND Field = nullptr;
  HWND Beside = nullptr;
  int Height = kEditHeight;
  int BesideWidth = 0;
  std::vector<ResetMethod> Methods;  // empty: every method
};

class SettingsDialog {
 public:
  explicit SettingsDialog(ISettingsOwner& owner) : owner_(owner) {}
  ~SettingsDialog() {
    for (HFONT font : {font_, bold_}) {
      if (font != nullptr) DeleteObject(font);
    }
  }
  SettingsDialog(const SettingsDialog&) = delete;
  SettingsDialog& operator=(const SettingsDialog&) = delete;

  bool Run(HWND owner);

 private:
  static INT_PTR CALLBACK MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

  // Pixels at 96 dpi to the window's, and back.
  int S(int pixels) const { return Scaled(pixels, dpi_); }
  int U(int pixels) const { return MulDiv(pixels, 96, static_cast<int>(dpi_)); }
  HWND Add(HWND parent, const wchar_t* windowClass, const std::wstring& text, DWORD style, int id,
           int x, int y, int width, int height, DWORD exStyle = 0);
  HWND AddLabel(HWND parent, const std::wstring& text, int x, int y);
  HWND AddEdit(HWND parent, int id, int x, int y, int width);
  HWND AddCheck(HWND parent, const std::wstring& text, int id, int x, int y, int width);
  int TextWidth(const std::wstring& text) const;

  void Init(HWND dialog);
  void BuildWatchPage(HWND page);
  void BuildNotifyPage(HWND page);
  void BuildRestartPage(HWND page);
  void Fill();
  void ShowPage(int page);

  bool OnCommand(int id, int code, HWND control);
  bool OnNotify(const NMHDR& header);
  void OnHostTabChange();
  void StorePage(HostEntry& record) const;
  void LoadPage(int host);

  ResetMethod ChosenMethod() const;
  void LayoutRestartPage();
  void ScrollRestartPage(int position);
  void EnsureVisible(HWND control);
  void OnRestartScroll(int request);
  // Scrolls the restart page while it is on show.
  bool OnWheel(int delta);

  int SelectedStep() const;
  void FillScriptList(int select);
  void LoadStep();
  void StoreStepText(bool answer);
  void AddScriptStep();
  void RemoveScriptStep();
  void MoveScriptStep(int delta);
  void UpdateScriptButtons();
  std::wstring ListAnswer(const ScriptStep& step) const;

  DialogEntry Entry() const;
  void OnOk();
  void Refuse(const Refusal& refusal, const DialogEntry& entry);
  HWND FieldOf(DialogField field) const;
  void Focus(HWND control);

  ISettingsOwner& owner_;
  Settings shown_;  // what the pages were filled with
  UINT dpi_ = 96;
  HWND dialog_ = nullptr;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  HWND pages_ = nullptr;
  HWND page_[kPageCount] = {};
  HWND ok_ = nullptr;
  HWND cancel_ = nullptr;

  HWND edtInterval_ = nullptr;
  HWND edtMaxTimeouts_ = nullptr;
  HWND edtResetHost_ = nullptr;
  HWND hostTabs_ = nullptr;
  HWND edtAdrIP_ = nullptr;
  HWND edtAdrDisp_ = nullptr;
  HWND edtAdrTO_ = nullptr;
  HWND chbAdrReset_ = nullptr;
  std::array<HostEntry, kHostCount> records_;
  int shownHost_ = -1;  // the host whose record the fields show; -1 before the first

  HWND chbNotify_ = nullptr;

  std::vector<ResetMethod> offered_;
  HWND cmbMethod_ = nullptr;
  HWND lblDevice_ = nullptr;
  HWND edtPort_ = nullptr;
  HWND edtUrl_ = nullptr;
  HWND cmbHttpMethod_ = nullptr;
  HWND edtUser_ = nullptr;
  HWND edtPassword_ = nullptr;
  HWND chbShowPassword_ = nullptr;
  WCHAR passwordChar_ = 0;
  HWND edtCommand_ = nullptr;
  HWND edtBody_ = nullptr;
  HWND edtContentType_ = nullptr;
  HWND edtTlsFingerprint_ = nullptr;
  HWND methodGroup_ = nullptr;
  HWND guardGroup_ = nullptr;
  std::vector<MethodRow> methodRows_;
  std::vector<MethodRow> guardRows_;
  HWND lstScript_ = nullptr;
  HWND btnScript_[4] = {};  // "Přidat", "Odebrat", "Nahoru", "Dolů"
  HWND lblChallenge_ = nullptr;
  HWND edtChallenge_ = nullptr;
  HWND lblAnswer_ = nullptr;
  HWND edtAnswer_ = nullptr;
  HWND chbShowAnswers_ = nullptr;
  std::vector<ScriptStep> script_;
  bool loadingStep_ = false;
  HWND edtHoldOff_ = nullptr;
  HWND edtMaxPerHour_ = nullptr;
  HWND chbResumeGrace_ = nullptr;
  HWND edtResumeGraceSeconds_ = nullptr;
  int scroll_ = 0;         // the restart page's scroll position
  int contentHeight_ = 0;  // and the height of what it holds
};

bool SettingsDialog::Run(HWND owner) {
  const std::vector<WORD> words =
      DialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, L"Nastavení");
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

HWND SettingsDialog::AddLabel(HWND parent, const std::wstring& text, int x, int y) {
  return Add(parent, WC_STATICW, text, SS_LEFT | SS_NOPREFIX, -1, x, y, TextWidth(text),
             kLabelHeight);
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

  pages_ = Add(dialog, WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_TABSTOP, kIdPages, 4, 4, 10, 10);
  // The history and /metrics are not in the Windows build: their settings
  // pass through as the file has them, and the page keeps the notifications.
  const wchar_t* const titles[kPageCount] = {L"Sledování", L"Upozornění", L"Restart zařízení"};
  for (int n = 0; n < kPageCount; ++n) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(titles[n]);
    SendMessageW(pages_, TCM_INSERTITEMW, n, reinterpret_cast<LPARAM>(&item));
  }
  RECT frame{0, 0, S(kPageWidth), S(kPageHeight)};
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
    SetWindowPos(page_[n], nullptr, S(4) + display.left, S(4) + display.top, S(kPageWidth),
                 S(kPageHeight), SWP_NOZORDER);
    UseTabBackground(page_[n]);
  }
  BuildWatchPage(page_[static_cast<int>(DialogPage::Watch)]);
  BuildNotifyPage(page_[static_cast<int>(DialogPage::Notify)]);
  BuildRestartPage(page_[static_cast<int>(DialogPage::Restart)]);

  // The buttons centred 13 pixels apart under the pages, where they serve all of them.
  const int buttonsTop = 4 + U(tabsHeight) + 8;
  const int clientWidth = U(tabsWidth) + 8;
  const int left = (clientWidth - 75 - 13 - 75) / 2;
  ok_ =
      Add(dialog, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, left, buttonsTop, 75, 25);
  cancel_ = Add(dialog, WC_BUTTONW, L"Storno", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, left + 75 + 13,
                buttonsTop, 75, 25);
  // Under the pages, which cover its frame: the tab control paints around them.
  SetWindowPos(pages_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  SizeAndCentre(dialog, clientWidth, buttonsTop + 25 + 6, dpi_);

  Fill();
  ShowPage(static_cast<int>(DialogPage::Watch));
  Focus(edtInterval_);
}

void SettingsDialog::BuildWatchPage(HWND page) {
  HWND constants =
      Add(page, WC_BUTTONW, L"Konstanty:", BS_GROUPBOX | WS_CLIPSIBLINGS, -1, 8, 8, 337, 73);
  AddLabel(page, L"Interval pro zkoušení spojení [ms]:", 8 + 16, 8 + 24);
  edtInterval_ = AddEdit(page, kIdInterval, 8 + 200, 8 + 20, kEditWidth);
  AddLabel(page, L"Maximální dovolený počet výpadků:", 8 + 16, 8 + 48);
  edtMaxTimeouts_ = AddEdit(page, kIdMaxTimeouts, 8 + 200, 8 + 44, kEditWidth);

  HWND resetGroup = Add(page, WC_BUTTONW, L"Restartování zařízení:", BS_GROUPBOX | WS_CLIPSIBLINGS,
                        -1, 8, 88, 337, 52);
  AddLabel(page, L"Adresa restartovaného zařízení:", 8 + 16, 88 + 24);
  edtResetHost_ = AddEdit(page, kIdResetHost, 8 + 200, 88 + 20, kEditWidth);

  HWND hosts = AddLabel(page, L"", 8, 152);
  SendMessageW(hosts, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), FALSE);
  SetWindowTextW(hosts, L"Hlídané IP adresy:");
  // The caption's width in the bold face.
  SetWindowPos(hosts, nullptr, 0, 0, win32::TextWidth(page, bold_, L"Hlídané IP adresy:") + 2,
               S(kLabelHeight), SWP_NOMOVE | SWP_NOZORDER);

  // The tab control: a row of tabs over one frame that holds one set of page
  // fields; the fields show the record of the selected tab.
  constexpr int kAreaLeft = 8;
  constexpr int kAreaTop = 168;
  hostTabs_ = Add(page, WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS, kIdHostTabs, kAreaLeft,
                  kAreaTop, 337, 132);
  for (int n = 0; n < kHostCount; ++n) {
    const std::wstring title = L"Adresa " + std::to_wstring(n + 1);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(title.c_str());
    SendMessageW(hostTabs_, TCM_INSERTITEMW, n, reinterpret_cast<LPARAM>(&item));
  }
  AddLabel(page, L"IP adresa:", kAreaLeft + 16, kAreaTop + 35);
  edtAdrIP_ = AddEdit(page, kIdAdrIP, kAreaLeft + 200, kAreaTop + 31, kEditWidth);
  AddLabel(page, L"Zobrazované jméno:", kAreaLeft + 16, kAreaTop + 58);
  edtAdrDisp_ = AddEdit(page, kIdAdrDisp, kAreaLeft + 200, kAreaTop + 55, kEditWidth);
  AddLabel(page, L"Jak dlouho čekat na odezvu [ms]:", kAreaLeft + 16, kAreaTop + 81);
  edtAdrTO_ = AddEdit(page, kIdAdrTO, kAreaLeft + 200, kAreaTop + 79, kEditWidth);
  // The caption at the left edge, the box at the right end.
  chbAdrReset_ = Add(page, WC_BUTTONW, L"Adresa je testována:",
                     WS_TABSTOP | BS_AUTOCHECKBOX | BS_LEFTTEXT | BS_RIGHTBUTTON | BS_LEFT,
                     kIdAdrReset, kAreaLeft + 14, kAreaTop + 104, 307, 17);

  // The frames under the fields they hold (the tab order is untouched but for
  // the host tabs, which come after their fields).
  for (HWND frame : {constants, resetGroup, hostTabs_}) {
    SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

void SettingsDialog::BuildNotifyPage(HWND page) {
  HWND notify =
      Add(page, WC_BUTTONW, L"Upozornění:", BS_GROUPBOX | WS_CLIPSIBLINGS, -1, 8, 8, 337, 52);
  chbNotify_ = AddCheck(page, L"Zobrazovat upozornění", kIdNotify, 8 + 14, 8 + 24, 300);
  Add(page, WC_STATICW, kLeftOutNote, SS_LEFT | SS_NOPREFIX, -1, 8, 72, 337, 40);
  SetWindowPos(notify, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void SettingsDialog::BuildRestartPage(HWND page) {
  // Made here, placed by LayoutRestartPage: the rows of the chosen method one
  // under another, in an area that scrolls when they need more room than the
  // page has.
  methodGroup_ =
      Add(page, WC_BUTTONW, L"Způsob restartu:", BS_GROUPBOX | WS_CLIPSIBLINGS, -1, 0, 0, 10, 10);
  const auto caption = [&](const wchar_t* text) {
    return Add(page, WC_STATICW, text, SS_LEFT | SS_NOPREFIX, -1, 0, 0, 10, kLabelHeight);
  };
  const auto edit = [&](int id) {
    return Add(page, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, id, 0, 0, 10, kEditHeight,
               WS_EX_CLIENTEDGE);
  };
  const auto combo = [&](int id) {
    return Add(page, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, id, 0, 0, 10,
               120);
  };
  const auto cue = [](HWND field, const wchar_t* text) {
    SendMessageW(field, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(text));
  };
  using M = ResetMethod;
  const auto row = [&](const wchar_t* text, HWND field, std::vector<ResetMethod> methods) {
    MethodRow r;
    r.Caption = text != nullptr ? caption(text) : nullptr;
    r.Field = field;
    r.Methods = std::move(methods);
    methodRows_.push_back(r);
    return &methodRows_.back();
  };

  cmbMethod_ = combo(kIdMethod);
  row(L"Způsob:", cmbMethod_, {});
  lblDevice_ = Add(page, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kIdDevice, 0, 0, 10, 26);
  row(L"Zařízení:", lblDevice_, {M::Telnet})->Height = 26;
  edtPort_ = edit(kIdPort);
  row(L"Port (0 = obvyklý):", edtPort_, {M::Telnet});
  edtUrl_ = edit(kIdUrl);
  cue(edtUrl_, L"http://… nebo https://…");
  row(L"Adresa URL:", edtUrl_, {M::Http});
  cmbHttpMethod_ = combo(kIdHttpMethod);
  for (const wchar_t* method : {L"POST", L"GET"}) {
    SendMessageW(cmbHttpMethod_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(method));
  }
  row(L"Metoda HTTP:", cmbHttpMethod_, {M::Http});
  edtUser_ = edit(kIdUser);
  row(L"Uživatel:", edtUser_, {M::Http});
  edtPassword_ = edit(kIdPassword);
  SendMessageW(edtPassword_, EM_SETPASSWORDCHAR, 0x25CF, 0);
  passwordChar_ = static_cast<WCHAR>(SendMessageW(edtPassword_, EM_GETPASSWORDCHAR, 0, 0));
  // The caption is made before the field it names, so that the tab order runs down the rows.
  MethodRow* password = row(L"Heslo:", edtPassword_, {M::Http});
  chbShowPassword_ = AddCheck(page, L"Zobrazit", kIdShowPassword, 0, 0, 10);
  password->Beside = chbShowPassword_;
  password->BesideWidth = TextWidth(L"Zobrazit") + 22;
  edtCommand_ = edit(kIdCommand);
  row(L"Příkaz:", edtCommand_, {M::Command});
  edtBody_ = edit(kIdBody);
  row(L"Tělo požadavku:", edtBody_, {M::Http});
  edtContentType_ = edit(kIdContentType);
  row(L"Typ obsahu:", edtContentType_, {M::Http});
  edtTlsFingerprint_ = edit(kIdTlsFingerprint);
  cue(edtTlsFingerprint_, L"prázdné: obvyklé ověření certifikátu");
  row(L"Otisk certifikátu (TLS):", edtTlsFingerprint_, {M::Http});
  HWND sshNote = Add(page, WC_STATICW, kSshNote, SS_LEFT | SS_NOPREFIX, kIdSshNote, 0, 0, 10, 40);
  row(nullptr, sshNote, {M::Ssh})->Height = 40;

  // The telnet script: the list with its buttons beside it, the selected
  // step's two fields under it.
  lstScript_ = Add(page, WC_LISTVIEWW, L"",
                   WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                   kIdScript, 0, 0, 10, 10, WS_EX_CLIENTEDGE);
  SendMessageW(lstScript_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const wchar_t* const columns[] = {L"Výzva", L"Odpověď"};
  for (int n = 0; n < 2; ++n) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(columns[n]);
    column.cx = S(100);
    SendMessageW(lstScript_, LVM_INSERTCOLUMNW, n, reinterpret_cast<LPARAM>(&column));
  }
  const wchar_t* const buttons[] = {L"Přidat", L"Odebrat", L"Nahoru", L"Dolů"};
  for (int n = 0; n < 4; ++n) {
    btnScript_[n] = Add(page, WC_BUTTONW, buttons[n], WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
                        kIdScriptAdd + n, 0, 0, 10, 10);
  }
  lblChallenge_ = caption(L"Výzva:");
  edtChallenge_ = edit(kIdChallenge);
  lblAnswer_ = caption(L"Odpověď:");
  edtAnswer_ = edit(kIdAnswer);
  SendMessageW(edtAnswer_, EM_SETPASSWORDCHAR, 0x25CF, 0);
  chbShowAnswers_ = AddCheck(page, L"Zobrazit odpovědi", kIdShowAnswers, 0, 0, 10);

  guardGroup_ = Add(page, WC_BUTTONW, L"Ochrana před opakovanými restarty:",
                    BS_GROUPBOX | WS_CLIPSIBLINGS, -1, 0, 0, 10, 10);
  const auto guard = [&](HWND rowCaption, HWND field) {
    MethodRow r;
    r.Caption = rowCaption;
    r.Field = field;
    guardRows_.push_back(r);
  };
  HWND holdOff = caption(L"Po úspěšném restartu čekat (s):");
  edtHoldOff_ = edit(kIdHoldOff);
  guard(holdOff, edtHoldOff_);
  HWND maxPerHour = caption(L"Nejvýše restartů za hodinu (0 = bez omezení):");
  edtMaxPerHour_ = edit(kIdMaxPerHour);
  guard(maxPerHour, edtMaxPerHour_);
  chbResumeGrace_ =
      AddCheck(page, L"Po probuzení z uspání nerestartovat (s):", kIdResumeGrace, 0, 0, 10);
  edtResumeGraceSeconds_ = edit(kIdResumeGraceSeconds);
  guard(chbResumeGrace_, edtResumeGraceSeconds_);

  for (HWND frame : {methodGroup_, guardGroup_}) {
    SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

ResetMethod SettingsDialog::ChosenMethod() const {
  const auto index = SendMessageW(cmbMethod_, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= offered_.size()) return ResetMethod::Telnet;
  return offered_[static_cast<size_t>(index)];
}

void SettingsDialog::LayoutRestartPage() {
  HWND page = page_[static_cast<int>(DialogPage::Restart)];
  RECT client{};
  GetClientRect(page, &client);  // without the scroll bar
  const int width = U(client.right);
  const int viewHeight = U(client.bottom);
  const ResetMethod method = ChosenMethod();

  constexpr int kGap = 6;
  constexpr int kInset = 10;
  constexpr int kCaptionWidth = 124;
  const int groupWidth = width - 16;
  const int fieldLeft = 8 + kInset + kCaptionWidth;
  const int fieldWidth = groupWidth - kInset - kCaptionWidth - kInset;
  // Positions are of the content; what is on show starts at the scroll position.
  const auto place = [&](HWND control, int x, int y, int w, int h) {
    SetWindowPos(control, nullptr, S(x), S(y - scroll_), S(w), S(h), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const auto show = [](HWND control, bool shown) {
    if (control != nullptr) ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
  };
  // A caption too wide for its column goes above its field, as a long form row wraps.
  const auto layRow = [&](const MethodRow& r, int y) {
    int captionWidth = 0;
    if (r.Caption != nullptr) {
      captionWidth = TextWidth(WindowText(r.Caption));
      if (GetWindowLongPtrW(r.Caption, GWL_STYLE) & BS_CHECKBOX) captionWidth += 20;
    }
    int left = fieldLeft;
    int widthLeft = fieldWidth;
    if (r.Caption != nullptr) {
      if (captionWidth > kCaptionWidth - 4) {
        place(r.Caption, 8 + kInset, y, groupWidth - 2 * kInset, 17);
        y += 19;
        left = 8 + kInset + 16;
        widthLeft = groupWidth - 2 * kInset - 16;
        // A number of the guard rails needs no more room than it has beside its caption.
        if (r.Field == edtHoldOff_ || r.Field == edtMaxPerHour_ ||
            r.Field == edtResumeGraceSeconds_) {
          widthLeft = 80;
        }
      } else {
        place(r.Caption, 8 + kInset, y + 4, kCaptionWidth, 17);
      }
    } else {
      left = 8 + kInset;
      widthLeft = groupWidth - 2 * kInset;
    }
    if (r.Beside != nullptr) {
      place(r.Beside, left + widthLeft - r.BesideWidth, y + 2, r.BesideWidth, 17);
      widthLeft -= r.BesideWidth + 4;
    }
    // A combo box's height includes its drop-down list.
    const bool combo = r.Field == cmbMethod_ || r.Field == cmbHttpMethod_;
    place(r.Field, left, y, widthLeft, combo ? 120 : r.Height);
    return y + r.Height + kGap;
  };

  int y = 8;
  const int methodTop = y;
  y += 20;
  for (const MethodRow& r : methodRows_) {
    const bool shown = r.Methods.empty() ||
                       std::find(r.Methods.begin(), r.Methods.end(), method) != r.Methods.end();
    show(r.Caption, shown);
    show(r.Field, shown);
    show(r.Beside, shown);
    if (shown) y = layRow(r, y);
  }
  const bool script = method == ResetMethod::Telnet;
  for (HWND control : {lstScript_, btnScript_[0], btnScript_[1], btnScript_[2], btnScript_[3],
                       lblChallenge_, edtChallenge_, lblAnswer_, edtAnswer_, chbShowAnswers_}) {
    show(control, script);
  }
  if (script) {
    constexpr int kButtonWidth = 75;
    constexpr int kButtonHeight = 23;
    const int listWidth = groupWidth - 2 * kInset - kButtonWidth - kGap;
    const int listHeight = 4 * kButtonHeight + 3 * 2;
    place(lstScript_, 8 + kInset, y, listWidth, listHeight);
    const int columnWidth = (S(listWidth) - GetSystemMetrics(SM_CXVSCROLL) - 4) / 2;
    for (int n = 0; n < 2; ++n) SendMessageW(lstScript_, LVM_SETCOLUMNWIDTH, n, columnWidth);
    for (int n = 0; n < 4; ++n) {
      place(btnScript_[n], 8 + groupWidth - kInset - kButtonWidth, y + n * (kButtonHeight + 2),
            kButtonWidth, kButtonHeight);
    }
    y += listHeight + kGap;
    place(lblChallenge_, 8 + kInset, y + 4, kCaptionWidth, 17);
    place(edtChallenge_, fieldLeft, y, fieldWidth, kEditHeight);
    y += kEditHeight + kGap;
    place(lblAnswer_, 8 + kInset, y + 4, kCaptionWidth, 17);
    place(edtAnswer_, fieldLeft, y, fieldWidth, kEditHeight);
    y += kEditHeight + kGap;
    place(chbShowAnswers_, 8 + kInset, y, groupWidth - 2 * kInset, 17);
    y += 17 + kGap;
  }
  place(methodGroup_, 8, methodTop, groupWidth, y + 4 - methodTop);
  y += 4 + 8;

  const int guardTop = y;
  y += 20;
  for (const MethodRow& r : guardRows_) y = layRow(r, y);
  place(guardGroup_, 8, guardTop, groupWidth, y + 4 - guardTop);
  contentHeight_ = y + 4 + 8;

  // The scroll bar stays (greyed while everything fits), so that the width
  // does not change with the method.
  const int most = std::max(0, contentHeight_ - viewHeight);
  if (scroll_ > most) {
    scroll_ = most;
    LayoutRestartPage();
    return;
  }
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = S(contentHeight_) - 1;
  info.nPage = static_cast<UINT>(client.bottom);
  info.nPos = S(scroll_);
  SetScrollInfo(page, SB_VERT, &info, TRUE);
  InvalidateRect(page, nullptr, TRUE);
}

void SettingsDialog::ScrollRestartPage(int position) {
  RECT client{};
  GetClientRect(page_[static_cast<int>(DialogPage::Restart)], &client);
  const int most = std::max(0, contentHeight_ - U(client.bottom));
  position = std::clamp(position, 0, most);
  if (position == scroll_) return;
  scroll_ = position;
  LayoutRestartPage();
}

void SettingsDialog::OnRestartScroll(int request) {
  HWND page = page_[static_cast<int>(DialogPage::Restart)];
  RECT client{};
  GetClientRect(page, &client);
  const int view = U(client.bottom);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_TRACKPOS;
  GetScrollInfo(page, SB_VERT, &info);
  switch (request) {
    case SB_LINEUP:
      ScrollRestartPage(scroll_ - 20);
      break;
    case SB_LINEDOWN:
      ScrollRestartPage(scroll_ + 20);
      break;
    case SB_PAGEUP:
      ScrollRestartPage(scroll_ - view);
      break;
    case SB_PAGEDOWN:
      ScrollRestartPage(scroll_ + view);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      ScrollRestartPage(U(info.nTrackPos));
      break;
    case SB_TOP:
      ScrollRestartPage(0);
      break;
    case SB_BOTTOM:
      ScrollRestartPage(contentHeight_);
      break;
    default:
      break;
  }
}

bool SettingsDialog::OnWheel(int delta) {
  if (!IsWindowVisible(page_[static_cast<int>(DialogPage::Restart)])) return false;
  ScrollRestartPage(scroll_ - delta * 40 / WHEEL_DELTA);
  return true;
}

void SettingsDialog::EnsureVisible(HWND control) {
  HWND page = page_[static_cast<int>(DialogPage::Restart)];
  if (GetParent(control) != page) return;
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
  RECT client{};
  GetClientRect(page, &client);
  const int top = U(rect.top);
  const int bottom = U(rect.bottom);
  const int view = U(client.bottom);
  if (top < 0) {
    ScrollRestartPage(scroll_ + top - 8);
  } else if (bottom > view) {
    ScrollRestartPage(scroll_ + bottom - view + 8);
  }
}

void SettingsDialog::Fill() {
  shown_ = owner_.CurrentSettings();
  const Settings& current = shown_;
  SetWindowTextW(edtInterval_, std::to_wstring(current.PingInterval).c_str());
  SetWindowTextW(edtMaxTimeouts_, std::to_wstring(current.MaxTimeouts).c_str());
  SetWindowTextW(edtResetHost_, Wide(current.ResetHostName).c_str());
  for (int n = 0; n < kHostCount; ++n) {
    const HostSettings& host = current.Hosts[n];
    records_[n] = HostEntry{host.Address, host.DisplayName, host.Timeout, host.ResetEnabled};
  }
  SendMessageW(hostTabs_, TCM_SETCURSEL, 0, 0);
  shownHost_ = -1;
  OnHostTabChange();

  SetChecked(chbNotify_, current.NotifyEnabled);

  const RestartSettings& r = current.Restart;
  offered_ = OfferedMethods(r.Method);
  for (size_t n = 0; n < offered_.size(); ++n) {
    SendMessageW(cmbMethod_, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Wide(MethodCaption(offered_[n])).c_str()));
    if (offered_[n] == r.Method) SendMessageW(cmbMethod_, CB_SETCURSEL, n, 0);
  }
  SetWindowTextW(edtPort_, std::to_wstring(r.Port).c_str());
  SetWindowTextW(edtUrl_, Shown(r.Url).c_str());
  SendMessageW(cmbHttpMethod_, CB_SETCURSEL, r.HttpMethod == "GET" ? 1 : 0, 0);
  SetWindowTextW(edtUser_, Shown(r.User).c_str());
  SetWindowTextW(edtPassword_, Shown(r.Password).c_str());
  SetWindowTextW(edtCommand_, Shown(r.Command).c_str());
  SetWindowTextW(edtBody_, Shown(r.Body).c_str());
  SetWindowTextW(edtContentType_, Shown(r.ContentType).c_str());
  SetWindowTextW(edtTlsFingerprint_, Shown(r.TlsFingerprint).c_str());

  script_.clear();
  for (size_t step = 0; step < current.Challenges.size(); ++step) {
    const std::string answer = step < current.Answers.size() ? current.Answers[step] : "";
    script_.push_back(
        {{current.Challenges[step], Shown(current.Challenges[step])}, {answer, Shown(answer)}});
  }
  FillScriptList(-1);

  const ResetGuardSettings& g = current.Guard;
  SetWindowTextW(edtHoldOff_, std::to_wstring(g.HoldOffSeconds).c_str());
  SetWindowTextW(edtMaxPerHour_, std::to_wstring(g.MaxPerHour).c_str());
  SetChecked(chbResumeGrace_, g.ResumeGrace);
  SetWindowTextW(edtResumeGraceSeconds_, std::to_wstring(g.ResumeGraceSeconds).c_str());
  EnableWindow(edtResumeGraceSeconds_, g.ResumeGrace);
  LayoutRestartPage();
}

void SettingsDialog::ShowPage(int page) {
  SendMessageW(pages_, TCM_SETCURSEL, page, 0);
  for (int n = 0; n < kPageCount; ++n) ShowWindow(page_[n], n == page ? SW_SHOW : SW_HIDE);
}

bool SettingsDialog::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case kIdResetHost:
      // The address is the first page's field; the restart page shows it as it is typed.
      if (code == EN_CHANGE) {
        SetWindowTextW(lblDevice_, (WindowText(edtResetHost_) + kDeviceSuffix).c_str());
      }
      return true;
    case kIdMethod:
      if (code == CBN_SELCHANGE) LayoutRestartPage();
      break;
    case kIdShowPassword:
      if (code == BN_CLICKED) {
        SendMessageW(edtPassword_, EM_SETPASSWORDCHAR,
                     Checked(chbShowPassword_) ? 0 : passwordChar_, 0);
        InvalidateRect(edtPassword_, nullptr, TRUE);
      }
      break;
    case kIdResumeGrace:
      // The seconds only count while the grace is on.
      if (code == BN_CLICKED) EnableWindow(edtResumeGraceSeconds_, Checked(chbResumeGrace_));
      break;
    case kIdScriptAdd:
      if (code == BN_CLICKED) AddScriptStep();
      break;
    case kIdScriptRemove:
      if (code == BN_CLICKED) RemoveScriptStep();
      break;
    case kIdScriptUp:
      if (code == BN_CLICKED) MoveScriptStep(-1);
      break;
    case kIdScriptDown:
      if (code == BN_CLICKED) MoveScriptStep(1);
      break;
    case kIdChallenge:
    case kIdAnswer:
      if (code == EN_CHANGE) StoreStepText(id == kIdAnswer);
      break;
    case kIdShowAnswers:
      if (code == BN_CLICKED) {
        SendMessageW(edtAnswer_, EM_SETPASSWORDCHAR, Checked(chbShowAnswers_) ? 0 : passwordChar_,
                     0);
        InvalidateRect(edtAnswer_, nullptr, TRUE);
        FillScriptList(SelectedStep());
      }
      break;
    default:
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
  if (header.hwndFrom == lstScript_) {
    if (header.code == LVN_ITEMCHANGED) {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      if ((change.uChanged & LVIF_STATE) != 0 &&
          ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) != 0) {
        LoadStep();
        UpdateScriptButtons();
      }
    } else if (header.code == NM_SETFOCUS) {
      EnsureVisible(lstScript_);
    }
  }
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

void SettingsDialog::StorePage(HostEntry& record) const {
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
  const HostEntry& record = records_[host];
  SetWindowTextW(edtAdrIP_, Wide(record.Address).c_str());
  SetWindowTextW(edtAdrDisp_, Shown(record.DisplayName).c_str());
  SetWindowTextW(edtAdrTO_, std::to_wstring(record.Timeout).c_str());
  SetChecked(chbAdrReset_, record.DoReset);
}

int SettingsDialog::SelectedStep() const {
  return static_cast<int>(
      SendMessageW(lstScript_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::wstring SettingsDialog::ListAnswer(const ScriptStep& step) const {
  // A mask of fixed length (it does not tell how long an answer is) unless
  // the check box shows them.
  if (Checked(chbShowAnswers_) || step.Answer.Text.empty()) return step.Answer.Text;
  return std::wstring(8, L'\u2022');
}

void SettingsDialog::FillScriptList(int select) {
  loadingStep_ = true;
  SendMessageW(lstScript_, LVM_DELETEALLITEMS, 0, 0);
  for (size_t n = 0; n < script_.size(); ++n) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(n);
    item.pszText = const_cast<wchar_t*>(script_[n].Challenge.Text.c_str());
    SendMessageW(lstScript_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const std::wstring answer = ListAnswer(script_[n]);
    item.iSubItem = 1;
    item.pszText = const_cast<wchar_t*>(answer.c_str());
    SendMessageW(lstScript_, LVM_SETITEMTEXTW, n, reinterpret_cast<LPARAM>(&item));
  }
  loadingStep_ = false;
  if (select >= 0 && select < static_cast<int>(script_.size())) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(lstScript_, LVM_SETITEMSTATE, select, reinterpret_cast<LPARAM>(&state));
    SendMessageW(lstScript_, LVM_ENSUREVISIBLE, select, FALSE);
  }
  LoadStep();
  UpdateScriptButtons();
}

void SettingsDialog::LoadStep() {
  if (loadingStep_) return;
  const int row = SelectedStep();
  const bool any = row >= 0 && row < static_cast<int>(script_.size());
  loadingStep_ = true;
  SetWindowTextW(edtChallenge_, any ? script_[row].Challenge.Text.c_str() : L"");
  SetWindowTextW(edtAnswer_, any ? script_[row].Answer.Text.c_str() : L"");
  loadingStep_ = false;
  for (HWND control : {lblChallenge_, edtChallenge_, lblAnswer_, edtAnswer_}) {
    EnableWindow(control, any);
  }
}

void SettingsDialog::StoreStepText(bool answer) {
  if (loadingStep_) return;
  const int row = SelectedStep();
  if (row < 0 || row >= static_cast<int>(script_.size())) return;
  ScriptStep& step = script_[row];
  (answer ? step.Answer : step.Challenge).Text = WindowText(answer ? edtAnswer_ : edtChallenge_);
  const std::wstring text = answer ? ListAnswer(step) : step.Challenge.Text;
  LVITEMW item{};
  item.iSubItem = answer ? 1 : 0;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(lstScript_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void SettingsDialog::AddScriptStep() {
  const int selected = SelectedStep();
  const int row = selected >= 0 ? selected + 1 : static_cast<int>(script_.size());
  script_.insert(script_.begin() + row, ScriptStep{});
  FillScriptList(row);
  Focus(edtChallenge_);
}

void SettingsDialog::RemoveScriptStep() {
  const int row = SelectedStep();
  if (row < 0) return;
  script_.erase(script_.begin() + row);
  FillScriptList(std::min(row, static_cast<int>(script_.size()) - 1));
}

void SettingsDialog::MoveScriptStep(int delta) {
  const int row = SelectedStep();
  const int target = row + delta;
  if (row < 0 || target < 0 || target >= static_cast<int>(script_.size())) return;
  std::swap(script_[row], script_[target]);
  FillScriptList(target);
}

void SettingsDialog::UpdateScriptButtons() {
  const int row = SelectedStep();
  EnableWindow(btnScript_[1], row >= 0);
  EnableWindow(btnScript_[2], row > 0);
  EnableWindow(btnScript_[3], row >= 0 && row < static_cast<int>(script_.size()) - 1);
}

DialogEntry SettingsDialog::Entry() const {
  DialogEntry e;
  e.Interval = TextIn(edtInterval_);
  e.MaxTimeouts = TextIn(edtMaxTimeouts_);
  e.ResetHost = TextIn(edtResetHost_);
  e.ShownHost = shownHost_;
  e.ShownTimeout = TextIn(edtAdrTO_);
  e.Hosts = records_;
  StorePage(e.Hosts[shownHost_]);
  e.NotifyEnabled = Checked(chbNotify_);

  const RestartSettings& shown = shown_.Restart;
  e.Method = ChosenMethod();
  e.PortShown = e.Method == ResetMethod::Telnet;
  e.Port = TextIn(edtPort_);
  e.Url = FieldBytes(TextIn(edtUrl_), shown.Url);
  e.HttpMethod = TextIn(cmbHttpMethod_);
  e.User = FieldBytes(TextIn(edtUser_), shown.User);
  e.Password = FieldBytes(TextIn(edtPassword_), shown.Password);
  e.Command = FieldBytes(TextIn(edtCommand_), shown.Command);
  e.Body = FieldBytes(TextIn(edtBody_), shown.Body);
  e.ContentType = FieldBytes(TextIn(edtContentType_), shown.ContentType);
  e.TlsFingerprint = FieldBytes(TextIn(edtTlsFingerprint_), shown.TlsFingerprint);
  for (const ScriptStep& step : script_) {
    e.Challenges.push_back(FieldBytes(Utf8FromWide(step.Challenge.Text), step.Challenge.Bytes));
    e.Answers.push_back(FieldBytes(Utf8FromWide(step.Answer.Text), step.Answer.Bytes));
  }
  e.ShownSteps = shown_.Challenges.size();

  e.HoldOff = TextIn(edtHoldOff_);
  e.MaxPerHour = TextIn(edtMaxPerHour_);
  e.ResumeGrace = Checked(chbResumeGrace_);
  e.ResumeGraceSeconds = TextIn(edtResumeGraceSeconds_);
  return e;
}

void SettingsDialog::OnOk() {
  const DialogEntry entry = Entry();
  if (const auto refusal = FirstRefusal(entry)) {
    Refuse(*refusal, entry);
    return;
  }
  records_ = entry.Hosts;
  // What this dialog does not show passes through as it is in force.
  const Settings settings = SettingsFromEntry(owner_.CurrentSettings(), entry);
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
  if (refusal.Field == DialogField::HostTimeout || refusal.Field == DialogField::HostAddress) {
    // The page on show has passed its checks: the refused one takes its place.
    SendMessageW(hostTabs_, TCM_SETCURSEL, refusal.Host, 0);
    LoadPage(refusal.Host);
    shownHost_ = refusal.Host;
  }
  ShowPage(static_cast<int>(PageOf(refusal.Field)));
  HWND field = FieldOf(refusal.Field);
  Focus(field);
  EnsureVisible(field);
  ErrorBox(dialog_, kInvalidValueCaption, refusal.Text);
}

HWND SettingsDialog::FieldOf(DialogField field) const {
  switch (field) {
    case DialogField::ShownTimeout:
    case DialogField::HostTimeout:
      return edtAdrTO_;
    case DialogField::MaxTimeouts:
      return edtMaxTimeouts_;
    case DialogField::Interval:
      return edtInterval_;
    case DialogField::HostAddress:
      return edtAdrIP_;
    case DialogField::Port:
      return edtPort_;
    case DialogField::HoldOff:
      return edtHoldOff_;
    case DialogField::MaxPerHour:
      return edtMaxPerHour_;
    case DialogField::ResumeGraceSeconds:
      return edtResumeGraceSeconds_;
    case DialogField::Script:
      return lstScript_;
  }
  return edtInterval_;
}

void SettingsDialog::Focus(HWND control) {
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

}  // namespace

bool RunSettingsDialog(HWND owner, ISettingsOwner& settingsOwner) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  SettingsDialog dialog(settingsOwner);
  return dialog.Run(owner);
}

}  // namespace pingard::win32
