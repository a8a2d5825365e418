// The restart page: the method and its fields, the telnet script, the guard
// rails, in an area that scrolls when they need more room than the page has.
#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "ui/model/settings_presenter.h"
#include "ui/win32/message_boxes.h"
#include "ui/win32/settings_dialog_window.h"

namespace pingard::win32::settings_dialog {

// Fills, lays out and reads back a scrolling dialog page for one reset step at a time.
// BuildRestartPage creates the controls and describes their rows in methodRows_ and guardRows_,
// FillRestartPage loads them from shown_, and LayoutRestartPage places them for the chosen method,
// step and scroll position. The step on show lives in the controls and script_, the others in
// steps_, so ShownLadderStep has to read the controls before LoadLadderStep overwrites them.
// Script edits go through script_ and are mirrored in the list, with loadingStep_ holding back the
// notifications that filling causes. RestartEntry gathers the result.
void SettingsDialog::FillRestartPage() {
  const DialogEntry entry = EntryFromSettings(shown_);
  // steps_ is filled first because LoadLadderStep reads from it. Steps count from 1 and the array
  // from 0, so step 1 is steps_[0].
  for (int step = 1; step <= kMaxResetSteps; ++step) {
    steps_[static_cast<size_t>(step - 1)] = EntryStep(entry, step);
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the step's fields are loaded by the explicit call that
  // follows.
  SendMessageW(cmbStep_, CB_SETCURSEL, 0, 0);
  LoadLadderStep(1);
  EnableWindow(btnCheck_, !check_.Running());

  SetWindowTextW(edtHoldOff_, Wide(entry.HoldOff).c_str());
  SetWindowTextW(edtMaxPerHour_, Wide(entry.MaxPerHour).c_str());
  SetChecked(chbResumeGrace_, entry.ResumeGrace);
  SetWindowTextW(edtResumeGraceSeconds_, Wide(entry.ResumeGraceSeconds).c_str());
  // Setting the box by code runs no click handler, so the seconds field is enabled or greyed here
  // as OnRestartCommand does it on a click.
  EnableWindow(edtResumeGraceSeconds_, entry.ResumeGrace);
  SetWindowTextW(edtVerifySeconds_, Wide(entry.VerifySeconds).c_str());
  SetWindowTextW(edtBackoffMaxSeconds_, Wide(entry.BackoffMaxSeconds).c_str());
  SetChecked(chbSkipWhenBeyond_, entry.SkipWhenBeyond);
  SetWindowTextW(edtQuietHours_, Shown(entry.QuietHours).c_str());
  // Comes last because the layout depends on the method and step that LoadLadderStep has just put
  // in place.
  LayoutRestartPage();
}

// Replaces what the controls hold with steps_[step - 1]; edits not yet stored are lost, so callers
// store them first. step must be from 1 to kMaxResetSteps, as it is not checked here.
void SettingsDialog::LoadLadderStep(int step) {
  shownStep_ = step;
  const StepEntry& s = steps_[static_cast<size_t>(step - 1)];
  SendMessageW(cmbMethod_, CB_RESETCONTENT, 0, 0);
  // offered_ runs parallel to the combo box's entries: the box has no sort style, so entry n is
  // offered_[n], which is what ChosenMethod relies on.
  offered_ = OfferedMethods(s.Method, can_);
  for (size_t n = 0; n < offered_.size(); ++n) {
    SendMessageW(cmbMethod_, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Wide(MethodCaption(offered_[n])).c_str()));
    if (offered_[n] == s.Method) SendMessageW(cmbMethod_, CB_SETCURSEL, n, 0);
  }
  SetChecked(chbUseStep_, s.Enabled);
  SetWindowTextW(edtStepHost_, Shown(s.Device).c_str());
  SetWindowTextW(edtPort_, Wide(s.Port).c_str());
  SetWindowTextW(edtUrl_, Shown(s.Url).c_str());
  // The indexes follow the order in which BuildRestartPage adds the entries, POST at 0 and GET at
  // 1. Text other than "GET" selects POST.
  SendMessageW(cmbHttpMethod_, CB_SETCURSEL, s.HttpMethod == "GET" ? 1 : 0, 0);
  SetWindowTextW(edtUser_, Shown(s.User).c_str());
  SetWindowTextW(edtPassword_, Shown(s.Password).c_str());
  SetWindowTextW(edtCommand_, Shown(s.Command).c_str());
  SetWindowTextW(edtBody_, Shown(s.Body).c_str());
  SetWindowTextW(edtContentType_, Shown(s.ContentType).c_str());
  SetWindowTextW(edtTlsFingerprint_, Shown(s.TlsFingerprint).c_str());

  script_.clear();
  for (size_t n = 0; n < s.Challenges.size(); ++n) {
    // Challenges decide how many script steps there are. With three challenges and two answers,
    // the third step gets an empty answer; an answer beyond the last challenge is not loaded.
    const std::string answer = n < s.Answers.size() ? s.Answers[n] : "";
    script_.push_back({{s.Challenges[n], Shown(s.Challenges[n])}, {answer, Shown(answer)}});
  }
  // -1 selects no row, which leaves the challenge and answer fields empty and disabled.
  FillScriptList(-1);
}

void SettingsDialog::OnLadderStepChange() {
  const auto chosen = static_cast<int>(SendMessageW(cmbStep_, CB_GETCURSEL, 0, 0)) + 1;
  // With nothing selected CB_GETCURSEL gives -1, so chosen is 0 and is turned away. Choosing the
  // step already shown must also stop here, so that the fields are not reloaded over what was
  // typed.
  if (chosen < 1 || chosen > kMaxResetSteps || chosen == shownStep_) return;
  // The order matters: LoadLadderStep changes shownStep_ and the controls, after which the old
  // step's edits could no longer be read.
  steps_[static_cast<size_t>(shownStep_ - 1)] = ShownLadderStep();
  LoadLadderStep(chosen);
  LayoutRestartPage();
}

// Reads the shown step out of the controls without changing steps_. Text fields go through
// FieldBytes together with the value from shown_, the settings the page was filled with.
StepEntry SettingsDialog::ShownLadderStep() const {
  // What the step was filled with: a field left alone keeps these bytes.
  const ResetStepSettings step = ResetStep(shown_, shownStep_);
  const RestartSettings& shown = step.Restart;
  // Starts from the stored entry, so that a step without a device of its own keeps its Enabled and
  // Device values, which are not read from the controls below.
  StepEntry e = steps_[static_cast<size_t>(shownStep_ - 1)];
  if (StepHasOwnDevice(shownStep_)) {
    e.Enabled = Checked(chbUseStep_);
    e.Device = FieldBytes(TextIn(edtStepHost_), step.HostName);
  }
  e.Method = ChosenMethod();
  e.Port = TextIn(edtPort_);
  e.Url = FieldBytes(TextIn(edtUrl_), shown.Url);
  e.HttpMethod = TextIn(cmbHttpMethod_);
  e.User = FieldBytes(TextIn(edtUser_), shown.User);
  e.Password = FieldBytes(TextIn(edtPassword_), shown.Password);
  e.Command = FieldBytes(TextIn(edtCommand_), shown.Command);
  e.Body = FieldBytes(TextIn(edtBody_), shown.Body);
  e.ContentType = FieldBytes(TextIn(edtContentType_), shown.ContentType);
  e.TlsFingerprint = FieldBytes(TextIn(edtTlsFingerprint_), shown.TlsFingerprint);
  e.Challenges.clear();
  e.Answers.clear();
  for (const ScriptStep& n : script_) {
    // Text is what the user sees and edits, Bytes what the step was loaded with; a step added in
    // the dialog has empty Bytes.
    e.Challenges.push_back(FieldBytes(Utf8FromWide(n.Challenge.Text), n.Challenge.Bytes));
    e.Answers.push_back(FieldBytes(Utf8FromWide(n.Answer.Text), n.Answer.Bytes));
  }
  // Counts the challenges in the settings the page was filled with, not the rows now in the list.
  e.ShownSteps = step.Challenges.size();
  return e;
}

void SettingsDialog::OnCheck() {
  if (check_.Running()) return;
  // The step shown as its fields are now, saved or not.
  const ResetStepSettings step = StepFromEntry(owner_.CurrentSettings(), Entry(), shownStep_, can_);
  HWND dialog = dialog_;
  // The text is stored before the message is posted, so OnCheckEnded finds it. Only the outcome
  // travels in the message; the callback touches no control and opens no box, which is left to the
  // thread that handles the dialog's messages.
  const bool started =
      check_.Start(step, [this, dialog](const ResetCheckResult& result, const std::string& text) {
        {
          const std::lock_guard<std::mutex> lock(checkLock_);
          checkText_ = text;
        }
        PostMessageW(dialog, kCheckEndedMessage, result.Ok ? 1 : 0, 0);
      });
  // The button is disabled only for a run that did start; OnCheckEnded enables it again, so after
  // a failed start it would otherwise stay grey.
  if (started) EnableWindow(btnCheck_, FALSE);
}

void SettingsDialog::OnCheckEnded(bool ok) {
  EnableWindow(btnCheck_, TRUE);
  std::string text;
  {
    const std::lock_guard<std::mutex> lock(checkLock_);
    // Copied so that the lock is released before the box opens. Held any longer, it would make the
    // callback of a further run wait until the user closes the box.
    text = checkText_;
  }
  if (ok) {
    InformationBox(dialog_, text);
  } else {
    GeneralErrorBox(dialog_, text);
  }
}

void SettingsDialog::OnRestartCommand(int id, int code) {
  switch (id) {
    case kIdMethod:
      if (code == CBN_SELCHANGE) LayoutRestartPage();
      break;
    case kIdStep:
      if (code == CBN_SELCHANGE) OnLadderStepChange();
      break;
    case kIdCheck:
      if (code == BN_CLICKED) OnCheck();
      break;
    case kIdShowPassword:
      if (code == BN_CLICKED) {
        // A password character of 0 makes the edit control show plain text; passwordChar_ puts the
        // mask back. The repaint applies the change to text already in the field.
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
      // EN_CHANGE also comes when LoadStep sets the text by code; loadingStep_ makes StoreStepText
      // ignore that one.
      if (code == EN_CHANGE) StoreStepText(id == kIdAnswer);
      break;
    case kIdShowAnswers:
      if (code == BN_CLICKED) {
        SendMessageW(edtAnswer_, EM_SETPASSWORDCHAR, Checked(chbShowAnswers_) ? 0 : passwordChar_,
                     0);
        InvalidateRect(edtAnswer_, nullptr, TRUE);
        // The list shows answers too, so its rows are rebuilt for the new state of the box. The
        // selected row is read before the list is emptied and is then selected again.
        FillScriptList(SelectedStep());
      }
      break;
    default:
      break;
  }
}

void SettingsDialog::OnScriptNotify(const NMHDR& header) {
  if (header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // The exclusive or keeps just the changes in which the selected bit flips; a change of focus
    // alone is passed over. Moving from row 0 to row 2 reports both rows, and LoadStep asks the
    // list for the selection instead of trusting the row in the notification.
    if ((change.uChanged & LVIF_STATE) != 0 &&
        ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) != 0) {
      LoadStep();
      UpdateScriptButtons();
    }
  } else if (header.code == NM_SETFOCUS) {
    // The list may be scrolled out of view when the Tab key reaches it.
    EnsureVisible(lstScript_);
  }
}

void SettingsDialog::RestartEntry(DialogEntry& e) const {
  for (int step = 1; step <= kMaxResetSteps; ++step) {
    // The shown step's entry in steps_ may be older than its controls, so that step is read from
    // the controls and the others from the array.
    SetEntryStep(e, step,
                 step == shownStep_ ? ShownLadderStep() : steps_[static_cast<size_t>(step - 1)]);
  }
  e.ShownStep = shownStep_;

  e.HoldOff = TextIn(edtHoldOff_);
  e.MaxPerHour = TextIn(edtMaxPerHour_);
  e.ResumeGrace = Checked(chbResumeGrace_);
  e.ResumeGraceSeconds = TextIn(edtResumeGraceSeconds_);
  e.VerifySeconds = TextIn(edtVerifySeconds_);
  e.BackoffMaxSeconds = TextIn(edtBackoffMaxSeconds_);
  e.SkipWhenBeyond = Checked(chbSkipWhenBeyond_);
  e.QuietHours = FieldBytes(TextIn(edtQuietHours_), shown_.Guard.QuietHours);
}

// The order of creation is the tab order, so each control is made at the place where Tab should
// reach it. The positions given here are placeholders, and so are most sizes.
void SettingsDialog::BuildRestartPage(HWND page) {
  // Made here, placed by LayoutRestartPage: the rows of the chosen method one
  // under another, in an area that scrolls when they need more room than the
  // page has.
  methodGroup_ =
      Add(page, WC_BUTTONW, Wide(t::kMethodGroup), BS_GROUPBOX | WS_CLIPSIBLINGS, -1, 0, 0, 10, 10);
  const auto caption = [&](const std::wstring& text) {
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
  const auto cue = [&](MethodRow* r, const std::wstring& text) {
    SendMessageW(r->Field, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // LayoutRestartPage puts the caption above the field when the room beside it is narrower than
    // this, so that the cue is not cut off.
    r->FieldMinWidth = TextWidth(text) + 8;
  };
  using M = ResetMethod;
  // The pointer returned holds only until the next call: push_back may move methodRows_ in memory.
  // Callers therefore finish with a row before adding another. An empty methods list shows the row
  // for every method, and a null text gives a row without a caption.
  const auto row = [&](const char* text, HWND field, std::vector<ResetMethod> methods) {
    MethodRow r;
    r.Caption = text != nullptr ? caption(Wide(text)) : nullptr;
    r.Field = field;
    r.Methods = std::move(methods);
    methodRows_.push_back(r);
    return &methodRows_.back();
  };

  // The ladder: the step the rows below show, the dry run of it, and
  // whether a further step is used.
  cmbStep_ = combo(kIdStep);
  for (const std::string& choice : StepChoices()) {
    SendMessageW(cmbStep_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice).c_str()));
  }
  MethodRow* steps = row(t::kStep, cmbStep_, {});
  btnCheck_ = Add(page, WC_BUTTONW, Wide(t::kCheck), WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
                  kIdCheck, 0, 0, 10, 10);
  // When no check is available, the button is hidden and also kept out of the row, because
  // LayoutRestartPage would show a row's Beside control again.
  if (check_.Available()) {
    steps->Beside = btnCheck_;
    steps->BesideWidth = TextWidth(Wide(t::kCheck)) + 24;
  } else {
    ShowWindow(btnCheck_, SW_HIDE);
  }
  chbUseStep_ = AddCheck(page, Wide(t::kUseStep), kIdUseStep, 0, 0, 10);
  row(nullptr, chbUseStep_, {})->Steps = 2;

  cmbMethod_ = combo(kIdMethod);
  row(t::kMethod, cmbMethod_, {});
  lblDevice_ = Add(page, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kIdDevice, 0, 0, 10, 26);
  // This row and the next take turns: step 1 shows the device as a label, the further steps show
  // an edit field for it.
  MethodRow* device = row(t::kDevice, lblDevice_, {M::Telnet});
  device->Height = 26;
  device->Steps = 1;
  edtStepHost_ = edit(kIdStepHost);
  row(t::kStepDevice, edtStepHost_, {M::Telnet})->Steps = 2;
  edtPort_ = edit(kIdPort);
  row(t::kPort, edtPort_, {M::Telnet});
  edtUrl_ = edit(kIdUrl);
  cue(row(t::kUrl, edtUrl_, {M::Http}), Wide(t::kUrlCue));
  cmbHttpMethod_ = combo(kIdHttpMethod);
  for (const wchar_t* method : {L"POST", L"GET"}) {
    SendMessageW(cmbHttpMethod_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(method));
  }
  row(t::kHttpMethod, cmbHttpMethod_, {M::Http});
  edtUser_ = edit(kIdUser);
  row(t::kUser, edtUser_, {M::Http});
  edtPassword_ = edit(kIdPassword);
  SendMessageW(edtPassword_, EM_SETPASSWORDCHAR, 0x25CF, 0);
  // Kept so that the mask can be restored after it was switched off. The answer field shares it,
  // as it is given the same character below.
  passwordChar_ = static_cast<WCHAR>(SendMessageW(edtPassword_, EM_GETPASSWORDCHAR, 0, 0));
  // The caption is made before the field it names, so that the tab order runs down the rows.
  MethodRow* password = row(t::kPassword, edtPassword_, {M::Http});
  chbShowPassword_ = AddCheck(page, Wide(t::kShowPassword), kIdShowPassword, 0, 0, 10);
  password->Beside = chbShowPassword_;
  password->BesideWidth = TextWidth(Wide(t::kShowPassword)) + 22;
  edtCommand_ = edit(kIdCommand);
  row(t::kCommand, edtCommand_, {M::Command});
  edtBody_ = edit(kIdBody);
  row(t::kBody, edtBody_, {M::Http});
  edtContentType_ = edit(kIdContentType);
  row(t::kContentType, edtContentType_, {M::Http});
  edtTlsFingerprint_ = edit(kIdTlsFingerprint);
  cue(row(t::kTlsFingerprint, edtTlsFingerprint_, {M::Http}), Wide(t::kTlsFingerprintCue));
  HWND sshNote =
      Add(page, WC_STATICW, Wide(t::kSshNote), SS_LEFT | SS_NOPREFIX, kIdSshNote, 0, 0, 10, 40);
  row(nullptr, sshNote, {M::Ssh})->Height = 40;

  // The telnet script: the list with its buttons beside it, the selected
  // step's two fields under it.
  lstScript_ = Add(page, WC_LISTVIEWW, L"",
                   WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                   kIdScript, 0, 0, 10, 10, WS_EX_CLIENTEDGE);
  SendMessageW(lstScript_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  // The wide texts stay in this array because each LVCOLUMNW points into one of them while its
  // message is sent.
  const std::wstring columns[] = {Wide(t::kChallengeColumn), Wide(t::kAnswerColumn)};
  for (int n = 0; n < 2; ++n) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(columns[n].c_str());
    column.cx = S(100);
    SendMessageW(lstScript_, LVM_INSERTCOLUMNW, n, reinterpret_cast<LPARAM>(&column));
  }
  const char* const buttons[] = {t::kScriptAdd, t::kScriptRemove, t::kScriptUp, t::kScriptDown};
  for (int n = 0; n < 4; ++n) {
    // Relies on kIdScriptAdd, kIdScriptRemove, kIdScriptUp and kIdScriptDown being consecutive in
    // this order. UpdateScriptButtons uses the same order for its indexes.
    btnScript_[n] = Add(page, WC_BUTTONW, Wide(buttons[n]), WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
                        kIdScriptAdd + n, 0, 0, 10, 10);
  }
  lblChallenge_ = caption(Wide(t::kChallenge));
  edtChallenge_ = edit(kIdChallenge);
  lblAnswer_ = caption(Wide(t::kAnswer));
  edtAnswer_ = edit(kIdAnswer);
  SendMessageW(edtAnswer_, EM_SETPASSWORDCHAR, 0x25CF, 0);
  chbShowAnswers_ = AddCheck(page, Wide(t::kShowAnswers), kIdShowAnswers, 0, 0, 10);

  guardGroup_ =
      Add(page, WC_BUTTONW, Wide(t::kGuardGroup), BS_GROUPBOX | WS_CLIPSIBLINGS, -1, 0, 0, 10, 10);
  const auto guard = [&](HWND rowCaption, HWND field) {
    MethodRow r;
    r.Caption = rowCaption;
    r.Field = field;
    guardRows_.push_back(r);
  };
  HWND holdOff = caption(Wide(t::kHoldOff));
  edtHoldOff_ = edit(kIdHoldOff);
  guard(holdOff, edtHoldOff_);
  HWND maxPerHour = caption(Wide(t::kMaxPerHour));
  edtMaxPerHour_ = edit(kIdMaxPerHour);
  guard(maxPerHour, edtMaxPerHour_);
  chbResumeGrace_ = AddCheck(page, Wide(t::kResumeGrace), kIdResumeGrace, 0, 0, 10);
  edtResumeGraceSeconds_ = edit(kIdResumeGraceSeconds);
  // Here the check box itself is the row's caption, with the seconds field beside it.
  guard(chbResumeGrace_, edtResumeGraceSeconds_);
  HWND verify = caption(Wide(t::kVerifySeconds));
  edtVerifySeconds_ = edit(kIdVerifySeconds);
  guard(verify, edtVerifySeconds_);
  HWND backoff = caption(Wide(t::kBackoffMaxSeconds));
  edtBackoffMaxSeconds_ = edit(kIdBackoffMaxSeconds);
  guard(backoff, edtBackoffMaxSeconds_);
  chbSkipWhenBeyond_ = AddCheck(page, Wide(t::kSkipWhenBeyond), kIdSkipWhenBeyond, 0, 0, 10);
  guard(nullptr, chbSkipWhenBeyond_);
  HWND quiet = caption(Wide(t::kQuietHours));
  edtQuietHours_ = edit(kIdQuietHours);
  guard(quiet, edtQuietHours_);
  SendMessageW(edtQuietHours_, EM_SETCUEBANNER, FALSE,
               reinterpret_cast<LPARAM>(Wide(t::kQuietHoursCue).c_str()));
  // back() is the quiet hours row, so this has to follow its guard call directly.
  guardRows_.back().FieldMinWidth = TextWidth(Wide(t::kQuietHoursCue)) + 8;

  // At the bottom of the z-order, and with WS_CLIPSIBLINGS, the frames do not paint over the
  // controls they surround.
  for (HWND frame : {methodGroup_, guardGroup_}) {
    SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

// Translates the combo box's index through offered_. Without a selection CB_GETCURSEL gives -1,
// and the method falls back to Telnet.
ResetMethod SettingsDialog::ChosenMethod() const {
  const auto index = SendMessageW(cmbMethod_, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= offered_.size()) return ResetMethod::Telnet;
  return offered_[static_cast<size_t>(index)];
}

// Computes in pixels at 96 dpi: the client size is converted once with U, and place converts back
// with S. It has to run again whenever the method, the shown step or scroll_ changes.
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
  const auto shownRow = [&](const MethodRow& r) {
    // Steps 1 and 2 split the ladder into its first step and the rest. A row with Steps 2 is
    // hidden while step 1 is shown and visible for step 3; 0 skips the test.
    if (r.Steps != 0 && (r.Steps == 1) != (shownStep_ == 1)) return false;
    return r.Methods.empty() ||
           std::find(r.Methods.begin(), r.Methods.end(), method) != r.Methods.end();
  };
  const auto captionWidthOf = [&](HWND rowCaption) {
    int captionWidth = TextWidth(WindowText(rowCaption));
    // The room for the box itself. The bit is set in BS_AUTOCHECKBOX as well and clear in the
    // SS_LEFT | SS_NOPREFIX style of the static captions; a static with SS_RIGHT would be taken
    // for a check box.
    if (GetWindowLongPtrW(rowCaption, GWL_STYLE) & BS_CHECKBOX) captionWidth += 20;
    return captionWidth;
  };
  // A frame's fields start after its widest caption, unless that leaves them
  // less than half of the row: then the captions wider than the original
  // column go above their fields, as does the caption of a field that would
  // be too narrow for its cue beside it.
  const auto columnOf = [&](const std::vector<MethodRow>& rows, std::initializer_list<HWND> more) {
    int widest = 0;
    for (const MethodRow& r : rows) {
      if (r.Caption == nullptr || !shownRow(r)) continue;
      const int captionWidth = captionWidthOf(r.Caption);
      // Such a caption goes above its field anyway, so it must not widen the column for the other
      // rows.
      if (groupWidth - 3 * kInset - captionWidth - kCaptionGap < r.FieldMinWidth) continue;
      widest = std::max(widest, captionWidth);
    }
    for (HWND rowCaption : more) widest = std::max(widest, captionWidthOf(rowCaption));
    const int column = widest + kCaptionGap;
    // With a groupWidth of 324 the limit is 152. A widest caption of 130 gives a column of 138;
    // one of 100 gives 108, raised to 124; one of 150 gives 158, which is too much, so the column
    // is 124 and captions wider than 120 go above their fields.
    return column <= (groupWidth - 2 * kInset) / 2 ? std::max(kCaptionWidth, column)
                                                   : kCaptionWidth;
  };
  const bool script = method == ResetMethod::Telnet;
  int captionColumn = columnOf(methodRows_, {});
  // The script's two labels use the same column but are not in methodRows_, so they are measured
  // separately.
  if (script) captionColumn = std::max(captionColumn, columnOf({}, {lblChallenge_, lblAnswer_}));
  int fieldLeft = 8 + kInset + captionColumn;
  int fieldWidth = groupWidth - kInset - captionColumn - kInset;
  // Positions are of the content; what is on show starts at the scroll position.
  const auto place = [&](HWND control, int x, int y, int w, int h) {
    SetWindowPos(control, nullptr, S(x), S(y - scroll_), S(w), S(h), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const auto show = [](HWND control, bool shown) {
    if (control != nullptr) ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
  };
  // A caption too wide for its column goes above its field, as a long form row wraps.
  const auto layRow = [&](const MethodRow& r, int y) {
    const int captionWidth = r.Caption != nullptr ? captionWidthOf(r.Caption) : 0;
    int left = fieldLeft;
    int widthLeft = fieldWidth;
    if (r.Caption != nullptr) {
      // The column is the widest caption plus 8 when it was widened for it, so that caption passes
      // this test. It fails for a caption that columnOf left out or found too wide.
      if (captionWidth > captionColumn - 4 || fieldWidth < r.FieldMinWidth) {
        place(r.Caption, 8 + kInset, y, groupWidth - 2 * kInset, 17);
        y += 19;
        left = 8 + kInset + 16;
        widthLeft = groupWidth - 2 * kInset - 16;
        // A number of the guard rails needs no more room than it has beside its caption.
        if (r.Field == edtHoldOff_ || r.Field == edtMaxPerHour_ ||
            r.Field == edtResumeGraceSeconds_ || r.Field == edtVerifySeconds_ ||
            r.Field == edtBackoffMaxSeconds_) {
          widthLeft = 80;
        }
      } else {
        place(r.Caption, 8 + kInset, y + 4, captionColumn, 17);
      }
    } else {
      left = 8 + kInset;
      widthLeft = groupWidth - 2 * kInset;
    }
    if (r.Beside != nullptr) {
      // A button beside its field is as tall as the field.
      const bool button = r.Beside == btnCheck_;
      // The control beside the field is set against the right end of the row, and the field gives
      // up its width and 4 pixels more.
      place(r.Beside, left + widthLeft - r.BesideWidth, button ? y - 1 : y + 2, r.BesideWidth,
            button ? kEditHeight + 2 : 17);
      widthLeft -= r.BesideWidth + 4;
    }
    // A combo box's height includes its drop-down list; a text takes the
    // lines it needs at the row's width.
    const bool combo = r.Field == cmbMethod_ || r.Field == cmbHttpMethod_ || r.Field == cmbStep_;
    const bool text = r.Field == lblDevice_ || GetDlgCtrlID(r.Field) == kIdSshNote;
    // Height is the least a text row gets; a text that wraps into more lines at this width pushes
    // the following rows down.
    const int height =
        text ? std::max(r.Height, TextHeight(WindowText(r.Field), widthLeft)) : r.Height;
    // The combo box gets 120 for its list, yet the next row starts after r.Height, since the list
    // only covers the rows while it is open.
    place(r.Field, left, y, widthLeft, combo ? 120 : height);
    return y + height + kGap;
  };

  int y = 8;
  const int methodTop = y;
  y += 20;
  for (const MethodRow& r : methodRows_) {
    const bool shown = shownRow(r);
    show(r.Caption, shown);
    show(r.Field, shown);
    show(r.Beside, shown);
    // A hidden row leaves y as it is, so the rows after it close up.
    if (shown) y = layRow(r, y);
  }
  for (HWND control : {lstScript_, btnScript_[0], btnScript_[1], btnScript_[2], btnScript_[3],
                       lblChallenge_, edtChallenge_, lblAnswer_, edtAnswer_, chbShowAnswers_}) {
    show(control, script);
  }
  if (script) {
    constexpr int kButtonWidth = 75;
    constexpr int kButtonHeight = 23;
    const int listWidth = groupWidth - 2 * kInset - kButtonWidth - kGap;
    // Four buttons of 23 with gaps of 2 make 98. The last one starts at 75 and ends level with the
    // list.
    const int listHeight = 4 * kButtonHeight + 3 * 2;
    place(lstScript_, 8 + kInset, y, listWidth, listHeight);
    // Worked out in the window's own pixels, as LVM_SETCOLUMNWIDTH takes them. Room for a vertical
    // scroll bar is set aside, so that its appearance does not call for a horizontal one.
    const int columnWidth = (S(listWidth) - GetSystemMetrics(SM_CXVSCROLL) - 4) / 2;
    for (int n = 0; n < 2; ++n) SendMessageW(lstScript_, LVM_SETCOLUMNWIDTH, n, columnWidth);
    for (int n = 0; n < 4; ++n) {
      place(btnScript_[n], 8 + groupWidth - kInset - kButtonWidth, y + n * (kButtonHeight + 2),
            kButtonWidth, kButtonHeight);
    }
    y += listHeight + kGap;
    place(lblChallenge_, 8 + kInset, y + 4, captionColumn, 17);
    place(edtChallenge_, fieldLeft, y, fieldWidth, kEditHeight);
    y += kEditHeight + kGap;
    place(lblAnswer_, 8 + kInset, y + 4, captionColumn, 17);
    place(edtAnswer_, fieldLeft, y, fieldWidth, kEditHeight);
    y += kEditHeight + kGap;
    place(chbShowAnswers_, 8 + kInset, y, groupWidth - 2 * kInset, 17);
    y += 17 + kGap;
  }
  place(methodGroup_, 8, methodTop, groupWidth, y + 4 - methodTop);
  y += 4 + 8;

  const int guardTop = y;
  y += 20;
  // layRow reads these three variables by reference, so they have to be set for the second frame
  // before its rows are laid.
  captionColumn = columnOf(guardRows_, {});
  fieldLeft = 8 + kInset + captionColumn;
  fieldWidth = groupWidth - kInset - captionColumn - kInset;
  for (const MethodRow& r : guardRows_) y = layRow(r, y);
  place(guardGroup_, 8, guardTop, groupWidth, y + 4 - guardTop);
  contentHeight_ = y + 4 + 8;

  // The scroll bar stays (greyed while everything fits), so that the width
  // does not change with the method.
  const int most = std::max(0, contentHeight_ - viewHeight);
  // A switch to a method with fewer rows can leave the page scrolled past its new end. The content
  // height does not depend on scroll_, so the second pass finds scroll_ equal to most and goes no
  // deeper; it also sets the scroll bar, hence the return.
  if (scroll_ > most) {
    scroll_ = most;
    LayoutRestartPage();
    return;
  }
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // The largest position Windows allows is nMax - nPage + 1. At 96 dpi, content of 500 in a view
  // of 304 gives 499 - 304 + 1 = 196, the same as most.
  info.nMax = S(contentHeight_) - 1;
  info.nPage = static_cast<UINT>(client.bottom);
  info.nPos = S(scroll_);
  SetScrollInfo(page, SB_VERT, &info, TRUE);
  InvalidateRect(page, nullptr, TRUE);
}

// Takes any position and clamps it to the content, so callers need no range checks. The limit uses
// contentHeight_ from the last layout. When the position does not change, nothing is laid out
// again.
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
  // The thumb's position is fetched here because the scroll message itself carries just 16 bits of
  // it.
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
      // nTrackPos is in the window's pixels, scroll_ in pixels at 96 dpi: at 144 dpi a thumb at
      // 150 means position 100.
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
  // One notch of 120 moves the page by 40 pixels, upwards for a positive delta. The multiplication
  // comes first, so a fine wheel's delta of 30 still gives 10 instead of 0.
  ScrollRestartPage(scroll_ - delta * 40 / WHEEL_DELTA);
  return true;
}

// Scrolls just far enough to leave 8 pixels between the control and the edge of the view. Controls
// whose parent is not the restart page are ignored.
void SettingsDialog::EnsureVisible(HWND control) {
  HWND page = page_[static_cast<int>(DialogPage::Restart)];
  if (GetParent(control) != page) return;
  RECT rect{};
  GetWindowRect(control, &rect);
  // A RECT is passed as its two corner points. The result is relative to what is on show, so
  // scroll_ is added back below.
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
  RECT client{};
  GetClientRect(page, &client);
  const int top = U(rect.top);
  const int bottom = U(rect.bottom);
  const int view = U(client.bottom);
  if (top < 0) {
    ScrollRestartPage(scroll_ + top - 8);
  } else if (bottom > view) {
    // With scroll_ at 40, a view of 300 and a bottom at 350, the new position is 98; the control
    // then ends at 292.
    ScrollRestartPage(scroll_ + bottom - view + 8);
  }
}

int SettingsDialog::SelectedStep() const {
  // The search begins before the first row, and the result is -1 when no row is selected.
  return static_cast<int>(
      SendMessageW(lstScript_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::wstring SettingsDialog::ListAnswer(const ScriptStep& step) const {
  return Wide(ListedAnswer(Utf8FromWide(step.Answer.Text), Checked(chbShowAnswers_)));
}

// Rebuilds the list from script_ and selects the given row; an index outside the script selects
// none.
void SettingsDialog::FillScriptList(int select) {
  // Emptying and filling the list can raise selection changes; the flag keeps LoadStep from
  // running on a half-filled list.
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
  // Called here as well because no selection notification comes when select is out of range, and
  // the fields must still be emptied and disabled.
  LoadStep();
  UpdateScriptButtons();
}

void SettingsDialog::LoadStep() {
  if (loadingStep_) return;
  const int row = SelectedStep();
  const bool any = row >= 0 && row < static_cast<int>(script_.size());
  // Setting the texts raises EN_CHANGE, which would otherwise have StoreStepText write them back
  // into the script while they are being loaded.
  loadingStep_ = true;
  SetWindowTextW(edtChallenge_, any ? script_[row].Challenge.Text.c_str() : L"");
  SetWindowTextW(edtAnswer_, any ? script_[row].Answer.Text.c_str() : L"");
  loadingStep_ = false;
  for (HWND control : {lblChallenge_, edtChallenge_, lblAnswer_, edtAnswer_}) {
    EnableWindow(control, any);
  }
}

// Copies an edited field into script_ and into its list cell. Only Text changes; Bytes stay as
// loaded, for ShownLadderStep to hand to FieldBytes.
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
  const int row = AddedStepRow(SelectedStep(), static_cast<int>(script_.size()));
  script_.insert(script_.begin() + row, ScriptStep{});
  FillScriptList(row);
  // Comes after FillScriptList, whose LoadStep enables the field; a disabled control cannot take
  // the focus.
  Focus(edtChallenge_);
}

void SettingsDialog::RemoveScriptStep() {
  const int row = SelectedStep();
  if (row < 0) return;
  script_.erase(script_.begin() + row);
  // The size passed is the one after the removal, so the selection is worked out for the shortened
  // script.
  FillScriptList(SelectedAfterRemoval(row, static_cast<int>(script_.size())));
}

void SettingsDialog::MoveScriptStep(int delta) {
  const int row = SelectedStep();
  const int target = MoveTarget(row, delta, static_cast<int>(script_.size()));
  // A negative target means there is nothing to move. This also has to cover row being -1, as row
  // is used as an index right after.
  if (target < 0) return;
  // Swaps whole steps, so the loaded Bytes move along with the text they belong to.
  std::swap(script_[row], script_[target]);
  FillScriptList(target);
}

void SettingsDialog::UpdateScriptButtons() {
  const ScriptButtons enabled = ScriptButtonsFor(SelectedStep(), static_cast<int>(script_.size()));
  // Index 0, the add button, is left alone and so stays enabled whatever is selected.
  EnableWindow(btnScript_[1], enabled.Remove);
  EnableWindow(btnScript_[2], enabled.Up);
  EnableWindow(btnScript_[3], enabled.Down);
}

}  // namespace pingard::win32::settings_dialog
