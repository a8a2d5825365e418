// The checks page: how each host is probed, how many hosts make the link
// down, and when it counts as degraded. Each host row holds the list of
// checks and the one field the chosen check uses; the numbers below share
// one column at the page's right edge.
#include <algorithm>
#include <string>
#include <vector>

#include "ui/model/settings_presenter.h"
#include "ui/model/settings_texts.h"
#include "ui/win32/settings_dialog_window.h"

namespace pingard::win32::settings_dialog {

namespace {

constexpr int kRowStep = 26;
constexpr int kCaptionLeft = kFrameLeft + 8;
constexpr int kNumberWidth = 60;
constexpr int kPortWidth = 70;
constexpr int kComboListHeight = 120;
// A combo box is wider than its longest entry by its arrow and borders.
constexpr int kComboExtra = 28;
// Room for a URL beside its caption; the pages grow to give it that.
constexpr int kCheckFieldMinWidth = 160;

// The caption of a check's parameter field, by its index (ParameterIndex).
const char* ParameterCaption(int index) {
  constexpr const char* kCaptions[kCheckParameterCount] = {t::kCheckPort, t::kCheckQuery,
                                                           t::kCheckUrl};
  return kCaptions[index];
}

// Where a row holds the parameter's caption and field; -1: ping has none.
int ParameterIndex(CheckParameter parameter) {
  switch (parameter) {
    case CheckParameter::Port:
      return 0;
    case CheckParameter::Query:
      return 1;
    case CheckParameter::Url:
      return 2;
    case CheckParameter::None:
      break;
  }
  return -1;
}

}  // namespace

void SettingsDialog::BuildChecksPage(HWND page) {
  const auto caption = [&](const std::wstring& text) {
    return Add(page, WC_STATICW, text, SS_LEFT | SS_NOPREFIX, -1, 0, 0, 10, kLabelHeight);
  };
  const auto edit = [&](int id) {
    return Add(page, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, id, 0, 0, 10, kEditHeight,
               WS_EX_CLIENTEDGE);
  };
  offeredChecks_ = OfferedChecks();
  hostsGroup_ =
      Add(page, WC_BUTTONW, Wide(t::kHosts), BS_GROUPBOX | WS_CLIPSIBLINGS, -1, 0, 0, 10, 10);
  for (int n = 0; n < kHostCount; ++n) {
    CheckRow& row = checkRows_[static_cast<size_t>(n)];
    row.Title = caption(Wide(t::HostTabTitle(n)));
    row.Caption = caption(Wide(t::kHostCheck));
    row.List = Add(page, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                   kIdHostCheck + n, 0, 0, 10, kComboListHeight);
    for (HostCheck check : offeredChecks_) {
      SendMessageW(row.List, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Wide(CheckCaption(check)).c_str()));
    }
    constexpr int kIds[kCheckParameterCount] = {kIdCheckPort, kIdCheckQuery, kIdCheckUrl};
    for (int p = 0; p < kCheckParameterCount; ++p) {
      row.ParameterCaption[static_cast<size_t>(p)] = caption(Wide(ParameterCaption(p)));
      row.Parameter[static_cast<size_t>(p)] = edit(kIds[p] + n);
    }
    SendMessageW(row.Url(), EM_SETCUEBANNER, FALSE,
                 reinterpret_cast<LPARAM>(Wide(t::kUrlCue).c_str()));
  }
  lblMinHostsDown_ = caption(Wide(t::kMinHostsDown));
  edtMinHostsDown_ = edit(kIdMinHostsDown);

