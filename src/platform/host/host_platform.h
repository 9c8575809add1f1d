#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/host_application.h"
#include "platform/host/host_bundle.h"
#include "platform/host/host_device.h"
#include "platform/host/host_tunnel_manager.h"
#include "platform/host/keychain_file.h"
#include "platform/host/plist_file_store.h"
#include "platform/host/settings.h"
#include "platform/host/simulated_content_blocker_manager.h"
#include "platform/https_client.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "platform/serial_worker.h"

namespace vantrel {

// Where the store of the suite `suiteName` keeps its file under the data root (the group store:
// the application group's name), for the programs of the group that read it.
std::filesystem::path suiteStoreFile(const std::filesystem::path& dataRoot,
                                     const std::string& suiteName);

// What the host platform is given rather than making itself.
struct HostParts {
  // The main queue (Qt's event loop, or a RealTimeLoop on the command line). Borrowed: it must
  // outlive the platform.
  Queue& mainQueue;
  // Borrowed; outlives the platform.
  Clock& clock;
  // Required (not null); the platform owns it.
  std::unique_ptr<HttpsClient> httpsClient;
  // Optional; borrowed; null on the command line.
  UiFactory* ui = nullptr;
  // Opens the web and mail addresses that nothing in the application handles; empty: the
  // desktop's opener. A driven run records them instead, so that it starts no program.
  HostApplication::Opener externalOpener = {};
};

// The Linux host's platform. Under the data root:
//   Preferences/<bundle id>.plist                     the settings store
//   Containers/<group>/                               the group container
//   Containers/<group>/Library/Preferences/<group>.plist   the group store
//   Keychain.plist                                    the keychain (mode 0600)
//   SystemSettings.plist                              the simulated system settings
//   TunnelConfigurations.plist                        the tunnel configurations and connections
// The settings store shows the simulated device's preferred languages under "AppleLanguages"
// unless the application stored its own; they are not written to its file. Stores opened for one
// suite share their values within the process. The background worker is a thread of the
// platform's own.
class HostPlatform : public Platform {
 public:
  HostPlatform(HostSettings settings, HostParts parts);
  ~HostPlatform() override;

  const AppConfig& config() override { return settings_.config; }
  KeyValueStore& standardStore() override { return *standardStore_; }
  // A suite name that is not a plain file name gets a store that only lives in memory.
  std::unique_ptr<KeyValueStore> openSuiteStore(const std::string& suiteName) override;
  Keychain& keychain() override { return keychain_; }
  Device& device() override { return device_; }
  Bundle& bundle() override { return *bundle_; }
  const HostBundle& hostBundle() const { return *bundle_; }
  Application& application() override { return application_; }
  HttpsClient& httpsClient() override { return *httpsClient_; }
  ContentBlockerManager& contentBlockerManager() override { return contentBlockerManager_; }
  TunnelProviderManagers& tunnelProviderManagers() override { return tunnelManager_; }
  Queue& mainQueue() override { return mainQueue_; }
  Queue& backgroundWorker() override { return backgroundWorker_; }
  Clock& clock() override { return clock_; }
  NotificationCenter& notificationCenter() override { return notificationCenter_; }
  UiFactory* ui() override { return ui_; }

  const HostSettings& settings() const { return settings_; }
  HostApplication& hostApplication() { return application_; }
  SimulatedContentBlockerManager& simulatedContentBlockerManager() {
    return contentBlockerManager_;
  }
  HostTunnelManager& hostTunnelManager() { return tunnelManager_; }
  // Whether background work or a content-blocker query posted so far has not finished yet.
  bool backgroundBusy() const { return backgroundWorker_.busy() || contentBlockerManager_.busy(); }
  // Where the suite's store keeps its file.
  std::filesystem::path suiteStoreFile(const std::string& suiteName) const;
  std::filesystem::path standardStoreFile() const;

 private:
  const HostSettings settings_;
  Queue& mainQueue_;
  Clock& clock_;
  UiFactory* const ui_;
  const std::unique_ptr<HttpsClient> httpsClient_;
  std::unique_ptr<PlistFileStore> standardStore_;
  KeychainFile keychain_;
  HostDevice device_;
  std::unique_ptr<HostBundle> bundle_;
  HostApplication application_;
  NotificationCenter notificationCenter_;
  HostTunnelManager tunnelManager_;
  std::mutex suitesMutex_;
  std::map<std::string, std::shared_ptr<PlistFileStore>> suites_;
  SimulatedContentBlockerManager contentBlockerManager_;
  SerialWorker backgroundWorker_;
};

}  // namespace vantrel
