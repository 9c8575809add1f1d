/*
 * Runs one extension reload at a time and folds requests made meanwhile into a single follow-up.
 * completed() either starts the next reload, for waiting requests or as a retry, or leaves the
 * cycle idle. The mutex is released before startReload(), so a completion that arrives during that
 * call can take it.
 */
#include "contentblock/reload_cycle.h"

#include "platform/content_blocker_manager.h"
#include "platform/platform.h"

namespace vantrel {

std::shared_ptr<ReloadCycle> ReloadCycle::create(std::string extensionIdentifier) {
  return std::shared_ptr<ReloadCycle>(new ReloadCycle(std::move(extensionIdentifier)));
}

ReloadCycle::State ReloadCycle::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ReloadCycle::request() {
  {
    std::lock_guard lock(mutex_);
    if (state_.reloading) {
      ++state_.reloadCount;
      return;
    }
    state_.failuresInARow = 0;
    beginLocked();
  }
  startReload();
}

void ReloadCycle::beginLocked() {
  // The reload about to start serves every request waiting until now.
  state_.reloadCount = 0;
  state_.reloading = true;
}

void ReloadCycle::startReload() {
  platform().contentBlockerManager().reloadContentBlocker(
      extensionIdentifier_, [cycle = shared_from_this()](std::optional<std::string> error) {
        cycle->completed(std::move(error));
      });
}

void ReloadCycle::completed(std::optional<std::string> error) {
  {
    std::lock_guard lock(mutex_);
    state_.reloading = false;
    const bool failed = error.has_value();
    state_.lastError = std::move(error);
    if (state_.reloadCount > 0) {
      // Waiting requests are new requests: they get a fresh series of retries.
      state_.failuresInARow = 0;
    } else if (failed && state_.failuresInARow < kMaxRetries) {
      ++state_.failuresInARow;
    } else {
      // Out of retries: the last failure is counted too, so the count ends at kMaxRetries + 1.
      if (failed)
        ++state_.failuresInARow;
      else
        state_.failuresInARow = 0;
      return;
    }
    // Marked as reloading under the same lock, so a request() in between is counted instead of
    // starting a second reload.
    beginLocked();
  }
  startReload();
}

}  // namespace vantrel
