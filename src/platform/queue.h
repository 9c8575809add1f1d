#pragma once

#include <functional>

namespace vantrel {

using Task = std::function<void()>;

// A sequence that runs posted tasks one at a time, in the order they fall due.
// post() and postAfter() are safe to call from any thread.
class Queue {
 public:
  virtual ~Queue() = default;
  virtual void post(Task task) = 0;
  // Runs the task once `seconds` of the platform clock have passed (virtual time in tests).
  virtual void postAfter(double seconds, Task task) = 0;

  // The queue whose task is running on this thread, or null outside any queue's task.
  static Queue* current();

 protected:
  // Implementations mark the thread as running one of their tasks for the scope of this object.
  class RunningScope {
   public:
    explicit RunningScope(Queue& queue);
    ~RunningScope();
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

   private:
    Queue* previous_;
  };
};

}  // namespace vantrel
