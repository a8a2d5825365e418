#include "ui/qt_dispatcher.h"

#include <utility>

namespace pingard {

QtDispatcher::QtDispatcher() : context_(std::make_unique<QObject>()) {}

QtDispatcher::~QtDispatcher() = default;

void QtDispatcher::Post(std::shared_ptr<Task> task) {
  // Posting a queued call is safe from any thread; the call runs on the
  // context's thread when its event loop gets to it.
  QMetaObject::invokeMethod(
      context_.get(), [task = std::move(task)] { RunTask(task); }, Qt::QueuedConnection);
}

}  // namespace pingard
