#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

// Named notifications with no object and no user information, delivered synchronously on the
// posting thread, to observers in the order they registered. Safe for concurrent access; an
// observer may add or remove observers (itself included) while being notified.
class NotificationCenter {
 public:
  using Callback = std::function<void()>;

  // `observer` only identifies the registration for removeObserver(); it is never dereferenced.
  void addObserver(const void* observer, std::string name, Callback callback);
  // Removes every registration of `observer`, for all names.
  void removeObserver(const void* observer);
  void post(const std::string& name);

 private:
  struct Registration {
    unsigned long long id;
    const void* observer;
    std::string name;
    std::shared_ptr<const Callback> callback;
  };
  bool isRegistered(unsigned long long id);

  std::mutex mutex_;
  unsigned long long nextId_ = 0;
  std::vector<Registration> registrations_;
};

// The notifications the platform posts on the main queue when the application changes state.
inline constexpr const char* kWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";

}  // namespace vantrel
