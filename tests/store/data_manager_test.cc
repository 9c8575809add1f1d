/*
 * Checks DataManager's static functions against an in-memory platform. Each test gets a new
 * TestPlatform through the fixture, sets the state of its fakes, calls DataManager, and then
 * compares both the result and what the standard store, the group store or the keychain now holds.
 * The table tests change one fake value per row and call again, so they rely on DataManager
 * reading that value afresh each time.
 */
#include "store/data_manager.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "store/settings_keys.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

class DataManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::MemoryStore> groupStore() {
    return platform_.suiteStore("group.com.example.vantrel");
  }

  testing::TestPlatform platform_;
  // Built from platform_, so it must stay declared after it: members are destroyed in reverse
  // order, which ends the scope while the platform still exists.
  ScopedPlatform scope_{platform_};
  // The fake keychain's items are indexed by this pair. The text is matched literally, with
  // "$(AppIdentifierPrefix)" left unexpanded.
  const std::pair<std::string, std::string> uidItem_{
      "com.example.vantrel", "$(AppIdentifierPrefix)com.example.vantrel.uid"};
};

TEST_F(DataManagerTest, SettingsStoreWritesAreSavedAtOnceAndNullRemoves) {
  DataManager::setData(Value(Array{true, 2}), keys::kSafariBlockerTimes);
  EXPECT_EQ(platform_.standard.synchronizeCount(), 1);
  EXPECT_EQ(DataManager::getDataWithKey(keys::kSafariBlockerTimes), Value(Array{true, 2}));

  DataManager::setData(Value(), keys::kSafariBlockerTimes);
  EXPECT_EQ(platform_.standard.synchronizeCount(), 2);
  EXPECT_TRUE(DataManager::getDataWithKey(keys::kSafariBlockerTimes).isNull());
  EXPECT_TRUE(platform_.standard.objectForKey(keys::kSafariBlockerTimes).isNull());
}

TEST_F(DataManagerTest, GroupDataGoesToTheApplicationGroupsStoreAndIsSaved) {
  DataManager::setGroupData(Value(Array{false, true}), keys::kSafariSwitch);
  EXPECT_EQ(groupStore()->objectForKey(keys::kSafariSwitch), Value(Array{false, true}));
  EXPECT_EQ(groupStore()->synchronizeCount(), 1);
  EXPECT_TRUE(platform_.standard.objectForKey(keys::kSafariSwitch).isNull());

  // What another handle of the suite (the extension) wrote is read back.
  groupStore()->setObject(Value("list"), keys::kAdsList);
  EXPECT_EQ(DataManager::getGroupDataWithKey(keys::kAdsList), Value("list"));
  DataManager::setGroupData(Value(), keys::kAdsList);
  EXPECT_TRUE(DataManager::getGroupDataWithKey(keys::kAdsList).isNull());
}

// A count of 1 on this test's own platform, here and in the racing test, also means that
// DataManager carries no store over from an earlier test: with a carried-over store nothing would
// be opened and the count would stay 0.
TEST_F(DataManagerTest, GroupStoreIsOpenedOnceAndStaysTheSameObject) {
  KeyValueStore& first = DataManager::getGroupUserDefaults();
  DataManager::setGroupData(Value(1), "a");
  DataManager::getGroupDataWithKey("a");
  EXPECT_EQ(&DataManager::getGroupUserDefaults(), &first);
  EXPECT_EQ(platform_.suiteOpenCount(), 1);
}

TEST_F(DataManagerTest, RacingFirstCallsOpenExactlyOneGroupStore) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // Sized before the threads start, so each one writes its own slot without a lock or a
  // reallocation.
  std::vector<KeyValueStore*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Holds each thread until all eight have arrived, so that their first calls overlap.
      start.arrive_and_wait();
      seen[i] = &DataManager::getGroupUserDefaults();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(platform_.suiteOpenCount(), 1);
  EXPECT_EQ(std::set<KeyValueStore*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(DataManagerTest, UidOnAFreshInstallationStoresTheDeviceIdentifier) {
  const std::string deviceIdentifier = platform_.fakeDevice.identifier;
  EXPECT_EQ(DataManager::uid(), deviceIdentifier);
  ASSERT_EQ(platform_.keychainItems.items.size(), 1u);
  EXPECT_EQ(platform_.keychainItems.items.at(uidItem_), deviceIdentifier);

  // Later calls read the item back, even if the identifier source changed meanwhile.
  platform_.fakeDevice.identifier = std::string(40, 'f');
  EXPECT_EQ(DataManager::uid(), deviceIdentifier);
  EXPECT_EQ(platform_.keychainItems.writeCount, 1);
}

// uid() must both return the device identifier and overwrite the unusable item. The truncated row
// ends in the first two bytes of a three-byte character; the same bytes appear completed by \xad
// in the valid text below.
TEST_F(DataManagerTest, UidReplacesAnItemThatHoldsNoText) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not UTF-8", "\xff\xfe client"},
      {"truncated UTF-8 sequence", "client-\xe4\xb8"},
  };
  for (const auto& [name, stored] : cases) {
    platform_.keychainItems.items[uidItem_] = stored;
    EXPECT_EQ(DataManager::uid(), platform_.fakeDevice.identifier) << name;
    EXPECT_EQ(platform_.keychainItems.items.at(uidItem_), platform_.fakeDevice.identifier) << name;
  }
  platform_.keychainItems.items[uidItem_] = "\xe4\xb8\xad\xe6\x96\x87";
  EXPECT_EQ(DataManager::uid(), "\xe4\xb8\xad\xe6\x96\x87") << "any UTF-8 text is kept";
}

