#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantrel {

// Serves the requests to reload the content-blocker extension one reload at a time:
//  - a request while idle starts a reload;
//  - requests while a reload is in flight are counted and, however many, served together by
//    one further reload started as soon as the running one completes;
//  - a reload that fails is repeated at once, at most kMaxRetries times in a row; after that
//    the cycle stays idle until the next request. A success or a new request resets that count.
// The state (in flight, waiting requests, failures in a row) is read and changed under one
// mutex; the reload itself is asked for without holding it.
//
// Held by std::shared_ptr: every reload in flight keeps the cycle alive until its completion
// has run. Safe for concurrent access; completions of the platform's content-blocker manager
// may run on any thread.
class ReloadCycle : public std::enable_shared_from_this<ReloadCycle> {
 public:
  static constexpr int kMaxRetries = 3;

  // `extensionIdentifier`: the extension the reloads are asked for, on the platform's
  // content-blocker manager.
  static std::shared_ptr<ReloadCycle> create(std::string extensionIdentifier);

  // One request to reload (called on the background worker by the page).
  void request();

  struct State {
    bool reloading = false;
    int reloadCount = 0;                   // requests waiting for the next reload
    int failuresInARow = 0;                // failed reloads since the last success or request
    std::optional<std::string> lastError;  // the error of the last completed reload, if any
    friend bool operator==(const State&, const State&) = default;
  };
  State state() const;
  bool isReloading() const { return state().reloading; }

 private:
  explicit ReloadCycle(std::string extensionIdentifier)
      : extensionIdentifier_(std::move(extensionIdentifier)) {}
  // Marks a reload as started; call with mutex_ held, then startReload() without it.
  void beginLocked();
  void startReload();
  void completed(std::optional<std::string> error);

  const std::string extensionIdentifier_;
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace vantrel
