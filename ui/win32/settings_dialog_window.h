// The settings dialog's window, shared by its source files: the dialog with
// its first pages (settings_dialog.cpp), the restart page with the telnet
// script (settings_dialog_restart.cpp) and the checks page
// (settings_dialog_checks.cpp).
#pragma once

// The common controls' header needs the Windows header before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "ui/model/capabilities.h"
#include "ui/model/reset_check_run.h"
#include "ui/model/settings_presenter.h"
#include "ui/model/settings_texts.h"
#include "ui/win32/form_style.h"

namespace pingard::win32::settings_dialog {

namespace t = pingard::settings_text;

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
  kIdStep,
  kIdUseStep,
  kIdCheck,
  kIdStepHost,
  kIdVerifySeconds,
  kIdBackoffMaxSeconds,
  kIdSkipWhenBeyond,
  kIdQuietHours,
  // The checks page: four of each, one per host row (the row added).
  kIdHostCheck = 1100,
  kIdCheckPort = 1110,
  kIdCheckQuery = 1120,
  kIdCheckUrl = 1130,
  kIdMinHostsDown = 1140,
  kIdDegradedWindow,
  kIdDegradedLossPercent,
  kIdDegradedRttMs,
  kIdDegradedReset,
  kIdDegradedResetAfterSeconds,
};

// Posted to the dialog when a dry run has ended (wParam: 1 when it went well).
inline constexpr UINT kCheckEndedMessage = WM_APP + 25;

// The original dialog's client area above its buttons; every page has its
// size at least, and grows when its captions need more room.
inline constexpr int kPageWidth = 354;
inline constexpr int kPageHeight = 304;
// The original form's frames: 8 pixels in from the page's left edge, as wide
// as the page less 17, their fields 200 pixels in and 16 from the right edge.
inline constexpr int kFrameLeft = 8;
inline constexpr int kFrameWidth = 337;
inline constexpr int kFieldLeft = 200;
inline constexpr int kFieldRightInset = 16;
// The least room between a caption and its field.
inline constexpr int kCaptionGap = 8;
inline constexpr int kEditWidth = 121;
inline constexpr int kEditHeight = 21;
inline constexpr int kLabelHeight = 13;
inline constexpr int kPageCount = 4;

// Texts as the controls take them and give them back.
std::wstring Wide(const std::string& text);
// The bytes from the file as the field shows them.
std::wstring Shown(const std::string& bytes);
std::wstring WindowText(HWND window);
std::string TextIn(HWND window);
bool Checked(HWND box);
void SetChecked(HWND box, bool checked);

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
  int FieldMinWidth = 0;             // the least width the field is readable in (its cue's)
  std::vector<ResetMethod> Methods;  // empty: every method
  // Which ladder steps show the row: 0 every step, 1 step 1 only, 2 the
  // further steps only.
  int Steps = 0;
};

// One host row of the checks page: its title, the list of checks, and the
// caption and field of each check's parameter (Port, Query, Url), of which
// only the chosen check's is on show.
inline constexpr int kCheckParameterCount = 3;
struct CheckRow {
  HWND Title = nullptr;
  HWND Caption = nullptr;
  HWND List = nullptr;
  std::array<HWND, kCheckParameterCount> ParameterCaption{};
  std::array<HWND, kCheckParameterCount> Parameter{};  // in that order

  HWND Port() const { return Parameter[0]; }
  HWND Query() const { return Parameter[1]; }
  HWND Url() const { return Parameter[2]; }
};

class SettingsDialog {
 public:
  SettingsDialog(ISettingsOwner& owner, const Capabilities& can, ResetCheckFunction check)
      : owner_(owner), can_(can), check_(std::move(check)) {}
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
  // The height of text broken into lines width wide (unscaled pixels).
  int TextHeight(const std::wstring& text, int width) const;
  // Where the fields of the first page start in their frames: after the
  // widest caption, never before the original form's column.
  int WatchFieldLeft() const;

  void Init(HWND dialog);
  void BuildWatchPage(HWND page);
  void BuildNotifyPage(HWND page);
  void BuildRestartPage(HWND page);
  void BuildChecksPage(HWND page);
  void Fill();
  void FillRestartPage();
  void FillChecksPage();
  void ShowPage(int page);

