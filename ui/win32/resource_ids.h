// Identifiers of the Windows program's resources (pingard.rc and the code).
#pragma once

// The tray pictures: normal, a reset under way, the last reset failed. The
// first icon is also the program's icon in Explorer.
#define PINGARD_ICON_NORMAL 1
#define PINGARD_ICON_RESET 2
#define PINGARD_ICON_FAILED 3

// 32-bit pictures with alpha: the banner of edition 1.04, the logo of 1.0.
#define PINGARD_BITMAP_BANNER 10
#define PINGARD_BITMAP_LOGO 11
