#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/queue.h"

namespace vantrel {

// A queue driven in real time by the thread that calls run(), for the command line (where Qt's
// event loop is not wanted). Posting is safe from any thread.
class RealTimeLoop : public Queue {
 public:
  void post(Task task) override;
  void postAfter(double seconds, Task task) override;
  // Runs tasks as they fall due until quit() is called. Tasks already due still run. While a task
  // runs, Queue::current() is `runningAs` (this loop when null).
  void run(Queue* runningAs = nullptr);
  void quit();

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    unsigned long long order;
    Task task;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  unsigned long long nextOrder_ = 0;
  bool quitting_ = false;
};

}  // namespace vantrel
