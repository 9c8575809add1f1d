#include "platform/real_time_loop.h"

#include <algorithm>

namespace vantrel {

void RealTimeLoop::post(Task task) {
  postAfter(0, std::move(task));
}

void RealTimeLoop::postAfter(double seconds, Task task) {
  auto due = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(std::max(0.0, seconds)));
  // Notified under the lock: once the loop's thread has run the task it may destroy the loop,
  // which a poster still inside notify_all() would then touch.
  std::lock_guard lock(mutex_);
  entries_.push_back({due, nextOrder_++, std::move(task)});
  changed_.notify_all();
}

void RealTimeLoop::run(Queue* runningAs) {
  RunningScope scope(runningAs ? *runningAs : *this);
  std::unique_lock lock(mutex_);
  for (;;) {
    auto earliest =
        std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
          return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
    const auto now = std::chrono::steady_clock::now();
    if (earliest != entries_.end() && earliest->due <= now) {
      Task task = std::move(earliest->task);
      entries_.erase(earliest);
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (quitting_) {
      quitting_ = false;
      return;
    }
    if (earliest == entries_.end()) {
      changed_.wait(lock);
    } else {
      // A copy: posting while we wait may move the entries.
      const auto due = earliest->due;
      changed_.wait_until(lock, due);
    }
  }
}

void RealTimeLoop::quit() {
  std::lock_guard lock(mutex_);
  quitting_ = true;
  changed_.notify_all();
}

}  // namespace vantrel
