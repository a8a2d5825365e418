// What the Windows program's forms share: the font, sizes in pixels at 96 dpi
// scaled to the window's dpi, labels and centring.
#pragma once

#include <windows.h>

#include <string>

namespace pingard::win32 {

// The dpi of the monitor a window is on (the system's before Windows 10).
UINT WindowDpi(HWND window);
// A length in pixels at 96 dpi, at dpi.
int Scaled(int pixels, UINT dpi);

// The forms' font: a sans serif face 11 pixels high at 96 dpi (8 points).
// The caller deletes it (DeleteObject).
HFONT CreateFormFont(UINT dpi, int pixelHeight = 11, bool bold = false);

// A static text control, plain text (no '&' prefixes), with the given font.
HWND CreateLabel(HWND parent, const std::wstring& text, DWORD style, HFONT font);
// Places a child at client coordinates given at 96 dpi.
void PlaceChild(HWND child, int left, int top, int width, int height, UINT dpi);
// The width in pixels of text in font.
int TextWidth(HWND window, HFONT font, const std::wstring& text);

// Sizes a top-level window so that its client area is width x height pixels
// at 96 dpi (with its menu bar, if it has one) and centres it in the work
// area of its monitor.
void SizeAndCentre(HWND window, int width, int height, UINT dpi);

}  // namespace pingard::win32
