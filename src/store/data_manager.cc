/*
 * Keeps settings in two key-value stores and gathers the client's facts from the bundle, the
 * device and the keychain. Both setters share one helper that saves right after storing. The
 * standard store is fetched through platform() at each call, while the group store is opened once
 * and then served from a cached pointer. The facts are worked out at each call, with fall-backs
 * where a setting, a keychain item or a table row is absent.
 */
#include "store/data_manager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/bundle.h"
#include "platform/device.h"
#include "platform/keychain.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

// One model name with the exact machine identifiers that map to it. The views point at string
// literals, so they stay valid for the whole process.
struct ModelRow {
  const char* model;
  std::vector<std::string_view> machines;
};

// The simulator row comes after every device row and before the prefix fall-backs.
const std::vector<ModelRow>& modelTable() {
  static const std::vector<ModelRow> table = {
      {"iPhone 4", {"iPhone3,1", "iPhone3,2", "iPhone3,3"}},
      {"iPhone 4S", {"iPhone4,1"}},
      {"iPhone 5", {"iPhone5,1", "iPhone5,2"}},
      {"iPhone 5c", {"iPhone5,3", "iPhone5,4"}},
      {"iPhone 5s", {"iPhone6,1", "iPhone6,2"}},
      {"iPhone 6 Plus", {"iPhone7,1"}},
      {"iPhone 6", {"iPhone7,2"}},
      {"iPhone 6s", {"iPhone8,1"}},
      {"iPhone 6s Plus", {"iPhone8,2"}},
      {"iPhone SE", {"iPhone8,4"}},
      {"iPhone 7", {"iPhone9,1", "iPhone9,3"}},
      {"iPhone 7 Plus", {"iPhone9,2", "iPhone9,4"}},
      {"iPhone 8", {"iPhone10,1", "iPhone10,4"}},
      {"iPhone 8 Plus", {"iPhone10,2", "iPhone10,5"}},
      {"iPhone X", {"iPhone10,3", "iPhone10,6"}},
      {"iPod Touch 1G", {"iPod1,1"}},
      {"iPod Touch 2G", {"iPod2,1"}},
      {"iPod Touch 3G", {"iPod3,1"}},
      {"iPod Touch 4G", {"iPod4,1"}},
      {"iPod Touch 5G", {"iPod5,1"}},
      {"iPad", {"iPad1,1"}},
      {"iPad 3G", {"iPad1,2"}},
      {"iPad 2", {"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}},
      {"iPad Mini", {"iPad2,5", "iPad2,6", "iPad2,7"}},
      {"iPad 3", {"iPad3,1", "iPad3,2", "iPad3,3"}},
      {"iPad 4", {"iPad3,4", "iPad3,5", "iPad3,6"}},
      {"iPad Air", {"iPad4,1", "iPad4,2"}},
      {"iPad Mini 2", {"iPad4,4", "iPad4,5", "iPad4,6"}},
      {"iPad Mini 3", {"iPad4,7", "iPad4,8", "iPad4,9"}},
      {"iPad Mini 4", {"iPad5,1", "iPad5,2"}},
      {"iPad Air 2", {"iPad5,3", "iPad5,4"}},
      {"iPad Pro 9.7", {"iPad6,3", "iPad6,4"}},
      {"iPad Pro 12.9", {"iPad6,7", "iPad6,8"}},
      {"iPad 5", {"iPad6,11", "iPad6,12"}},
      {"iPad Pro 12.9 2nd", {"iPad7,1", "iPad7,2"}},
      {"iPad Pro 10.5", {"iPad7,3", "iPad7,4"}},
      {"Simulator", {"i386", "x86_64"}},
  };
  return table;
}

// The group store, opened once. The atomic pointer makes every call after the first lock-free;
// the mutex makes the first calls, when they race, open exactly one store.
std::mutex groupStoreMutex;
// Does not own the store it points to; groupStores does. Null means the next call has to open one.
std::atomic<KeyValueStore*> groupStore{nullptr};
// Stores are added and never removed, so a reference handed out earlier stays valid after the
// cached pointer is reset. Each store sits behind its own pointer and does not move when the
// vector grows.
std::vector<std::unique_ptr<KeyValueStore>>& groupStores() {
  static std::vector<std::unique_ptr<KeyValueStore>> stores;
  return stores;
}

bool storeAndSave(KeyValueStore& store, const Value& value, const std::string& key) {
  const bool stored = store.setObject(value, key);
  // Runs even when the value was refused, and the result is then false whatever the save returns.
  const bool saved = store.synchronize();
  return stored && saved;
}

}  // namespace

bool DataManager::setData(const Value& value, const std::string& key) {
  return storeAndSave(platform().standardStore(), value, key);
}

Value DataManager::getDataWithKey(const std::string& key) {
  return platform().standardStore().objectForKey(key);
}

bool DataManager::setGroupData(const Value& value, const std::string& key) {
  return storeAndSave(getGroupUserDefaults(), value, key);
}

Value DataManager::getGroupDataWithKey(const std::string& key) {
  return getGroupUserDefaults().objectForKey(key);
}

KeyValueStore& DataManager::getGroupUserDefaults() {
  if (KeyValueStore* store = groupStore.load(std::memory_order_acquire)) return *store;
  std::lock_guard lock(groupStoreMutex);
  // Checked again under the lock, since a thread that waited for it may find the store already
  // opened by the previous holder. A relaxed load is enough here because the mutex orders the two
  // threads.
  if (KeyValueStore* store = groupStore.load(std::memory_order_relaxed)) return *store;
  Platform& p = platform();
  groupStores().push_back(p.openSuiteStore(p.config().applicationGroup()));
  KeyValueStore* opened = groupStores().back().get();
  // Published last and with release order, so a thread that sees the pointer in the acquire load
  // above also sees the finished store behind it.
  groupStore.store(opened, std::memory_order_release);
  return *opened;
}

void DataManager::forgetGroupStoreForTesting() {
  std::lock_guard lock(groupStoreMutex);
  groupStore.store(nullptr, std::memory_order_release);
}

std::string DataManager::uidService() {
  return platform().bundle().bundleIdentifier();
}

std::string DataManager::uidAccount() {
  // The account name keeps the literal "$(AppIdentifierPrefix)"; nothing is substituted for it.
  return "$(AppIdentifierPrefix)" + platform().bundle().bundleIdentifier() + ".uid";
}

std::string DataManager::uid() {
  Keychain& keychain = platform().keychain();
  // Service and account together name the keychain item. Changing how either is built makes
  // identifiers stored earlier unreachable, and the device identifier is then used instead.
  const std::string service = uidService();
  const std::string account = uidAccount();
  // Data that is not UTF-8 gives no text, like no item: it could never be sent.
  if (std::optional<std::string> stored = keychain.readPassword(service, account);
      stored && !stored->empty() && isValidUtf8(*stored))
    return *stored;
  std::string fresh = platform().device().deviceIdentifier();
  // The answer does not depend on what was stored: the fresh identifier is returned, and a later
  // call that finds no usable item asks the device again.
  keychain.writePassword(service, account, fresh);
  return fresh;
}

std::string DataManager::model() {
  const std::string machine = platform().device().machineIdentifier();
  // Compares whole identifiers, so "iPhone10,3" gives "iPhone X" and cannot match a row that
  // merely shares its beginning.
  for (const ModelRow& row : modelTable())
    for (std::string_view candidate : row.machines)
      if (machine == candidate) return row.model;
  // Reached only by identifiers the table does not list: "iPhone11,2" gives "iPhone". One with
  // none of these three prefixes is returned unchanged.
  if (machine.starts_with("iPhone")) return "iPhone";
  if (machine.starts_with("iPad")) return "iPad";
  if (machine.starts_with("iPod")) return "iPod Touch";
  return machine;
}

std::string DataManager::language() {
  const Value languages = getDataWithKey(keys::kAppleLanguages);
  // Only the first element counts. When it is not text the answer is "en", even if later elements
  // are usable.
  if (const std::optional<std::string_view> first = languages[std::size_t{0}].asString())
    return std::string(*first);
  return "en";
}

std::string DataManager::appVersion() {
  const Value info = platform().bundle().infoDictionary();
  // A version stored as something other than text is treated like a missing one.
  if (const std::optional<std::string_view> version = info["CFBundleShortVersionString"].asString())
    return std::string(*version);
  return "";
}

Value DataManager::reqVersion() {
  Value stored = getDataWithKey(keys::kReqVersion);
  // A stored 0 counts as unset. Otherwise the stored value itself is returned, not its integer, so
  // callers that compare it, such as the update check, convert it themselves.
  if (!stored.isNull() && stored.integerValue() != 0) return stored;
  return Value(3);
}

}  // namespace vantrel
