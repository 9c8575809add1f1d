/*
 * Builds the host's platform services from the settings and the parts it is given, and opens the
 * key-value stores of suites. Construction is a chain: the settings locate the standard store, the
 * store gives the languages for the bundle, and the bundle names the application for the tunnel
 * manager. Suite stores are made on first use and shared through a map guarded by its own mutex.
 */
#include "platform/host/host_platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host/content_rules/rule_list_compiler.h"
#include "platform/host/host_files.h"

namespace vantrel {

namespace {

constexpr const char* kAppleLanguages = "AppleLanguages";

// A handle on a suite's store, which every handle of the suite shares.
class SharedStoreHandle : public KeyValueStore {
 public:
  // Sharing ownership lets a handle outlive the map entry it came from.
  explicit SharedStoreHandle(std::shared_ptr<PlistFileStore> store) : store_(std::move(store)) {}
  Value objectForKey(std::string_view key) const override { return store_->objectForKey(key); }
  bool setObject(const Value& value, std::string_view key) override {
    return store_->setObject(value, key);
  }
  bool synchronize() override { return store_->synchronize(); }

 private:
  std::shared_ptr<PlistFileStore> store_;
};

// Stops the program at construction, since httpsClient() later returns a reference and has no way
// to report a missing client.
std::unique_ptr<HttpsClient> required(std::unique_ptr<HttpsClient> client) {
  if (!client) {
    std::fputs("vantrel: the host platform needs an HTTPS client\n", stderr);
    std::abort();
  }
  return client;
}

Array languageArray(const std::vector<std::string>& languages) {
  Array array;
  for (const std::string& language : languages) array.emplace_back(language);
  return array;
}

// A stored value that is not an array gives an empty list, and elements that are not strings are
// passed over. With an empty list the bundle falls back to "en".
std::vector<std::string> preferredLanguages(const KeyValueStore& store) {
  std::vector<std::string> languages;
  if (const ValueArray* stored = store.objectForKey(kAppleLanguages).asArray())
    for (const Value& language : *stored)
      if (const std::optional<std::string_view> text = language.asString())
        languages.emplace_back(*text);
  return languages;
}

// The name the system shows for the application.
std::string applicationName(const Bundle& bundle) {
  // Kept in a local because the names read from it are views, which must not outlive the value
  // they point into. Empty names are skipped, and the bundle identifier is the last resort.
  const Value info = bundle.infoDictionary();
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
    if (const std::optional<std::string_view> name = info[key].asString(); name && !name->empty())
      return std::string(*name);
  return bundle.bundleIdentifier();
}

}  // namespace

// Members are initialized in the order the class declares them, not the order written here. The
// settings must come first, the standard store before the bundle, and the bundle and notification
// center before the tunnel manager; moving a declaration can make an initializer use a member that
// does not exist yet.
HostPlatform::HostPlatform(HostSettings settings, HostParts parts)
    : settings_(std::move(settings)),
      mainQueue_(parts.mainQueue),
      clock_(parts.clock),
      ui_(parts.ui),
      httpsClient_(required(std::move(parts.httpsClient))),
      standardStore_(std::make_unique<PlistFileStore>(
          standardStoreFile(),
          Dictionary{{kAppleLanguages, Value(languageArray(settings_.device.languages))}})),
      keychain_(settings_.dataRoot / "Keychain.plist"),
      device_(settings_.device, settings_.dataRoot),
      // The application's own "AppleLanguages", when it stored one, picks the strings too.
      bundle_(std::make_unique<HostBundle>(settings_.resources, settings_.config.bundleIdentifier,
                                           preferredLanguages(*standardStore_))),
      application_(settings_.dataRoot, {settings_.config.applicationGroup()},
                   std::move(parts.externalOpener)),
      tunnelManager_({settings_.dataRoot / "TunnelConfigurations.plist", mainQueue_, clock_,
                      notificationCenter_, applicationName(*bundle_), settings_.tunnelFault}),
      contentBlockerManager_(
          settings_.dataRoot / "SystemSettings.plist",
          settings_.dataRoot / "Containers" / settings_.config.applicationGroup(),
          suiteStoreFile(settings_.config.applicationGroup()),
          {settings_.config.contentBlockerIdentifier()},
          contentRuleLimit(platformVersion(device_))) {}

// Members are destroyed in reverse order, so the background worker, declared last, goes before the
// stores and managers.
HostPlatform::~HostPlatform() = default;

// Called while the constructor is still initializing members, so it may use nothing but the
// settings.
std::filesystem::path HostPlatform::standardStoreFile() const {
  return settings_.dataRoot / "Preferences" / (settings_.config.bundleIdentifier + ".plist");
}

std::filesystem::path suiteStoreFile(const std::filesystem::path& dataRoot,
                                     const std::string& suiteName) {
  // For suite "g" this is "Containers/g/Library/Preferences/g.plist" under the data root.
  return dataRoot / "Containers" / suiteName / "Library" / "Preferences" / (suiteName + ".plist");
}

std::filesystem::path HostPlatform::suiteStoreFile(const std::string& suiteName) const {
  // The qualification is needed because the member function hides the free function of the same
  // name.
  return vantrel::suiteStoreFile(settings_.dataRoot, suiteName);
}

std::unique_ptr<KeyValueStore> HostPlatform::openSuiteStore(const std::string& suiteName) {
  // Such a store does not enter the map, so two calls with the same unsuitable name do not share
  // values.
  if (!isPlainFileName(suiteName)) return std::make_unique<PlistFileStore>(std::filesystem::path());
  std::lock_guard lock(suitesMutex_);
  // The reference points into the map, where a first request inserts a null entry that the next
  // line fills. Holding the mutex throughout keeps two threads from making separate stores for one
  // file.
  std::shared_ptr<PlistFileStore>& store = suites_[suiteName];
  if (!store) store = std::make_shared<PlistFileStore>(suiteStoreFile(suiteName));
  return std::make_unique<SharedStoreHandle>(store);
}

}  // namespace vantrel
