// The Windows program's pictures, from its resources (pingard.rc).
#pragma once

#include <windows.h>

#include "ui/model/tray_view.h"

namespace pingard::win32 {

// Tray image index (0 normal, 1 reset under way, 2 last reset failed) at the
// given size in pixels. Shared icons: never destroyed.
HICON TrayImage(int index, int size);

// A picture with a transparent ground, ready for DrawPicture; nullptr when the
// resource is missing. The caller deletes it (DeleteObject).
HBITMAP LoadPicture(int resourceId);
// Draws a picture scaled into the rectangle, blended over what is there.
void DrawPicture(HDC dc, HBITMAP picture, const RECT& where);

}  // namespace pingard::win32
