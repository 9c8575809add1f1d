/*
 * Runs the host's animations from tasks on the main queue. Adding an animation posts a task for
 * its end and starts the shared tick, which re-arms itself while animations remain. Both go
 * through advanceOne, which finds the animation by id again each time, because callbacks may
 * change the list. Posted tasks hold a weak reference to alive_ and do nothing once the animator
 * is gone.
 */
#include "platform/host/qt/animator.h"

#include <algorithm>

namespace vantrel::qt {

namespace {
constexpr double kTickSeconds = 1.0 / 30;
constexpr double kLongestTimedEnd = 1e6;
}  // namespace

Animator::~Animator() = default;

Animator::Id Animator::add(QObject* target, double duration,
                           std::function<void(double progress)> step, std::function<void()> done,
                           int kind) {
  if (kind != 0) cancelKind(target, kind);
  const Id id = nextId_++;
  animations_.push_back(
      {id, target, kind, now(), std::max(0.0, duration), std::move(step), std::move(done)});
  // The end is a task of its own, so that it falls exactly at the duration; animations without
  // a practical end rely on the ticks.
  if (duration < kLongestTimedEnd)
    mainQueue_.postAfter(std::max(0.0, duration),
                         [alive = std::weak_ptr<const char>(alive_), this, id] {
                           // Passing a time one tick ahead makes the progress clamp to 1 even if
                           // the clock reads a little under start + duration.
                           if (!alive.expired()) advanceOne(id, now() + kTickSeconds);
                         });
  schedule();
  return id;
}

bool Animator::cancel(Id id) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Animation& a) { return a.id == id; });
  if (it == animations_.end()) return false;
  animations_.erase(it);
  return true;
}

void Animator::cancelKind(QObject* target, int kind) {
  std::erase_if(animations_,
                [&](const Animation& a) { return a.target == target && a.kind == kind; });
}

void Animator::beginBlock(double duration) {
  // Nested blocks keep the outermost duration: 0.3 with 0.5 begun inside it stays 0.3.
  if (blockDepth_++ == 0) blockDuration_ = duration;
}

void Animator::endBlock() {
  if (blockDepth_ > 0) --blockDepth_;
}

void Animator::schedule() {
  if (scheduled_ || animations_.empty()) return;
  scheduled_ = true;
  mainQueue_.postAfter(kTickSeconds, [alive = std::weak_ptr<const char>(alive_), this] {
    if (alive.expired()) return;
    // Cleared before tick(), or the schedule() at its end would see a pending tick and stop the
    // chain.
    scheduled_ = false;
    tick();
  });
}

bool Animator::advanceOne(Id id, double time) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Animation& a) { return a.id == id; });
  if (it == animations_.end()) return true;
  if (!it->target) {
    animations_.erase(it);
    return true;
  }
  const double progress =
      it->duration <= 0 ? 1.0 : std::clamp((time - it->start) / it->duration, 0.0, 1.0);
  // Called through a copy, since the step may add or cancel animations and so move or destroy the
  // stored function.
  auto stepper = it->step;
  if (stepper) stepper(progress);
  if (progress < 1.0) return false;
  // The step may have cancelled it.
  it = std::find_if(animations_.begin(), animations_.end(),
                    [&](const Animation& a) { return a.id == id; });
  if (it == animations_.end()) return true;
  // Taken out and erased first, so that done() sees the animation as ended and may add another.
  auto done = std::move(it->done);
  const bool targetAlive = !it->target.isNull();
  animations_.erase(it);
  if (done && targetAlive) done();
  return true;
}

void Animator::tick() {
  const double time = now();
  // Steps may add or cancel animations: work on the ids present now.
  std::vector<Id> ids;
  for (const Animation& a : animations_) ids.push_back(a.id);
  for (Id id : ids) advanceOne(id, time);
  schedule();
}

}  // namespace vantrel::qt
