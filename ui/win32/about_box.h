#pragma once

#include <windows.h>

#include "ui/model/edition.h"

namespace pingard::win32 {

// The About box: program name, version and publisher of the edition, laid
// out as in the Qt program. It has no buttons and closes only with the
// caption's close button (or Alt+F4): Esc and Enter leave it open. Modal over
// owner.
void RunAboutBox(HWND owner, const Edition& edition);

}  // namespace pingard::win32
