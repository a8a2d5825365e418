#pragma once

#include <QObject>
#include <memory>

#include "platform/main_dispatcher.h"

namespace pingard {

// Hands tasks of the worker threads to the Qt event loop of the thread that
// created the dispatcher (the main thread). Tasks posted by one thread run in
// the order they were posted; a modal dialog's loop runs them too. Tasks still
// queued when the dispatcher is destroyed are dropped; the workers waiting for
// them are released by their stop event.
class QtDispatcher final : public IMainDispatcher {
 public:
  QtDispatcher();
  ~QtDispatcher() override;
  QtDispatcher(const QtDispatcher&) = delete;
  QtDispatcher& operator=(const QtDispatcher&) = delete;

 protected:
  void Post(std::shared_ptr<Task> task) override;

 private:
  std::unique_ptr<QObject> context_;  // receives the queued calls
};

}  // namespace pingard
