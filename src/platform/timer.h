#pragma once

#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/queue.h"

namespace vantrel {

// A timer on a queue and the platform clock: runs its action every `interval` seconds (once when
// not repeating), counted from when it was scheduled, until it is invalidated. The ticks are
// tasks of the queue, so they run whatever the user does meanwhile (touches, scrolling), and on
// virtual time in tests. Use it on its queue only.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Action = std::function<void(Timer& timer)>;

  // A timer that first runs `interval` seconds from now on `queue`. The queue keeps the timer
  // alive until it is invalidated (or, when not repeating, until it has run).
  static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Action action,
                                               Queue& queue, Clock& clock);
  // The same on the platform's main queue and clock.
  static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Action action);

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs the action now, without moving the schedule; a timer that does not repeat is then
  // invalidated. Nothing once invalidated.
  void fire();
  // Stops the timer for good; its action is dropped.
  void invalidate();
  bool isValid() const { return static_cast<bool>(action_); }
  double timeInterval() const { return interval_; }

 private:
  Timer(double interval, bool repeats, Action action, Queue& queue, Clock& clock);
  void scheduleNext();

  const double interval_;
  const bool repeats_;
  Action action_;
  Queue& queue_;
  Clock& clock_;
  // When the next tick is due, in seconds since 1970.
  double due_;
};

}  // namespace vantrel
