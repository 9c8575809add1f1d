/*
 * Builds one-shot and repeating timers from delayed tasks on a queue. Each task holds a shared
 * pointer to its timer, so a scheduled timer stays alive even if its creator drops it. A repeating
 * timer queues its next tick before running the action.
 */
#include "platform/timer.h"

#include <algorithm>

#include "platform/platform.h"

namespace vantrel {

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Action action,
                                             Queue& queue, Clock& clock) {
  // As the platform's timers do, a repeating timer ticks at most every 0.1 ms.
  const double least = repeats ? 0.0001 : 0;
  std::shared_ptr<Timer> timer(
      new Timer(std::max(interval, least), repeats, std::move(action), queue, clock));
  // Cannot move into the constructor: shared_from_this() needs a shared_ptr that already owns the
  // timer.
  timer->scheduleNext();
  return timer;
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Action action) {
  return scheduledTimer(interval, repeats, std::move(action), platform().mainQueue(),
                        platform().clock());
}

Timer::Timer(double interval, bool repeats, Action action, Queue& queue, Clock& clock)
    : interval_(interval),
      repeats_(repeats),
      action_(std::move(action)),
      queue_(queue),
      clock_(clock),
      due_(clock.now().secondsSince1970 + interval) {}

void Timer::scheduleNext() {
  const double delay = std::max(0.0, due_ - clock_.now().secondsSince1970);
  queue_.postAfter(delay, [self = shared_from_this()] {
    if (!self->isValid()) return;
    if (self->repeats_) {
      // Counts from the planned time, not the present one, so delays do not add up. With interval
      // 1 and due 101, a tick run at 101.3 sets 102 and waits 0.7.
      self->due_ += self->interval_;
      self->scheduleNext();
    }
    self->fire();
  });
}

void Timer::fire() {
  if (!action_) return;
  // A copy: the action may invalidate the timer.
  Action action = action_;
  // Cleared before the call, so a one-shot action cannot run again through a nested fire().
  if (!repeats_) action_ = nullptr;
  action(*this);
}

void Timer::invalidate() {
  // A task already queued still runs, but fire() then finds no action and does nothing.
  action_ = nullptr;
}

}  // namespace vantrel
