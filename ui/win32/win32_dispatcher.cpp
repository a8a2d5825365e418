#include "ui/win32/win32_dispatcher.h"

#include <stdexcept>
#include <utility>

namespace pingard::win32 {

namespace {

constexpr UINT kRunQueued = WM_APP + 1;
constexpr const wchar_t* kClassName = L"PingardDispatcher";

void RegisterDispatcherClass(HINSTANCE instance, WNDPROC proc) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  // A second registration (a second dispatcher) fails harmlessly.
  RegisterClassExW(&windowClass);
}

}  // namespace

Win32Dispatcher::Win32Dispatcher() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterDispatcherClass(instance, &Win32Dispatcher::WindowProc);
  window_ =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!window_) throw std::runtime_error("Unable to create the dispatcher's window");
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Dispatcher::~Win32Dispatcher() {
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

void Win32Dispatcher::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  if (wakeUpPosted_) return;
  // A full message queue refuses the message: the next Post tries again.
  wakeUpPosted_ = PostMessageW(window_, kRunQueued, 0, 0) != 0;
}

void Win32Dispatcher::RunQueued() {
  // One task at a time, the lock released while it runs: a task may post,
  // and may open a modal loop that runs the rest of the queue itself.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        wakeUpPosted_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
      // Posted before the task runs, so that a modal loop the task opens
      // still gets to the tasks behind it.
      if (!queue_.empty() && !wakeUpPosted_) {
        wakeUpPosted_ = PostMessageW(window_, kRunQueued, 0, 0) != 0;
      }
    }
    task();
  }
}

LRESULT CALLBACK Win32Dispatcher::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == kRunQueued) {
    auto* self = reinterpret_cast<Win32Dispatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
      {
        std::lock_guard lock(self->mutex_);
        self->wakeUpPosted_ = false;
      }
      self->RunQueued();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace pingard::win32
