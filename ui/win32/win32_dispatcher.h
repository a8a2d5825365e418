#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/main_dispatcher.h"

namespace pingard::win32 {

// Hands tasks of the worker threads to the message loop of the thread that
// created the dispatcher (the main thread), through a message-only window.
// Tasks run in the order they were posted; the loops of modal dialogs and
// message boxes run them too. Tasks still queued when the dispatcher is
// destroyed are dropped unrun; the workers have stopped handing anything
// over by then (their stop event is set first).
class Win32Dispatcher final : public IMainDispatcher {
 public:
  Win32Dispatcher();
  ~Win32Dispatcher() override;
  Win32Dispatcher(const Win32Dispatcher&) = delete;
  Win32Dispatcher& operator=(const Win32Dispatcher&) = delete;

  void Post(std::function<void()> fn) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void RunQueued();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  // A wake-up message is in the window's queue: one is enough for any number
  // of tasks, so the thread's message queue never fills up with them.
  bool wakeUpPosted_ = false;
};

}  // namespace pingard::win32
