#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/queue.h"

namespace vantrel {

// Virtual time for tests and headless driving: a clock that moves only when told to, and any
// number of sequences (the main queue, the background worker, ...) whose tasks run on the thread
// that drives the loop, in the order they fall due. Posting is safe from any thread, so that real
// I/O threads can hand their results back; driving (run*/advance) is for one thread only.
class ManualLoop : public Clock {
 public:
  explicit ManualLoop(Date start = Date{1.8e9});
  ~ManualLoop() override;

  Date now() const override;

  // The first sequence; more can be made with newSequence().
  Queue& mainQueue();
  Queue& newSequence();

  // Runs every task that is due now, including those that the tasks post. Returns how many ran.
  int runUntilIdle();
  // Moves the clock forward by `seconds`, running each task at its due time, in order.
  void advance(double seconds);
  // Runs due tasks, waiting in real time for tasks posted from other threads, until `done` holds.
  // False when `realTimeoutSeconds` passed first (a safety net, never a measurement).
  bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 30);
  // Tasks posted and not yet run, due or not.
  std::size_t pendingCount() const;

 private:
  class Sequence;
  struct Entry {
    double due;
    unsigned long long order;
    Sequence* sequence;
    Task task;
  };
  void schedule(Sequence* sequence, double delay, Task task);
  bool runOneDue();

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  double now_;
  unsigned long long nextOrder_ = 0;
  std::vector<Entry> entries_;
  std::deque<std::unique_ptr<Sequence>> sequences_;
};

}  // namespace vantrel
