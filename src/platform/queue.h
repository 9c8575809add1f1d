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

  // The queue whose task is running on this thread; outside any queue's task, the thread's
  // default queue (see ThreadDefault), or null.
  static Queue* current();

  // Makes `queue` the current queue of this thread outside its tasks, for the scope of this
  // object. The host's GUI thread belongs to the main queue also while the toolkit delivers
  // events of its own (a tap, a paint), so that work started there replies on the main queue.
  class ThreadDefault {
   public:
    explicit ThreadDefault(Queue& queue);
    ~ThreadDefault();
    ThreadDefault(const ThreadDefault&) = delete;
    ThreadDefault& operator=(const ThreadDefault&) = delete;

   private:
    Queue* previous_;
  };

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
