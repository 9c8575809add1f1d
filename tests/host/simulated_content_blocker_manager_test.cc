/*
 * Drives SimulatedContentBlockerManager through its callbacks and checks what it answers and how
 * many rules end up in force. The manager works on files that the tests write themselves: the
 * system settings, the rules file Blocker.json in the container, and the group store with the
 * category switches. A reload depends on the last two together: with no switch on it succeeds with
 * zero rules, otherwise the rules file decides. The fixture's helpers wait for the callback, so
 * the tests read as straight-line code.
 */
#include "platform/host/simulated_content_blocker_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "host_test_util.h"
#include "platform/host/plist_value.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::writeFile;

constexpr const char* kExtension = "com.vantrel.pro.contentblocker";

class SimulatedContentBlockerManagerTest : public ::testing::Test {
 protected:
  // For a known extension state is set and error is empty; for an unknown one it is the other way
  // round.
  struct StateAnswer {
    std::optional<ContentBlockerManager::State> state;
    std::optional<std::string> error;
    std::thread::id thread;
  };

  // Blocks until the handler has run, which is why the lambda may hold the local promise by
  // reference. A handler that is never called would hang the test, and a second call would make
  // set_value throw.
  StateAnswer stateOf(const std::string& identifier) {
    std::promise<StateAnswer> answer;
    manager_.getStateOfContentBlocker(identifier, [&](auto state, auto error) {
      answer.set_value({state, error, std::this_thread::get_id()});
    });
    return answer.get_future().get();
  }
  // The result is an error message, so a value means failure and an empty optional means success.
  std::optional<std::string> reload(const std::string& identifier) {
    std::promise<std::optional<std::string>> answer;
    manager_.reloadContentBlocker(identifier, [&](auto error) { answer.set_value(error); });
    return answer.get_future().get();
  }
  std::filesystem::path rulesFile() const { return container_ / "Blocker.json"; }
  // The group store's "SafariSwitch", as the page leaves it.
  void storeSwitches(Array switches) {
    // Written to disk past the manager, so a test that changes the switches between two reloads
    // shows that the store is read again.
    writeFile(groupStore_, *binaryPlistData(Value(Dictionary{{"SafariSwitch", Value(switches)}})));
  }

  // Members are initialised in the order they are declared: the paths need dir_, and the manager
  // needs the paths. Being last, the manager is also destroyed first, while dir_ still exists. Its
  // limit of 3 lets a file of four rules go over it.
  testing::TempDir dir_;
  const std::filesystem::path container_ = dir_.path() / "Containers" / "group.com.vantrel.pro";
  const std::filesystem::path groupStore_ =
      container_ / "Library" / "Preferences" / "group.com.vantrel.pro.plist";
  SimulatedContentBlockerManager manager_{
      dir_.path() / "SystemSettings.plist", container_, groupStore_, {kExtension}, 3};
};

