#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantrel {

// System services of the running application: opening addresses, the application group's
// shared container, the network activity indicator and background tasks.
// Call on the main queue unless stated otherwise.
class Application {
 public:
  virtual ~Application() = default;

  // Whether some application can open the address.
  virtual bool canOpenURL(const std::string& url) = 0;
  // The opening call of platform versions below 10.
  virtual void openURL(const std::string& url) = 0;
  // The opening call of platform versions 10 and later (no options, no completion).
  virtual void openURLWithOptions(const std::string& url) = 0;

  // The shared container directory of the application group, or nothing when the group is not
  // configured or the directory cannot be created. Safe to call from any thread.
  virtual std::optional<std::filesystem::path> containerURLForSecurityApplicationGroupIdentifier(
      const std::string& groupIdentifier) = 0;

  virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;

  using BackgroundTaskIdentifier = long;
  static constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;
  // Keeps the process running in the background until the task ends or expires.
  virtual BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) = 0;
  virtual void endBackgroundTask(BackgroundTaskIdentifier identifier) = 0;
};

}  // namespace vantrel
