#pragma once

#include <memory>
#include <string>

#include "platform/app_config.h"

namespace vantrel {

class Application;
class Bundle;
class Clock;
class ContentBlockerManager;
class Device;
class HttpsClient;
class Keychain;
class KeyValueStore;
class NotificationCenter;
class Queue;
class TunnelProviderManagers;
class UiFactory;

// Everything the environment gives the application, bundled in one object (the host's, or a
// test's). Accessors return references to objects the platform owns and keeps for its lifetime;
// each is safe for concurrent access unless its own header says otherwise.
class Platform {
 public:
  virtual ~Platform() = default;

  virtual const AppConfig& config() = 0;
  // The application's standard defaults domain.
  virtual KeyValueStore& standardStore() = 0;
  // Opens the defaults domain of a suite (the application group). The caller owns the store;
  // two stores of one suite see each other's saved values.
  virtual std::unique_ptr<KeyValueStore> openSuiteStore(const std::string& suiteName) = 0;
  virtual Keychain& keychain() = 0;
  virtual Device& device() = 0;
  virtual Bundle& bundle() = 0;
  virtual Application& application() = 0;
  virtual HttpsClient& httpsClient() = 0;
  virtual ContentBlockerManager& contentBlockerManager() = 0;
  // The application's packet-tunnel configurations and their connections.
  virtual TunnelProviderManagers& tunnelProviderManagers() = 0;
  // The main queue: pages, platform callbacks that touch the screen, server replies.
  virtual Queue& mainQueue() = 0;
  // The serial background worker at default priority.
  virtual Queue& backgroundWorker() = 0;
  virtual Clock& clock() = 0;
  virtual NotificationCenter& notificationCenter() = 0;
  // The UI facilities; null on a platform without a screen (the command line).
  virtual UiFactory* ui() { return nullptr; }
};

// The process-wide platform, set by the host at start and by a test in its fixture.
// REQUIRES: set before any service uses it, and left in place while any may.
Platform& platform();
void setPlatform(Platform* platform);

// Installs a platform for a scope and puts the previous one back at its end.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace vantrel