// With reads failing, the stored text cannot be seen and uid() falls back to the device
// identifier. The write that follows fails too and must not change the result; writeCount includes
// such failed attempts.
TEST_F(DataManagerTest, UidSurvivesKeychainFailures) {
  platform_.keychainItems.items[uidItem_] = "stored-before";
  platform_.keychainItems.failReads = true;
  platform_.keychainItems.failWrites = true;
  EXPECT_EQ(DataManager::uid(), platform_.fakeDevice.identifier);
  EXPECT_EQ(DataManager::uid(), platform_.fakeDevice.identifier);
  // Nothing is cached: each call tried the keychain again.
  EXPECT_EQ(platform_.keychainItems.writeCount, 2);
}

// Identifiers match as a whole: iPad6,11 is an iPad 5, but its prefix iPad6,1 gets only the family
// name, as other unlisted iPhones, iPads and iPods do. A name of no known family comes back
// unchanged, even when empty.
TEST_F(DataManagerTest, ModelNamesOfMachineIdentifiers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"iPhone3,2", "iPhone 4"},
      {"iPhone9,3", "iPhone 7"},
      {"iPhone9,4", "iPhone 7 Plus"},
      {"iPhone10,6", "iPhone X"},
      {"iPhone1,1", "iPhone"},  // a prefix of a row's identifier is
                                // no match
      {"iPhone11,2", "iPhone"},
      {"iPad4,4", "iPad Mini 2"},
      {"iPad6,11", "iPad 5"},
      {"iPad6,1", "iPad"},
      {"iPad4,3", "iPad"},
      {"iPad1,1", "iPad"},
      {"iPod5,1", "iPod Touch 5G"},
      {"iPod9,1", "iPod Touch"},
      {"x86_64", "Simulator"},
      {"i386", "Simulator"},
      {"AppleTV5,3", "AppleTV5,3"},
      {"", ""},
  };
  for (const auto& [machine, model] : cases) {
    platform_.fakeDevice.machine = machine;
    EXPECT_EQ(DataManager::model(), model) << "machine " << machine;
  }
}

// Only an array with a first element overrides "en"; a bare string does not count as a list.
TEST_F(DataManagerTest, LanguageIsTheFirstPreferredOneElseEnglish) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value(), "en"},
      {Value(Array{}), "en"},
      {Value("zh-Hans-CN"), "en"},
      {Value(Array{"zh-Hans-CN", "en"}), "zh-Hans-CN"},
      {Value(Array{"fr"}), "fr"},
  };
  for (const auto& [languages, expected] : cases) {
    platform_.standard.setObject(languages, keys::kAppleLanguages);
    EXPECT_EQ(DataManager::language(), expected) << describe(languages);
  }
}

TEST_F(DataManagerTest, AppVersionIsTheShortVersionStringOrEmpty) {
  EXPECT_EQ(DataManager::appVersion(), "1.2");
  platform_.fakeBundle.info = Dictionary{{"CFBundleVersion", "7"}};
  EXPECT_EQ(DataManager::appVersion(), "");
}

// 3 is the default. The integer value only decides; the stored value is returned with its own
// type. So 0.5 truncates to 0 and gives 3, "7" stays text, and true counts as 1 and stays a
// boolean.
TEST_F(DataManagerTest, ReqVersionIsTheStoredOneUnlessItsIntegerValueIsZero) {
  const std::vector<std::pair<Value, Value>> cases = {
      {Value(), Value(3)},        {Value(0), Value(3)},     {Value(5), Value(5)},
      {Value("0"), Value(3)},     {Value("7"), Value("7")}, {Value(0.5), Value(3)},
      {Value(true), Value(true)},
  };
  for (const auto& [stored, expected] : cases) {
    platform_.standard.setObject(stored, keys::kReqVersion);
    EXPECT_EQ(DataManager::reqVersion(), expected) << "ReqVersion " << describe(stored);
  }
}

}  // namespace
}  // namespace vantrel