  degradedGroup_ = Add(page, WC_BUTTONW, Wide(t::kDegradedGroup), BS_GROUPBOX | WS_CLIPSIBLINGS, -1,
                       0, 0, 10, 10);
  lblDegradedWindow_ = caption(Wide(t::kDegradedWindow));
  edtDegradedWindow_ = edit(kIdDegradedWindow);
  lblDegradedLossPercent_ = caption(Wide(t::kDegradedLossPercent));
  edtDegradedLossPercent_ = edit(kIdDegradedLossPercent);
  lblDegradedRttMs_ = caption(Wide(t::kDegradedRttMs));
  edtDegradedRttMs_ = edit(kIdDegradedRttMs);
  chbDegradedReset_ = AddCheck(page, Wide(t::kDegradedReset), kIdDegradedReset, 0, 0, 10);
  lblDegradedResetAfterSeconds_ = caption(Wide(t::kDegradedResetAfterSeconds));
  edtDegradedResetAfterSeconds_ = edit(kIdDegradedResetAfterSeconds);
  for (HWND frame : {hostsGroup_, degradedGroup_}) {
    SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  LayoutChecksPage(true);
}

SettingsDialog::CheckColumns SettingsDialog::ChecksColumns() const {
  // The host rows: title, "Kontrola:" and the list, then the parameter's
  // caption and its field to the right edge; every row's columns line up.
  CheckColumns c;
  for (int n = 0; n < kHostCount; ++n) {
    c.TitleWidth = std::max(c.TitleWidth, TextWidth(Wide(t::HostTabTitle(n))));
  }
  for (HostCheck check : OfferedChecks()) {
    c.ListWidth = std::max(c.ListWidth, TextWidth(Wide(CheckCaption(check))) + kComboExtra);
  }
  for (int p = 0; p < kCheckParameterCount; ++p) {
    c.ParameterWidth = std::max(c.ParameterWidth, TextWidth(Wide(ParameterCaption(p))));
  }
  c.CaptionLeft = kCaptionLeft + c.TitleWidth + kCaptionGap;
  c.CaptionWidth = TextWidth(Wide(t::kHostCheck));
  c.ListLeft = c.CaptionLeft + c.CaptionWidth + 4;
  c.ParameterLeft = c.ListLeft + c.ListWidth + kCaptionGap;
  c.FieldLeft = c.ParameterLeft + c.ParameterWidth + 4;
  return c;
}

int SettingsDialog::ChecksFrameWidth() const {
  return ChecksColumns().FieldLeft + kCheckFieldMinWidth + 8 - kFrameLeft;
}

int SettingsDialog::LayoutChecksPage(bool place) {
  const auto put = [&](HWND control, int x, int y, int w, int h) {
    if (place) {
      SetWindowPos(control, nullptr, S(x), S(y), S(w), S(h), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  };
  const int right = kFrameLeft + frameWidth_ - 8;
  const CheckColumns c = ChecksColumns();
  int y = 8;
  const int hostsTop = y;
  y += 20;
  for (int n = 0; n < kHostCount; ++n) {
    const CheckRow& row = checkRows_[static_cast<size_t>(n)];
    put(row.Title, kCaptionLeft, y + 4, c.TitleWidth, kLabelHeight);
    put(row.Caption, c.CaptionLeft, y + 4, c.CaptionWidth, kLabelHeight);
    put(row.List, c.ListLeft, y, c.ListWidth, kComboListHeight);
    for (int p = 0; p < kCheckParameterCount; ++p) {
      put(row.ParameterCaption[static_cast<size_t>(p)], c.ParameterLeft, y + 4, c.ParameterWidth,
          kLabelHeight);
      // A port needs no more room than a number does.
      const int width = p == 0 ? kPortWidth : right - c.FieldLeft;
      put(row.Parameter[static_cast<size_t>(p)], c.FieldLeft, y, width, kEditHeight);
    }
    y += kRowStep;
  }
  put(hostsGroup_, kFrameLeft, hostsTop, frameWidth_, y + 2 - hostsTop);

  // The numbers: a caption that does not fit beside its field takes more
  // lines, with the field beside its last one.
  const int numberLeft = right - kNumberWidth;
  const int captionWidth = numberLeft - kCaptionGap - kCaptionLeft;
  const auto numberRow = [&](HWND rowCaption, const char* text, HWND field) {
    const int height = std::max(kLabelHeight, TextHeight(Wide(text), captionWidth));
    put(rowCaption, kCaptionLeft, y + 4, captionWidth, height);
    put(field, numberLeft, y + height - kLabelHeight, kNumberWidth, kEditHeight);
    y += std::max(kEditHeight, 4 + height + 4) + 4;
  };
  y += 2 + 8;
  numberRow(lblMinHostsDown_, t::kMinHostsDown, edtMinHostsDown_);

  y += 6;
  const int groupTop = y;
  y += 20;
  numberRow(lblDegradedWindow_, t::kDegradedWindow, edtDegradedWindow_);
  numberRow(lblDegradedLossPercent_, t::kDegradedLossPercent, edtDegradedLossPercent_);
  numberRow(lblDegradedRttMs_, t::kDegradedRttMs, edtDegradedRttMs_);
  put(chbDegradedReset_, kCaptionLeft, y + 2, right - kCaptionLeft, 17);
  y += 24;
  numberRow(lblDegradedResetAfterSeconds_, t::kDegradedResetAfterSeconds,
            edtDegradedResetAfterSeconds_);
  put(degradedGroup_, kFrameLeft, groupTop, frameWidth_, y + 2 - groupTop);
  return y + 2 + 8;
}

void SettingsDialog::FillChecksPage() {
  const DialogEntry entry = EntryFromSettings(shown_);
  for (int n = 0; n < kHostCount; ++n) {
    const CheckEntry& c = entry.Checks[static_cast<size_t>(n)];
    const CheckRow& row = checkRows_[static_cast<size_t>(n)];
    const auto at = std::find(offeredChecks_.begin(), offeredChecks_.end(), c.Check);
    SendMessageW(row.List, CB_SETCURSEL,
                 at != offeredChecks_.end() ? static_cast<WPARAM>(at - offeredChecks_.begin()) : 0,
                 0);
    SetWindowTextW(row.Port(), Wide(c.Port).c_str());
    SetWindowTextW(row.Query(), Shown(c.Query).c_str());
    SetWindowTextW(row.Url(), Shown(c.Url).c_str());
    ShowCheckParameter(n);
  }
  SetWindowTextW(edtMinHostsDown_, Wide(entry.MinHostsDown).c_str());
  SetWindowTextW(edtDegradedWindow_, Wide(entry.DegradedWindow).c_str());
  SetWindowTextW(edtDegradedLossPercent_, Wide(entry.DegradedLossPercent).c_str());
  SetWindowTextW(edtDegradedRttMs_, Wide(entry.DegradedRttMs).c_str());
  SetChecked(chbDegradedReset_, entry.DegradedReset);
  SetWindowTextW(edtDegradedResetAfterSeconds_, Wide(entry.DegradedResetAfterSeconds).c_str());
  for (HWND control : {lblDegradedResetAfterSeconds_, edtDegradedResetAfterSeconds_}) {
    EnableWindow(control, DegradedResetAfterEnabled(entry));
  }
}

HostCheck SettingsDialog::ChosenCheck(int host) const {
  const auto index = SendMessageW(checkRows_[static_cast<size_t>(host)].List, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= offeredChecks_.size()) return HostCheck::Icmp;
  return offeredChecks_[static_cast<size_t>(index)];
}

void SettingsDialog::ShowCheckParameter(int host) {
  const CheckRow& row = checkRows_[static_cast<size_t>(host)];
  const int chosen = ParameterIndex(CheckParameterOf(ChosenCheck(host)));
  for (int p = 0; p < kCheckParameterCount; ++p) {
    const bool shown = p == chosen;
    for (HWND control :
         {row.ParameterCaption[static_cast<size_t>(p)], row.Parameter[static_cast<size_t>(p)]}) {
      EnableWindow(control, shown);
      ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
    }
  }
}

bool SettingsDialog::OnChecksCommand(int id, int code) {
  if (id >= kIdHostCheck && id < kIdHostCheck + kHostCount) {
    if (code == CBN_SELCHANGE) ShowCheckParameter(id - kIdHostCheck);
    return true;
  }
  if (id == kIdDegradedReset) {
    // The delay only counts while a degraded link restarts the device.
    if (code == BN_CLICKED) {
      DialogEntry entry;
      entry.DegradedReset = Checked(chbDegradedReset_);
      for (HWND control : {lblDegradedResetAfterSeconds_, edtDegradedResetAfterSeconds_}) {
        EnableWindow(control, DegradedResetAfterEnabled(entry));
      }
    }
    return true;
  }
  return false;
}

void SettingsDialog::ChecksEntry(DialogEntry& e) const {
  for (int n = 0; n < kHostCount; ++n) {
    const CheckRow& row = checkRows_[static_cast<size_t>(n)];
    const HostSettings& shown = shown_.Hosts[static_cast<size_t>(n)];
    CheckEntry& c = e.Checks[static_cast<size_t>(n)];
    c.Check = ChosenCheck(n);
    c.Port = TextIn(row.Port());
    // A query or URL left alone keeps the file's bytes.
    c.Query = FieldBytes(TextIn(row.Query()), shown.Query);
    c.Url = FieldBytes(TextIn(row.Url()), shown.Url);
  }
  e.MinHostsDown = TextIn(edtMinHostsDown_);
  e.DegradedWindow = TextIn(edtDegradedWindow_);
  e.DegradedLossPercent = TextIn(edtDegradedLossPercent_);
  e.DegradedRttMs = TextIn(edtDegradedRttMs_);
  e.DegradedReset = Checked(chbDegradedReset_);
  e.DegradedResetAfterSeconds = TextIn(edtDegradedResetAfterSeconds_);
}

}  // namespace pingard::win32::settings_dialog
