/*
 * Runs posted tasks against a virtual clock, on whichever thread drives the loop. All sequences
 * feed one shared list of entries, each tagged with its sequence, and runOneDue() takes them out
 * one by one for runUntilIdle(), advance() and runUntil(). The mutex guards the clock and the list
 * but is released while a task runs, so tasks may post more work or read the time.
 */
#include "platform/manual_loop.h"

#include <algorithm>
#include <chrono>

namespace vantrel {

class ManualLoop::Sequence : public Queue {
 public:
  explicit Sequence(ManualLoop& loop) : loop_(loop) {}
  void post(Task task) override { loop_.schedule(this, 0, std::move(task)); }
  void postAfter(double seconds, Task task) override {
    loop_.schedule(this, std::max(0.0, seconds), std::move(task));
  }
  // The scope makes Queue::current() return this sequence for as long as the task runs.
  void run(Task& task) {
    RunningScope scope(*this);
    task();
  }

 private:
  ManualLoop& loop_;
};

ManualLoop::ManualLoop(Date start) : now_(start.secondsSince1970) {
  sequences_.push_back(std::make_unique<Sequence>(*this));
}

ManualLoop::~ManualLoop() = default;

Date ManualLoop::now() const {
  std::lock_guard lock(mutex_);
  return Date{now_};
}

Queue& ManualLoop::mainQueue() {
  return *sequences_.front();
}

Queue& ManualLoop::newSequence() {
  std::lock_guard lock(mutex_);
  // Entries hold raw Sequence pointers, so each sequence lives in its own allocation that stays
  // put as the deque grows.
  sequences_.push_back(std::make_unique<Sequence>(*this));
  return *sequences_.back();
}

void ManualLoop::schedule(Sequence* sequence, double delay, Task task) {
  // Notified under the lock: once the driving thread has seen the task it may destroy the loop,
  // which a poster still inside notify_all() would then touch.
  std::lock_guard lock(mutex_);
  entries_.push_back({now_ + delay, nextOrder_++, sequence, std::move(task)});
  posted_.notify_all();
}

bool ManualLoop::runOneDue() {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    auto earliest =
        std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
          // Ties on the due time go to the lower order number, so tasks due together run in the
          // order they were posted.
          return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
    if (earliest == entries_.end() || earliest->due > now_) return false;
    // Moved out and erased before it runs, since the task may post and so reallocate entries_.
    entry = std::move(*earliest);
    entries_.erase(earliest);
  }
  entry.sequence->run(entry.task);
  return true;
}

int ManualLoop::runUntilIdle() {
  int count = 0;
  while (runOneDue()) ++count;
  return count;
}

void ManualLoop::advance(double seconds) {
  const double target = [&] {
    std::lock_guard lock(mutex_);
    return now_ + std::max(0.0, seconds);
  }();
  // Steps from one due time to the next. From 100, advance(10) with tasks due at 103 and 110 stops
  // the clock at 103, runs the first, then sets it to 110 and leaves the second to the final
  // runUntilIdle().
  for (;;) {
    runUntilIdle();
    std::lock_guard lock(mutex_);
    double next = target;
    for (const Entry& e : entries_) next = std::min(next, e.due);
    if (next >= target) {
      now_ = target;
      break;
    }
    now_ = std::max(now_, next);
  }
  runUntilIdle();
}

bool ManualLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    auto anyDue = [&] {
      return std::any_of(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.due <= now_; });
    };
    // Only tasks due at the present virtual time end the wait; the clock does not move here, so
    // later ones stay queued. On timeout the condition gets one last check.
    if (!posted_.wait_until(lock, deadline, anyDue)) return done();
  }
}

std::size_t ManualLoop::pendingCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace vantrel
