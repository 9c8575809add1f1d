#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/address.h"
#include "platform/application.h"

namespace vantrel {

// The host's application services. Addresses open through in-app handlers registered by scheme,
// or by scheme and host (the window routes the store's addresses and "App-Prefs" to screens of
// its own), or else, for http, https and mailto, through the external opener; nothing else can
// be opened. Both opening calls behave alike here.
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
  void setHandler(const std::string& scheme, Opener handler) { setHandler(scheme, "", handler); }
  // Opens addresses of `scheme` whose host is `host` (see hostOfAddress; both compared without
  // regard to case) in the application, ahead of a handler of the scheme alone; an empty handler
  // removes it.
  void setHandler(const std::string& scheme, const std::string& host, Opener handler);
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
  // By scheme and host, "" for any host.
  std::map<std::pair<std::string, std::string>, Opener> handlers_;
  std::function<void(bool)> activityObserver_;
  bool activityVisible_ = false;
  BackgroundTaskIdentifier nextTask_ = 1;
};

// Starts `argv[0]` (looked up in PATH) with the arguments, without a shell. The child's id, or
// nothing when it could not be started. The caller reaps the child.
std::optional<pid_t> spawnProgram(const std::vector<std::string>& argv);

// Hands the address to the desktop's opener (xdg-open) and reaps it in the background. False when
// the opener could not be started.
bool openWithDesktop(const std::string& url);

}  // namespace vantrel
