/*
 * Lets one platform be layered over another by overriding single accessors. Nothing is cached:
 * each accessor asks the target again on every call, so whatever the target returns at that moment
 * is what the caller gets.
 */
#pragma once

#include "platform/platform.h"

namespace vantrel {

// Forwards every call to another platform, so that a double overrides only what it changes.
class PlatformWrapper : public Platform {
 public:
  // Keeps a reference without owning it, so the target must outlive the wrapper.
  explicit PlatformWrapper(Platform& target) : target_(target) {}
  Platform& target() { return target_; }

  const AppConfig& config() override { return target_.config(); }
  KeyValueStore& standardStore() override { return target_.standardStore(); }
  std::unique_ptr<KeyValueStore> openSuiteStore(const std::string& suiteName) override {
    // Ownership of the new store passes straight through to the caller.
    return target_.openSuiteStore(suiteName);
  }
  Keychain& keychain() override { return target_.keychain(); }
  Device& device() override { return target_.device(); }
  Bundle& bundle() override { return target_.bundle(); }
  Application& application() override { return target_.application(); }
  HttpsClient& httpsClient() override { return target_.httpsClient(); }
  ContentBlockerManager& contentBlockerManager() override {
    return target_.contentBlockerManager();
  }
  TunnelProviderManagers& tunnelProviderManagers() override {
    return target_.tunnelProviderManagers();
  }
  Queue& mainQueue() override { return target_.mainQueue(); }
  Queue& backgroundWorker() override { return target_.backgroundWorker(); }
  Clock& clock() override { return target_.clock(); }
  NotificationCenter& notificationCenter() override { return target_.notificationCenter(); }
  // Forwarded although the base class has a default, which would otherwise report no UI even when
  // the target has one.
  UiFactory* ui() override { return target_.ui(); }

 private:
  Platform& target_;
};

}  // namespace vantrel
