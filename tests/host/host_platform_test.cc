/*
 * Runs the host platform over a temporary data root and checks what survives from one run to the
 * next. A HostRun installs a HostPlatform, DataManager then reads and writes through it, and the
 * end of the HostRun's scope stands for the application quitting. Tests of persistence close one
 * run in an inner block and open a second over the same root, often after a look at the files. The
 * other tests question a single run about its parts.
 */
#include "platform/host/host_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "host_test_util.h"
#include "platform/host/plist_value.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::readFile;

// One run of the application on the host: a platform over the data root, installed.
struct HostRun {
  explicit HostRun(const std::filesystem::path& dataRoot,
                   std::map<std::string, std::string> variables = {})
      : platform(testing::hostSettingsFor(dataRoot, std::move(variables)),
                 HostParts{loop.mainQueue(), loop, std::make_unique<testing::FakeHttpsClient>()}),
        scope(platform) {
    // The group store is held outside the run, so one opened over an earlier root has to be
    // dropped before this run asks for its own.
    DataManager::forgetGroupStoreForTesting();
  }
  // The body runs before the members are destroyed, so the group store is let go while the
  // platform still exists.
  ~HostRun() { DataManager::forgetGroupStoreForTesting(); }

  // The order of these members matters: the platform is built from the loop's queue and the scope
  // from the platform, and destruction goes the other way, so the scope ends first and the loop
  // goes last.
  ManualLoop loop;
  HostPlatform platform;
  ScopedPlatform scope;
};

class HostPlatformTest : public ::testing::Test {
 protected:
  // Nothing in the fixture creates this directory, so a first run starts without it.
  std::filesystem::path root() const { return dir_.path() / "root"; }
  testing::TempDir dir_;
};

TEST_F(HostPlatformTest, SettingsPersistAcrossRunsInTheApplicationsFile) {
  {
    HostRun run(root());
    DataManager::setData(Value(true), keys::kOpenAdsPage);
    DataManager::setData(Value(Date{1.8e9}), keys::kAlertUpdateTime);
  }
  const std::filesystem::path file = root() / "Preferences" / "com.vantrel.pro.plist";
  EXPECT_EQ(readFile(file).substr(0, 8), "bplist00");
  HostRun again(root());
  EXPECT_EQ(again.platform.standardStoreFile(), file);
  EXPECT_EQ(DataManager::getDataWithKey(keys::kOpenAdsPage), Value(true));
  EXPECT_EQ(DataManager::getDataWithKey(keys::kAlertUpdateTime), Value(Date{1.8e9}));
}

TEST_F(HostPlatformTest, GroupStoreLivesInTheGroupContainerAndIsShared) {
  {
    HostRun run(root());
    // Entries 0 and 6 are on. The checks read entry 6 through the second store, then entry 0 from
    // the file and again from the next run.
    DataManager::setGroupData(Value(Array{true, false, false, false, false, false, true}),
                              keys::kSafariSwitch);
    // Another store of the suite (as an extension opens it) sees the saved values.
    std::unique_ptr<KeyValueStore> other = run.platform.openSuiteStore("group.com.vantrel.pro");
    EXPECT_EQ(other->objectForKey(keys::kSafariSwitch)[6], Value(true));
  }
  const std::filesystem::path file = root() / "Containers" / "group.com.vantrel.pro" / "Library" /
                                     "Preferences" / "group.com.vantrel.pro.plist";
  std::optional<Value> onDisk = valueFromPlistData(readFile(file));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ((*onDisk)[keys::kSafariSwitch][0], Value(true));
  HostRun again(root());
  EXPECT_EQ(DataManager::getGroupDataWithKey(keys::kSafariSwitch)[0], Value(true));
}

