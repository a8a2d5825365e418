// The Windows program's message boxes, with the Qt program's captions and
// texts (see ui/model/message_texts.h for the texts).
#pragma once

#include <windows.h>

#include <string>

namespace pingard::win32 {

// An error box: error icon, one OK button.
void ErrorBox(HWND owner, const char* caption, const std::string& text);
// The general error box: caption "Pingard".
void GeneralErrorBox(HWND owner, const std::string& text);
// A question with the buttons "Ano" and "Ne" (the default), caption
// "Pingard"; true when the answer is "Ano".
bool ConfirmBox(HWND owner, const std::string& text);
// A notice with one OK button, caption "Pingard".
void InformationBox(HWND owner, const std::string& text);

}  // namespace pingard::win32
