#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/queue.h"

namespace vantrel::qt {

// Steps every running animation of the host on the platform clock, about 30 times a second
// (virtual time under a ManualLoop), and ends each exactly at its duration. Main queue only.
class Animator {
 public:
  using Id = unsigned long long;

  Animator(Queue& mainQueue, Clock& clock) : mainQueue_(mainQueue), clock_(clock) {}
  ~Animator();

  // Adds an animation of `target` over `duration` seconds: `step` gets the progress from 0 to 1
  // at every tick (and 1 at the end), then `done` runs. Both are dropped once the target is gone.
  Id add(QObject* target, double duration, std::function<void(double progress)> step,
         std::function<void()> done = {}, int kind = 0);
  // Stops an animation without running `done`; false when it is not running.
  bool cancel(Id id);
  // Cancels the animations of `target` added with `kind` (kinds other than 0 replace each other).
  void cancelKind(QObject* target, int kind);

  // The duration of the block animation being set up (UiFactory::animate), or nothing.
  bool inBlock() const { return blockDepth_ > 0; }
  double blockDuration() const { return blockDuration_; }
  void beginBlock(double duration);
  void endBlock();

  double now() const { return clock_.now().secondsSince1970; }
  bool idle() const { return animations_.empty(); }

 private:
  struct Animation {
    Id id;
    QPointer<QObject> target;
    int kind;
    double start;
    double duration;
    std::function<void(double)> step;
    std::function<void()> done;
  };
  void schedule();
  void tick();
  // Steps one animation to `time`; true when it ended (and was removed).
  bool advanceOne(Id id, double time);

  Queue& mainQueue_;
  Clock& clock_;
  std::vector<Animation> animations_;
  Id nextId_ = 1;
  bool scheduled_ = false;
  int blockDepth_ = 0;
  double blockDuration_ = 0;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace vantrel::qt
