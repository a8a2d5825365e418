#include "ui/win32/pictures.h"

#include <cstdint>

#include "ui/win32/resource_ids.h"

namespace pingard::win32 {

HICON TrayImage(int index, int size) {
  static constexpr int kIds[kTrayImageCount] = {PINGARD_ICON_NORMAL, PINGARD_ICON_RESET,
                                                PINGARD_ICON_FAILED};
  if (index < 0 || index >= kTrayImageCount) index = 0;
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIds[index]),
                                       IMAGE_ICON, size, size, LR_SHARED));
}

HBITMAP LoadPicture(int resourceId) {
  auto* bitmap =
      static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId),
                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return nullptr;
  // AlphaBlend wants the colours multiplied by their alpha already; the
  // files keep them straight.
  DIBSECTION section{};
  if (GetObjectW(bitmap, sizeof section, &section) == sizeof section &&
      section.dsBm.bmBitsPixel == 32 && section.dsBm.bmBits) {
    auto* pixel = static_cast<uint8_t*>(section.dsBm.bmBits);
    const size_t count =
        static_cast<size_t>(section.dsBm.bmWidth) * static_cast<size_t>(section.dsBm.bmHeight);
    for (size_t n = 0; n < count; ++n, pixel += 4) {
      const unsigned alpha = pixel[3];
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(pixel[c] * alpha / 255);
    }
  }
  return bitmap;
}

void DrawPicture(HDC dc, HBITMAP picture, const RECT& where) {
  if (!picture) return;
  BITMAP info{};
  GetObjectW(picture, sizeof info, &info);
  HDC source = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(source, picture);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, where.left, where.top, where.right - where.left, where.bottom - where.top, source,
             0, 0, info.bmWidth, info.bmHeight, blend);
  SelectObject(source, old);
  DeleteDC(source);
}

}  // namespace pingard::win32
