#pragma once

#include "platform/queue.h"

namespace vantrel::qt {

// The main queue on Qt's event loop: tasks run on the thread of the QCoreApplication, in the
// order posted (delayed ones when their time has come, in real time). Posting is safe from any
// thread; without a QCoreApplication the task is dropped.
class QtMainQueue : public Queue {
 public:
  void post(Task task) override;
  void postAfter(double seconds, Task task) override;

 private:
  void run(Task& task);
};

}  // namespace vantrel::qt