TEST_F(SimulatedContentBlockerManagerTest, StateFollowsTheSimulatedSystemSettings) {
  // No settings file exists yet, which counts as disabled and not as an error.
  StateAnswer initially = stateOf(kExtension);
  ASSERT_TRUE(initially.state);
  EXPECT_FALSE(initially.state->isEnabled);
  EXPECT_FALSE(initially.error);
  EXPECT_NE(initially.thread, std::this_thread::get_id());

  ASSERT_TRUE(manager_.setEnabled(kExtension, true));
  EXPECT_TRUE(stateOf(kExtension).state->isEnabled);
  // The setting is a file: another manager (a later run, the settings page) sees it.
  SimulatedContentBlockerManager later(dir_.path() / "SystemSettings.plist", container_,
                                       groupStore_, {kExtension}, 3);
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

constexpr const char* kGoodRule = R"({"trigger":{"url-filter":"ads"},"action":{"type":"block"}})";

TEST_F(SimulatedContentBlockerManagerTest, ReloadCompilesTheRulesFileAsTheBrowserDoes) {
  // One switch has to be on, or the reload would succeed with no rules and none of the rejections
  // below would appear.
  storeSwitches({Value(false), Value(true), Value(false)});
  const std::string good = std::string("[") + kGoodRule + "," + kGoodRule + "]";
  // An empty expected text means success. That case has to stay last, because the loop expects
  // zero rules in force after each rejection. Rules are counted from 0, so the bad one that
  // follows a good one is rule 1.
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
      {"missing", std::nullopt, "Blocker.json: the rules file is missing"},
      {"not JSON", "[{\"trigger\": ", "Blocker.json: not JSON"},
      {"an object", "{\"trigger\": {}}", "Blocker.json: the top level is not an array"},
      {"no rules", "[]", "Blocker.json: no rules"},
      {"over the limit",
       std::string("[") + kGoodRule + "," + kGoodRule + "," + kGoodRule + "," + kGoodRule + "]",
       "Blocker.json: more rules than the limit of 3"},
      {"a bad rule",
       std::string("[") + kGoodRule +
           R"(,{"trigger":{"url-filter":"a|b"},"action":{"type":"block"}}])",
       "Blocker.json: rule 1: url-filter: disjunction (|) is not supported"},
      {"good", good, ""},
  };
  for (const auto& [name, contents, expected] : cases) {
    std::filesystem::remove(rulesFile());
    if (contents) writeFile(rulesFile(), *contents);
    std::optional<std::string> error = reload(kExtension);
    if (expected.empty()) {
      EXPECT_FALSE(error) << name << ": " << *error;
    } else {
      ASSERT_TRUE(error) << name;
      // Compares only the beginning, which leaves room for further detail at the end of the
      // message.
      EXPECT_EQ(error->rfind(expected, 0), 0u) << name << ": " << *error;
      // A rejected file leaves the rules in force as they were: none yet.
      EXPECT_EQ(manager_.rulesInForce(kExtension), 0) << name;
    }
  }
  EXPECT_EQ(manager_.rulesInForce(kExtension), 2);
  // A later rejection keeps the two in force.
  writeFile(rulesFile(), "[]");
  EXPECT_TRUE(reload(kExtension));
  EXPECT_EQ(manager_.rulesInForce(kExtension), 2);
}

TEST_F(SimulatedContentBlockerManagerTest, WithEveryCategoryOffTheExtensionServesNoRules) {
  writeFile(rulesFile(), std::string("[") + kGoodRule + "]");
  ASSERT_FALSE(reload(kExtension)) << "no switch states yet: nothing is on";
  EXPECT_EQ(manager_.rulesInForce(kExtension), 0);
  // The integer 1 counts as on, just like true, whereas the string "on" further down does not.
  storeSwitches({Value(false), Value(1)});
  ASSERT_FALSE(reload(kExtension));
  EXPECT_EQ(manager_.rulesInForce(kExtension), 1);
  // The page leaves the last rules file in place when the last category goes off; even a file
  // the browser would reject is not served then.
  storeSwitches({Value(false), Value(false), Value("on")});
  writeFile(rulesFile(), "not JSON");
  EXPECT_EQ(reload(kExtension), std::nullopt);
  // Unlike a rejection, which keeps the old rules, this successful reload replaces the one rule in
  // force with none.
  EXPECT_EQ(manager_.rulesInForce(kExtension), 0);
}

TEST_F(SimulatedContentBlockerManagerTest, DamagedSystemSettingsReadAsDisabledAndAreKept) {
  // The manager was built before this write, so it meets the damage only when the state is asked
  // for. That query also puts the damaged bytes aside under .corrupt, and setEnabled can then
  // store a new setting.
  writeFile(dir_.path() / "SystemSettings.plist", "damaged");
  EXPECT_FALSE(stateOf(kExtension).state->isEnabled);
  EXPECT_EQ(testing::readFile(dir_.path() / "SystemSettings.plist.corrupt"), "damaged");
  EXPECT_TRUE(manager_.setEnabled(kExtension, true));
  EXPECT_TRUE(stateOf(kExtension).state->isEnabled);
}

TEST(SimulatedContentBlockerManagerLifetime, QueriesMadeBeforeDestructionAreAnswered) {
  testing::TempDir dir;
  // Declared outside the block because handlers may still run while the manager is being
  // destroyed, and atomic because they run on another thread.
  std::atomic<int> answered{0};
  {
    SimulatedContentBlockerManager manager(dir.path() / "SystemSettings.plist", dir.path(),
                                           dir.path() / "group.plist", {kExtension}, 3);
    for (int i = 0; i < 10; ++i) {
      manager.getStateOfContentBlocker(kExtension, [&](auto, auto) { ++answered; });
      manager.reloadContentBlocker(kExtension, [&](auto) { ++answered; });
    }
  }
  // Ten rounds of two calls make 20. The destructor has to see to the queries still waiting; if it
  // dropped them, the count would fall short.
  EXPECT_EQ(answered, 20);
}

}  // namespace
}  // namespace vantrel
