// The settings dialog of the Windows tray program: the same pages, fields,
// checks and Czech texts as the Qt dialog, in plain Win32.
#pragma once

#include <windows.h>

#include "core/settings.h"
#include "ui/model/capabilities.h"
#include "ui/model/reset_check_run.h"

namespace pingard::win32 {

// Shows the dialog modally over owner, filled from owner.CurrentSettings(),
// offering what can (the build's capabilities) allows.
// On "OK" with every field accepted, hands the settings to ApplySettings
// (which puts them in force and saves them) and returns true; a write that
// fails is shown in an error box and the dialog stays open. "Storno" or
// closing the dialog returns false and changes nothing. check: how
// kCheck tries the restart step shown (CheckResetStep); empty: the
// button is not offered.
bool RunSettingsDialog(HWND owner, ISettingsOwner& settingsOwner, const Capabilities& can,
                       ResetCheckFunction check = {});

}  // namespace pingard::win32
