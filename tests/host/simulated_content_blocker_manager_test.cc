#include "platform/host/simulated_content_blocker_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "host_test_util.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::writeFile;

constexpr const char* kExtension = "com.vantrel.pro.contentblocker";

class SimulatedContentBlockerManagerTest : public ::testing::Test {
 protected:
  struct StateAnswer {
    std::optional<ContentBlockerManager::State> state;
    std::optional<std::string> error;
    std::thread::id thread;
  };

  StateAnswer stateOf(const std::string& identifier) {
    std::promise<StateAnswer> answer;
    manager_.getStateOfContentBlocker(identifier, [&](auto state, auto error) {
      answer.set_value({state, error, std::this_thread::get_id()});
    });
    return answer.get_future().get();
  }
  std::optional<std::string> reload(const std::string& identifier) {
    std::promise<std::optional<std::string>> answer;
    manager_.reloadContentBlocker(identifier, [&](auto error) { answer.set_value(error); });
    return answer.get_future().get();
  }
  std::filesystem::path rulesFile() const { return container_ / "Blocker.json"; }

  testing::TempDir dir_;
  const std::filesystem::path container_ = dir_.path() / "Containers" / "group.com.vantrel.pro";
  SimulatedContentBlockerManager manager_{
      dir_.path() / "SystemSettings.plist", container_, {kExtension}};
};

TEST_F(SimulatedContentBlockerManagerTest, StateFollowsTheSimulatedSystemSettings) {
  StateAnswer initially = stateOf(kExtension);
  ASSERT_TRUE(initially.state);
  EXPECT_FALSE(initially.state->isEnabled);
  EXPECT_FALSE(initially.error);
  EXPECT_NE(initially.thread, std::this_thread::get_id());

  ASSERT_TRUE(manager_.setEnabled(kExtension, true));
  EXPECT_TRUE(stateOf(kExtension).state->isEnabled);
  // The setting is a file: another manager (a later run, the settings page) sees it.
  SimulatedContentBlockerManager later(dir_.path() / "SystemSettings.plist", container_,
                                       {kExtension});
  EXPECT_TRUE(later.isEnabled(kExtension));
  ASSERT_TRUE(manager_.setEnabled(kExtension, false));
  EXPECT_FALSE(stateOf(kExtension).state->isEnabled);
}

TEST_F(SimulatedContentBlockerManagerTest, UnknownExtensionsAnswerWithAnError) {
  StateAnswer answer = stateOf("com.other.contentblocker");
  EXPECT_FALSE(answer.state);
  ASSERT_TRUE(answer.error);
  EXPECT_NE(answer.error->find("com.other.contentblocker"), std::string::npos);
  EXPECT_TRUE(reload("com.other.contentblocker"));
  EXPECT_FALSE(manager_.setEnabled("com.other.contentblocker", true));
}

TEST_F(SimulatedContentBlockerManagerTest, ReloadChecksTheRulesFile) {
  const std::vector<std::tuple<std::string, std::optional<std::string>, bool>> cases = {
      {"missing", std::nullopt, false},
      {"not JSON", "[{\"trigger\": ", false},
      {"an object", "{\"trigger\": {}}", false},
      {"a string", "\"rules\"", false},
      {"an array", "[{\"trigger\": {\"url-filter\": \".*\"}, \"action\": {\"type\": \"block\"}}]",
       true},
      {"an empty array", "[]", true},
  };
  for (const auto& [name, contents, succeeds] : cases) {
    std::filesystem::remove(rulesFile());
    if (contents) writeFile(rulesFile(), *contents);
    std::optional<std::string> error = reload(kExtension);
    EXPECT_EQ(!error.has_value(), succeeds) << name << ": " << error.value_or("no error");
    if (error) {
      EXPECT_NE(error->find("Blocker.json"), std::string::npos) << name << ": " << *error;
    }
  }
}

TEST_F(SimulatedContentBlockerManagerTest, DamagedSystemSettingsReadAsDisabledAndAreKept) {
  writeFile(dir_.path() / "SystemSettings.plist", "damaged");
  EXPECT_FALSE(stateOf(kExtension).state->isEnabled);
  EXPECT_EQ(testing::readFile(dir_.path() / "SystemSettings.plist.corrupt"), "damaged");
  EXPECT_TRUE(manager_.setEnabled(kExtension, true));
  EXPECT_TRUE(stateOf(kExtension).state->isEnabled);
}

TEST(SimulatedContentBlockerManagerLifetime, QueriesMadeBeforeDestructionAreAnswered) {
  testing::TempDir dir;
  std::atomic<int> answered{0};
  {
    SimulatedContentBlockerManager manager(dir.path() / "SystemSettings.plist", dir.path(),
                                           {kExtension});
    for (int i = 0; i < 10; ++i) {
      manager.getStateOfContentBlocker(kExtension, [&](auto, auto) { ++answered; });
      manager.reloadContentBlocker(kExtension, [&](auto) { ++answered; });
    }
  }
  EXPECT_EQ(answered, 20);
}

}  // namespace
}  // namespace vantrel
