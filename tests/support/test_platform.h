#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/content_blocker_manager.h"
#include "platform/device.h"
#include "platform/https_client.h"
#include "platform/key_value_store.h"
#include "platform/keychain.h"
#include "platform/manual_loop.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "support/fake_tunnel.h"

namespace vantrel::testing {

// An in-memory defaults domain. Stores opened for one suite share their values. It refuses the
// values the host's stores refuse; `failSynchronize` makes every save fail, as a full disk does.
class MemoryStore : public KeyValueStore {
 public:
  Value objectForKey(std::string_view key) const override;
  bool setObject(const Value& value, std::string_view key) override;
  bool synchronize() override;

  int synchronizeCount() const;
  bool failSynchronize = false;
  // Read-only values under the domain, as the host's store has the device's languages: a key the
  // store does not hold reads from them. Never refused, never saved.
  Dictionary fallbacks;

 private:
  mutable std::mutex mutex_;
  Dictionary values_;
  int synchronizeCount_ = 0;
};

class MemoryKeychain : public Keychain {
 public:
  std::optional<std::string> readPassword(const std::string& service,
                                          const std::string& account) override;
  bool writePassword(const std::string& service, const std::string& account,
                     const std::string& password) override;

  std::map<std::pair<std::string, std::string>, std::string> items;
  bool failReads = false;
  bool failWrites = false;
  int writeCount = 0;

 private:
  std::mutex mutex_;
};

class FakeDevice : public Device {
 public:
  std::string machineIdentifier() const override { return machine; }
  std::string systemVersion() const override { return version; }
  double screenWidth() const override { return width; }
  std::string deviceIdentifier() const override { return identifier; }

  std::string machine = "x86_64";
  std::string version = "11.2";
  double width = 375;
  std::string identifier = "0123456789abcdef0123456789abcdef01234567";
};

// Resources come from a directory (none by default); strings from a table set by the test.
class FakeBundle : public Bundle {
 public:
  std::string bundleIdentifier() const override { return identifier; }
  Value infoDictionary() const override { return info; }
  std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                       const std::string& type) const override;
  std::string localizedString(const std::string& key) const override;

  std::string identifier = "com.example.vantrel";
  Value info = Dictionary{{"CFBundleShortVersionString", "1.2"}};
  std::optional<std::filesystem::path> resourceDirectory;
  std::map<std::string, std::string> strings;
};

class FakeApplication : public Application {
 public:
  bool canOpenURL(const std::string& url) override;
  void openURL(const std::string& url) override { opened.push_back({"openURL", url}); }
  void openURLWithOptions(const std::string& url) override {
    opened.push_back({"openURLWithOptions", url});
  }
  std::optional<std::filesystem::path> containerURLForSecurityApplicationGroupIdentifier(
      const std::string& groupIdentifier) override;
  void setNetworkActivityIndicatorVisible(bool visible) override {
    activityIndicatorVisible = visible;
  }
  BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) override;
  void endBackgroundTask(BackgroundTaskIdentifier identifier) override;

  struct Opening {
    std::string call;
    std::string url;
  };
  std::vector<Opening> opened;
  // Addresses that cannot be opened; every other one can.
  std::set<std::string> unopenable;
  // The shared container of every group; nothing means the group is not configured.
  std::optional<std::filesystem::path> container;
  bool activityIndicatorVisible = false;
  std::map<BackgroundTaskIdentifier, std::function<void()>> backgroundTasks;
  std::vector<BackgroundTaskIdentifier> endedBackgroundTasks;

 private:
  BackgroundTaskIdentifier nextTask_ = 1;
};