TEST_F(HostPlatformTest, UnsafeSuiteNamesGetAStoreThatIsNeverSaved) {
  HostRun run(root());
  for (const char* suite : {"../escape", "", ".."}) {
    std::unique_ptr<KeyValueStore> store = run.platform.openSuiteStore(suite);
    // Setting a value raises no complaint; the refusal shows when synchronize returns false.
    store->setObject(Value(1), "a");
    EXPECT_FALSE(store->synchronize()) << suite;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escape"));
}

TEST_F(HostPlatformTest, TheUidIsKeptInAPrivateKeychainFileAcrossRuns) {
  std::string first;
  {
    HostRun run(root());
    first = DataManager::uid();
    EXPECT_EQ(first, run.platform.device().deviceIdentifier());
  }
  struct stat status {};
  ASSERT_EQ(::stat((root() / "Keychain.plist").c_str(), &status), 0);
  // The mask leaves the permission bits: 0600 lets the owner read and write and gives group and
  // others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  HostRun again(root());
  // The keychain is read directly before DataManager::uid is called in this run, so the value must
  // have come from the first run.
  EXPECT_EQ(again.platform.keychain().readPassword("com.vantrel.pro",
                                                   "$(AppIdentifierPrefix)com.vantrel.pro.uid"),
            first);
  EXPECT_EQ(DataManager::uid(), first);
}

TEST_F(HostPlatformTest, PreferredLanguagesComeFromTheDeviceUnlessTheApplicationSetsThem) {
  {
    HostRun run(root(), {{"VANTREL_LANGUAGES", "zh-Hans-CN,en"}});
    EXPECT_EQ(DataManager::language(), "zh-Hans-CN");
    EXPECT_EQ(L("TBC_NO2"), "\xE6\x88\x91\xE7\x9A\x84");
    // An unrelated write gives the application's file some content, so the check that follows
    // reads a real property list.
    DataManager::setData(Value(1), "Other");
    // The device's list is not written into the application's file.
    std::optional<Value> onDisk = valueFromPlistData(readFile(run.platform.standardStoreFile()));
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE((*onDisk)[keys::kAppleLanguages].isNull());
    DataManager::setData(Value(Array{"en-GB"}), keys::kAppleLanguages);
    EXPECT_EQ(DataManager::language(), "en-GB");
  }
  // The application's own list also picks the string table of the next run.
  HostRun again(root(), {{"VANTREL_LANGUAGES", "zh-Hans-CN,en"}});
  // The device still prefers zh-Hans-CN, as in the first run, so the saved en-GB decides both the
  // language and the string.
  EXPECT_EQ(DataManager::language(), "en-GB");
  EXPECT_EQ(L("TBC_NO2"), "Me");
}

TEST_F(HostPlatformTest, IdentityOfTheSimulatedDevice) {
  HostRun run(root(), {{"VANTREL_MACHINE", "iPhone9,3"}, {"VANTREL_SYSTEM_VERSION", "10.3.1"}});
  // The model name is looked up from the machine string: "iPhone9,3" gives "iPhone 7".
  EXPECT_EQ(DataManager::model(), "iPhone 7");
  EXPECT_EQ(DataManager::appVersion(), "1.0");
  EXPECT_EQ(DataManager::reqVersion(), Value(3));
  EXPECT_EQ(platformVersion(run.platform.device()), 10.3);
  EXPECT_EQ(run.platform.bundle().bundleIdentifier(), run.platform.config().bundleIdentifier);
}

TEST_F(HostPlatformTest, TheContentBlockerReadsTheRulesFileOfTheGroupContainer) {
  HostRun run(root());
  Application& application = run.platform.application();
  std::optional<std::filesystem::path> container =
      application.containerURLForSecurityApplicationGroupIdentifier(
          run.platform.config().applicationGroup());
  ASSERT_TRUE(container);
  // An empty JSON array is a rule list without rules; the reload is expected to accept it.
  testing::writeFile(*container / "Blocker.json", "[]");
  // The wait at the end blocks this thread and does not turn run.loop, so the answer must not
  // depend on the main queue.
  std::promise<std::optional<std::string>> answer;
  run.platform.contentBlockerManager().reloadContentBlocker(
      run.platform.config().contentBlockerIdentifier(),
      [&](auto error) { answer.set_value(error); });
  EXPECT_EQ(answer.get_future().get(), std::nullopt);
}

TEST_F(HostPlatformTest, TheBackgroundWorkerIsAThreadOfItsOwn) {
  HostRun run(root());
  std::promise<std::pair<std::thread::id, Queue*>> ran;
  // Both values are taken inside the task, where they describe the worker; the promise carries
  // them back to the test's thread.
  run.platform.backgroundWorker().post([&] {
    ran.set_value({std::this_thread::get_id(), Queue::current()});
  });
  auto [thread, queue] = ran.get_future().get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(queue, &run.platform.backgroundWorker());
}

}  // namespace
}  // namespace vantrel
