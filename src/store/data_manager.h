#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_value_store.h"
#include "platform/value.h"

namespace vantrel {

struct RulesMergeReport;

// The application's single access point to its persistent settings and to the facts about the
// client that travel with every server request. Class-level operations only, callable from any
// thread; they reach the environment through platform(). Keys are in store/settings_keys.h.
class DataManager {
 public:
  DataManager() = delete;

  // Stores the value under the key in the settings store and saves the store at once; a null
  // value removes the key. True when the value is saved; false when the store refused it (a
  // value that would not read back equal, see KeyValueStore::setObject; the key keeps its value)
  // or the save failed. The pages ignore the result (their failures are silent); the commands
  // report it.
  static bool setData(const Value& value, const std::string& key);
  // The value under the key in the settings store, or null.
  static Value getDataWithKey(const std::string& key);
  // The same for the shared group store.
  static bool setGroupData(const Value& value, const std::string& key);
  static Value getGroupDataWithKey(const std::string& key);
  // The shared group store: opened for the application group on the first call (exactly once,
  // even when the first calls race) and the same object for the rest of the process.
  static KeyValueStore& getGroupUserDefaults();

  // The persistent client identifier: the keychain item's text, or, when the item is missing,
  // empty or not UTF-8 text, the device identifier, which is then stored in the keychain item.
  // Evaluated afresh at every call.
  static std::string uid();
  // The device model name of the machine identifier ("iPhone 7", "iPad", "Simulator", ...).
  static std::string model();
  // The user's first preferred language ("en", "zh-Hans-CN"); "en" when there is none.
  static std::string language();
  // The application's user-visible version; "" when the bundle has none.
  static std::string appVersion();
  // The request protocol version: "ReqVersion" when its integer value is not 0, else 3.
  static Value reqVersion();

  // Merges the rule files at `filePaths`, in order, into the rules file "Blocker.json" of the
  // group container; its path, or nothing when the list is empty or the group has no container.
  // `report`, when given, receives the merge's outcome and the files it skipped. Sources already
  // found valid are remembered in the container's "Library/Caches/RuleSources" (see
  // RuleSourceCache). Defined with the rules-file merge in contentblock/.
  static std::optional<std::filesystem::path> mergeFilterListToFile(
      const std::vector<std::string>& filePaths, RulesMergeReport* report = nullptr);
  // The same merge into the group container at `container`, without the
  // platform: the `merge` command needs nothing else of it. The rules file's path.
  static std::filesystem::path mergeFilterListIntoContainer(
      const std::filesystem::path& container, const std::vector<std::string>& filePaths,
      RulesMergeReport* report = nullptr);

  // Drops the group store so that the next call opens one on the platform now installed. For
  // test fixtures only, when no other thread uses the store; the old store is kept alive.
  static void forgetGroupStoreForTesting();

 private:
  // The keychain item of the client identifier.
  static std::string uidService();
  static std::string uidAccount();
};

}  // namespace vantrel
