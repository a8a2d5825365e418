#include "ui/win32/message_boxes.h"

#include "platform/wide_text.h"
#include "ui/model/message_boxes.h"
#include "ui/model/message_texts.h"

namespace pingard::win32 {

namespace {

// The system's boxes name their buttons in the system's language: while a
// question is shown, a hook on this thread names them in Czech as soon as
// the box is activated.
HHOOK gButtonsHook = nullptr;

LRESULT CALLBACK NameButtons(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    auto* box = reinterpret_cast<HWND>(wParam);
    SetDlgItemTextW(box, IDYES, WideFromUtf8(kYesCaption).c_str());
    SetDlgItemTextW(box, IDNO, WideFromUtf8(kNoCaption).c_str());
  }
  return CallNextHookEx(gButtonsHook, code, wParam, lParam);
}

int ShowBox(HWND owner, const char* caption, const std::string& text, UINT type) {
  return MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                     type | MB_SETFOREGROUND);
}

}  // namespace

void ErrorBox(HWND owner, const char* caption, const std::string& text) {
  ShowBox(owner, caption, text, MB_OK | MB_ICONERROR);
}

void GeneralErrorBox(HWND owner, const std::string& text) {
  ErrorBox(owner, kGeneralErrorCaption, text);
}

bool ConfirmBox(HWND owner, const std::string& text) {
  HHOOK outer = gButtonsHook;
  gButtonsHook = SetWindowsHookExW(WH_CBT, &NameButtons, nullptr, GetCurrentThreadId());
  const int answer =
      ShowBox(owner, kGeneralErrorCaption, text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
  if (gButtonsHook) UnhookWindowsHookEx(gButtonsHook);
  gButtonsHook = outer;
  return answer == IDYES;
}

void InformationBox(HWND owner, const std::string& text) {
  ShowBox(owner, kGeneralErrorCaption, text, MB_OK | MB_ICONINFORMATION);
}

}  // namespace pingard::win32
