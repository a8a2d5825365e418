#pragma once

#include <windows.h>

#include "ui/model/edition.h"

namespace pingard::win32 {

// The About box: program name, version and publisher of the edition, laid
// out as in the Qt program. It has no buttons; Esc, Enter and the caption's
// close button (or Alt+F4) close it. Modal over owner.
void RunAboutBox(HWND owner, const Edition& edition);

}  // namespace pingard::win32
