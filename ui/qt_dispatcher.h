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
class TQtDispatcher final : public IMainDispatcher {
 public:
  TQtDispatcher();
  ~TQtDispatcher() override;
  TQtDispatcher(const TQtDispatcher&) = delete;
  TQtDispatcher& operator=(const TQtDispatcher&) = delete;

 protected:
  void Post(std::shared_ptr<Task> task) override;

 private:
  std::unique_ptr<QObject> context_;  // receives the queued calls
};

}  // namespace pingard
