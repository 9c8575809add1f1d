/*
 * Runs queued tasks on the application object's thread by posting calls to its event loop, each
 * inside a RunningScope. The posted closures hold this queue's address, so it must outlive them.
 */
#include "platform/host/qt/qt_main_queue.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vantrel::qt {

void QtMainQueue::run(Task& task) {
  RunningScope scope(*this);
  task();
}

void QtMainQueue::post(Task task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [this, task = std::move(task)]() mutable { run(task); }, Qt::QueuedConnection);
}

void QtMainQueue::postAfter(double seconds, Task task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Negative delays become 0; the upper limit gives 2,000,000,000 milliseconds, which still fits
  // an int.
  const int milliseconds = static_cast<int>(std::lround(std::clamp(seconds, 0.0, 2.0e6) * 1000));
  // The timer must start on the application's thread; the queued call gets it there.
  QMetaObject::invokeMethod(
      app,
      [this, app, milliseconds, task = std::move(task)]() mutable {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, app,
                           [this, task = std::move(task)]() mutable { run(task); });
      },
      Qt::QueuedConnection);
}

}  // namespace vantrel::qt
