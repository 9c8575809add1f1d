#pragma once

#include <thread>

#include "platform/real_time_loop.h"

namespace vantrel {

// One background thread that runs posted tasks one at a time, in order. The destructor runs the
// tasks already due and joins the thread.
class SerialWorker : public Queue {
 public:
  SerialWorker();
  ~SerialWorker() override;
  void post(Task task) override { loop_.post(std::move(task)); }
  void postAfter(double seconds, Task task) override { loop_.postAfter(seconds, std::move(task)); }

 private:
  RealTimeLoop loop_;
  std::thread thread_;
};

}  // namespace vantrel
