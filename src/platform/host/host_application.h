#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"

namespace vantrel {

// The host's application services. Addresses open through in-app handlers registered by scheme
// (the UI registers "App-Prefs" and the store's schemes) or, for http, https and mailto, through
// the desktop's opener; nothing else can be opened. Both opening calls behave alike here.
// Group containers are directories "<dataRoot>/Containers/<group>" of the configured groups.
// Background tasks never expire on the host. Safe for concurrent access; handlers and the
// activity observer run on the calling thread.
class HostApplication : public Application {
 public:
  using Opener = std::function<void(const std::string& url)>;

  // `externalOpener` opens http, https and mailto addresses; the desktop's opener
  // (openWithDesktop) when empty.
  HostApplication(std::filesystem::path dataRoot, std::vector<std::string> configuredGroups,
                  Opener externalOpener = {});

  // Opens addresses of `scheme` (compared without regard to case) in the application; an empty
  // handler removes the scheme's.
  void setHandler(const std::string& scheme, Opener handler);
  // Told of every change of the network activity indicator.
  void setNetworkActivityObserver(std::function<void(bool visible)> observer);
  bool networkActivityIndicatorVisible() const;

  bool canOpenURL(const std::string& url) override;
  void openURL(const std::string& url) override { open(url); }
  void openURLWithOptions(const std::string& url) override { open(url); }
  std::optional<std::filesystem::path> containerURLForSecurityApplicationGroupIdentifier(
      const std::string& groupIdentifier) override;
  void setNetworkActivityIndicatorVisible(bool visible) override;
  BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) override;
  void endBackgroundTask(BackgroundTaskIdentifier identifier) override;

 private:
  // The handler for the address, or nothing when it cannot be opened.
  std::optional<Opener> openerFor(const std::string& url);
  void open(const std::string& url);

  const std::filesystem::path dataRoot_;
  const std::vector<std::string> configuredGroups_;
  const Opener externalOpener_;
  mutable std::mutex mutex_;
  std::map<std::string, Opener> handlers_;
  std::function<void(bool)> activityObserver_;
  bool activityVisible_ = false;
  BackgroundTaskIdentifier nextTask_ = 1;
};

// The scheme of an address, in lower case ("App-Prefs:root=SAFARI" gives "app-prefs"); "" when
// the address does not start with one.
std::string schemeOfAddress(const std::string& url);

// Starts `argv[0]` (looked up in PATH) with the arguments, without a shell. The child's id, or
// nothing when it could not be started. The caller reaps the child.
std::optional<pid_t> spawnProgram(const std::vector<std::string>& argv);

// Hands the address to the desktop's opener (xdg-open) and reaps it in the background. False when
// the opener could not be started.
bool openWithDesktop(const std::string& url);

}  // namespace vantrel
