#pragma once

#include <QObject>
#include <memory>

#include "platform/main_dispatcher.h"

namespace pingard {

// Hands tasks of the worker threads to the Qt event loop of the thread that
// created the dispatcher (the main thread). Tasks posted by one thread run in
// the order they were posted; a modal dialog's loop runs them too. Tasks still
// queued when the dispatcher is destroyed are dropped unrun; the workers have
// stopped handing anything over by then (their stop event is set first).
class QtDispatcher final : public IMainDispatcher {
 public:
  QtDispatcher();
  ~QtDispatcher() override;
  QtDispatcher(const QtDispatcher&) = delete;
  QtDispatcher& operator=(const QtDispatcher&) = delete;

  void Post(std::function<void()> fn) override;

 private:
  std::unique_ptr<QObject> context_;  // receives the queued calls
};

}  // namespace pingard