  bool OnCommand(int id, int code, HWND control);
  bool OnNotify(const NMHDR& header);
  void OnRestartCommand(int id, int code);
  // True when the control is the checks page's.
  bool OnChecksCommand(int id, int code);
  void OnScriptNotify(const NMHDR& header);
  void OnHostTabChange();
  void StorePage(TPingRec& record) const;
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

  // Where the checks page's host rows put their columns, and how wide the
  // frames must be for the rows' fields to be readable.
  struct CheckColumns {
    int TitleWidth = 0;
    int CaptionLeft = 0;
    int CaptionWidth = 0;
    int ListLeft = 0;
    int ListWidth = 0;
    int ParameterLeft = 0;
    int ParameterWidth = 0;
    int FieldLeft = 0;
  };
  CheckColumns ChecksColumns() const;
  int ChecksFrameWidth() const;
  // The checks page's rows, captions and fields placed at the page's width
  // (nothing is moved when place is false); returns the height they take.
  int LayoutChecksPage(bool place);
  HostCheck ChosenCheck(int host) const;
  // Shows the field of the check the row has chosen, and only that one.
  void ShowCheckParameter(int host);

  DialogEntry Entry() const;
  void RestartEntry(DialogEntry& e) const;
  void ChecksEntry(DialogEntry& e) const;
  void OnOk();
  // The ladder: the method's fields of the step shown, filling them with a
  // step's, and another step chosen.
  StepEntry ShownLadderStep() const;
  void LoadLadderStep(int step);
  void OnLadderStepChange();
  // kCheck, and its end (kCheckEndedMessage).
  void OnCheck();
  void OnCheckEnded(bool ok);
  void Refuse(const Refusal& refusal, const DialogEntry& entry);
  // host: the host row of a checks page field.
  HWND FieldOf(DialogField field, int host) const;
  void Focus(HWND control);

  ISettingsOwner& owner_;
  const Capabilities can_;
  Settings shown_;  // what the pages were filled with
  UINT dpi_ = 96;
  int fieldLeft_ = kFieldLeft;    // the first page's field column, in its frames
  int frameWidth_ = kFrameWidth;  // every page's frames
  int pageWidth_ = kPageWidth;
  int pageHeight_ = kPageHeight;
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
  std::array<TPingRec, kHostCount> records_;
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
  HWND btnScript_[4] = {};  // add, remove, up, down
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
  HWND cmbStep_ = nullptr;
  HWND chbUseStep_ = nullptr;
  HWND btnCheck_ = nullptr;
  HWND edtStepHost_ = nullptr;
  HWND edtVerifySeconds_ = nullptr;
  HWND edtBackoffMaxSeconds_ = nullptr;
  HWND chbSkipWhenBeyond_ = nullptr;
  HWND edtQuietHours_ = nullptr;
  std::vector<HostCheck> offeredChecks_;
  HWND hostsGroup_ = nullptr;
  std::array<CheckRow, kHostCount> checkRows_;
  HWND lblMinHostsDown_ = nullptr;
  HWND edtMinHostsDown_ = nullptr;
  HWND degradedGroup_ = nullptr;
  HWND lblDegradedWindow_ = nullptr;
  HWND edtDegradedWindow_ = nullptr;
  HWND lblDegradedLossPercent_ = nullptr;
  HWND edtDegradedLossPercent_ = nullptr;
  HWND lblDegradedRttMs_ = nullptr;
  HWND edtDegradedRttMs_ = nullptr;
  HWND chbDegradedReset_ = nullptr;
  HWND lblDegradedResetAfterSeconds_ = nullptr;
  HWND edtDegradedResetAfterSeconds_ = nullptr;

  // Every step's method fields; the one shown is in the controls while it is.
  std::array<StepEntry, kMaxResetSteps> steps_;
  int shownStep_ = 1;
  int scroll_ = 0;         // the restart page's scroll position
  int contentHeight_ = 0;  // and the height of what it holds
  // The text of the dry run that ended, until its box is shown.
  std::mutex checkLock_;
  std::string checkText_;
  // Last, so that a run still going ends before what it hands its text to.
  ResetCheckRun check_;
};

}  // namespace pingard::win32::settings_dialog
