#include "ui/win32/about_box.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "ui/model/tray_texts.h"
#include "ui/win32/form_style.h"
#include "ui/win32/pictures.h"
#include "ui/win32/resource_ids.h"

namespace pingard::win32 {

namespace {

constexpr int kLineHeight = 13;

struct AboutState {
  const Edition* TheEdition = nullptr;
  UINT Dpi = 96;
  HFONT Font = nullptr;
  HFONT ProductFont = nullptr;
  HBITMAP Logo = nullptr;
  RECT LogoRect{};   // at 96 dpi
  RECT FrameRect{};  // the sunken frame around the name and version, at 96 dpi
};

// A line centred in its place; our face may be wider than the one the box
// was drawn for, so a line too long for its place grows on both sides
// rather than wrap or lose letters.
void CentredLine(HWND box, const AboutState& state, const std::string& text, int left, int top,
                 int width) {
  const std::wstring wide = WideFromUtf8(text);
  HWND label = CreateLabel(box, wide, SS_CENTER, state.Font);
  const int needed = TextWidth(box, state.Font, wide) + Scaled(2, state.Dpi);
  const int scaledWidth = std::max(Scaled(width, state.Dpi), needed);
  const int scaledLeft = Scaled(left + width / 2, state.Dpi) - scaledWidth / 2;
  SetWindowPos(label, nullptr, scaledLeft, Scaled(top, state.Dpi), scaledWidth,
               Scaled(kLineHeight, state.Dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT ScaledRect(const RECT& r, UINT dpi) {
  return RECT{Scaled(r.left, dpi), Scaled(r.top, dpi), Scaled(r.right, dpi), Scaled(r.bottom, dpi)};
}

void Build(HWND box, AboutState& state) {
  const Edition& edition = *state.TheEdition;
  state.Dpi = WindowDpi(box);
  state.Font = CreateFormFont(state.Dpi);
  state.ProductFont = CreateFormFont(state.Dpi, 13, true);
  SetWindowTextW(box, WideFromUtf8(kAboutTitle).c_str());
  SendMessageW(box, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(TrayImage(0, GetSystemMetrics(SM_CXSMICON))));
  SizeAndCentre(box, kAboutClientWidth, edition.AboutClientHeight, state.Dpi);

  const bool firstEdition = edition.HasLogo;  // edition 1.0 lays the box out differently
  state.FrameRect = RECT{7, 8, 7 + 180, 8 + (firstEdition ? 73 : 57)};

  HWND product = CreateLabel(box, WideFromUtf8(kProductName), SS_LEFT, state.ProductFont);
  const int productWidth = TextWidth(box, state.ProductFont, WideFromUtf8(kProductName));
  SetWindowPos(product, HWND_TOP, Scaled(20, state.Dpi), Scaled(16, state.Dpi), productWidth,
               Scaled(16, state.Dpi), SWP_NOACTIVATE);

  CentredLine(box, state, edition.VersionLine, 21, 40, 154);
  if (firstEdition) {
    CentredLine(box, state, edition.BuildDateLine, 21, 56, 154);
    state.Logo = LoadPicture(PINGARD_BITMAP_LOGO);
    state.LogoRect = RECT{12, 88, 12 + 170, 88 + 73};
    CentredLine(box, state, edition.PublisherLine, 22, 168, 150);
    CentredLine(box, state, edition.WebLine, 22, 184, 150);
    CentredLine(box, state, edition.EmailLine, 22, 200, 150);
  } else {
    CentredLine(box, state, edition.PublisherLine, 8, 80, 177);
    CentredLine(box, state, edition.RightsLine, 8, 96, 177);
    CentredLine(box, state, edition.WebLine, 22, 112, 150);
    CentredLine(box, state, edition.EmailLine, 22, 128, 150);
  }
}

INT_PTR CALLBACK AboutProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<AboutState*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(box, DWLP_USER, lParam);
      Build(box, *reinterpret_cast<AboutState*>(lParam));
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(box, &paint);
      if (state) {
        RECT frame = ScaledRect(state->FrameRect, state->Dpi);
        DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
        if (state->Logo) DrawPicture(dc, state->Logo, ScaledRect(state->LogoRect, state->Dpi));
      }
      EndPaint(box, &paint);
      return TRUE;
    }
    case WM_COMMAND:
      // The dialog manager turns Enter into IDOK and Esc into IDCANCEL: the
      // box stays open. (The program's exit ends its modal loop with the
      // quit message.)
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return TRUE;
      break;
    case WM_CLOSE:
      // The caption's close button and Alt+F4.
      EndDialog(box, IDCANCEL);
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

// A dialog template with no controls: they are made in WM_INITDIALOG at the
// box's dpi. Its size in dialog units is replaced there.
std::vector<uint16_t> EmptyTemplate() {
  std::vector<uint16_t> words(sizeof(DLGTEMPLATE) / 2 + 3, 0);  // + menu, class, title
  auto* dialog = reinterpret_cast<DLGTEMPLATE*>(words.data());
  dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  return words;
}

}  // namespace

void RunAboutBox(HWND owner, const Edition& edition) {
  AboutState state;
  state.TheEdition = &edition;
  std::vector<uint16_t> dialogTemplate = EmptyTemplate();
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                          reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), owner,
                          &AboutProc, reinterpret_cast<LPARAM>(&state));
  DeleteObject(state.Font);
  DeleteObject(state.ProductFont);
  if (state.Logo) DeleteObject(state.Logo);
}

}  // namespace pingard::win32
