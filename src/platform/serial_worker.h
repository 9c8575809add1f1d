#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/real_time_loop.h"

namespace vantrel {

// One background thread that runs posted tasks one at a time, in order. The thread starts with
// the first task posted: a worker that is never used costs no thread (a short command, a window
// that quits at once). The destructor runs the tasks already due and joins the thread.
class SerialWorker : public Queue {
 public:
  SerialWorker() = default;
  ~SerialWorker() override;
  void post(Task task) override {
    loop_.post(counted(std::move(task)));
    start();
  }
  void postAfter(double seconds, Task task) override {
    loop_.postAfter(seconds, counted(std::move(task)));
    start();
  }
  // Whether a task posted here has not finished yet (one it posts in turn counts before it
  // ends), for a driver that waits until the application is quiet. Any thread.
  bool busy() const { return unfinished_.load() > 0; }

 private:
  Task counted(Task task) {
    ++unfinished_;
    return [this, task = std::move(task)] {
      task();
      --unfinished_;
    };
  }

  void start();

  std::atomic<int> unfinished_{0};
  RealTimeLoop loop_;
  std::once_flag started_;
  std::thread thread_;
};

}  // namespace vantrel
