#include "ui/qt_dispatcher.h"

#include <utility>

namespace pingard {

QtDispatcher::QtDispatcher() : context_(std::make_unique<QObject>()) {}

QtDispatcher::~QtDispatcher() = default;

void QtDispatcher::Post(std::function<void()> fn) {
  // Posting a queued call is safe from any thread; the call runs on the
  // context's thread when its event loop gets to it.
  QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace pingard