// Records every request; the test answers them. Thread-safe.
class FakeHttpsClient : public HttpsClient {
 public:
  struct Pending {
    HttpRequest request;
    std::shared_ptr<SessionDelegate> delegate;
    Queue* queue;
    std::function<void(HttpResponse)> completion;
  };
  void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* delegateQueue,
            std::function<void(HttpResponse)> completion) override;

  // When set, every request is answered at once (posted to its queue) with what it returns.
  std::function<HttpResponse(const HttpRequest&)> responder;
  std::vector<HttpRequest> sent() const;
  // The delegate and the delegate queue of every request sent, in order.
  std::vector<std::shared_ptr<SessionDelegate>> delegates() const;
  std::vector<Queue*> delegateQueues() const;
  std::size_t pendingCount() const;
  // Answers the oldest unanswered request.
  void respond(HttpResponse response);

 private:
  mutable std::mutex mutex_;
  std::vector<HttpRequest> sent_;
  std::vector<std::shared_ptr<SessionDelegate>> delegates_;
  std::vector<Queue*> delegateQueues_;
  std::vector<Pending> pending_;
};

// Records queries; the test completes them (on the calling thread).
class FakeContentBlockerManager : public ContentBlockerManager {
 public:
  using StateCompletion = std::function<void(std::optional<State>, std::optional<std::string>)>;
  using ReloadCompletion = std::function<void(std::optional<std::string>)>;
  void getStateOfContentBlocker(const std::string& identifier, StateCompletion completion) override;
  void reloadContentBlocker(const std::string& identifier, ReloadCompletion completion) override;

  std::vector<std::string> stateQueries() const;
  std::vector<std::string> reloads() const;
  std::size_t pendingReloads() const;
  std::size_t pendingStateQueries() const;
  void completeStateQuery(std::optional<State> state,
                          std::optional<std::string> error = std::nullopt);
  void completeReload(std::optional<std::string> error = std::nullopt);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> stateQueries_;
  std::vector<std::string> reloads_;
  std::vector<StateCompletion> pendingStates_;
  std::vector<ReloadCompletion> pendingReloads_;
};

// A whole platform in memory on virtual time: the main queue and the background worker are
// sequences of one ManualLoop, which is also the clock.
// DataManager opens its group store afresh for each TestPlatform.
class TestPlatform : public Platform {
 public:
  TestPlatform();
  ~TestPlatform() override;

  const AppConfig& config() override { return appConfig; }
  KeyValueStore& standardStore() override { return standard; }
  std::unique_ptr<KeyValueStore> openSuiteStore(const std::string& suiteName) override;
  Keychain& keychain() override { return keychainItems; }
  Device& device() override { return fakeDevice; }
  Bundle& bundle() override { return fakeBundle; }
  Application& application() override { return app; }
  HttpsClient& httpsClient() override { return https; }
  ContentBlockerManager& contentBlockerManager() override { return contentBlocker; }
  TunnelProviderManagers& tunnelProviderManagers() override { return tunnels; }
  Queue& mainQueue() override { return loop.mainQueue(); }
  Queue& backgroundWorker() override { return worker; }
  Clock& clock() override { return loop; }
  NotificationCenter& notificationCenter() override { return notifications; }

  // The group store as the platform keeps it, shared by every store opened for the suite.
  std::shared_ptr<MemoryStore> suiteStore(const std::string& suiteName);
  int suiteOpenCount() const;

  AppConfig appConfig;
  MemoryStore standard;
  MemoryKeychain keychainItems;
  FakeDevice fakeDevice;
  FakeBundle fakeBundle;
  FakeApplication app;
  FakeHttpsClient https;
  FakeContentBlockerManager contentBlocker;
  ManualLoop loop;
  Queue& worker;
  NotificationCenter notifications;
  FakeTunnelProviderManagers tunnels{loop.mainQueue(), notifications};

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<MemoryStore>> suites_;
  int suiteOpenCount_ = 0;
};

// A temporary directory removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The names of the entries of a directory, sorted; none when it cannot be read.
std::vector<std::string> directoryEntries(const std::filesystem::path& directory);

// The project's resources/ directory in the source tree.
std::filesystem::path sourceResources();

}  // namespace vantrel::testing
