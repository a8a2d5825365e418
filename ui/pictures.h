#pragma once

#include <QIcon>
#include <QPixmap>
#include <array>

#include "ui/model/tray_view.h"

namespace pingard {

// The tray images (ImageList1): 0 normal, 1 a reset under way, 2 the last reset
// failed. Each icon holds pixmaps from 16 x 16 up; the 16 x 16 one is drawn on
// the pixel grid, the larger ones come from a finer drawing.
std::array<QIcon, kTrayImageCount> TrayImages();

// The program icon: the picture of tray image 0.
QIcon ProgramIcon();

// The publisher's logo (About box of edition 1.0), 170 x 73, transparent ground.
QPixmap LogoPicture();
// The banner of edition 1.04, 268 x 69.
QPixmap BannerPicture();

// Button glyphs of the settings dialog.
QIcon OkGlyph();
QIcon CancelGlyph();

}  // namespace pingard
