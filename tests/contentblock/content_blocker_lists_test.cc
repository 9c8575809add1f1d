/*
 * Checks how the switches of the filter categories turn into one merged rule file, Blocker.json,
 * in the group container. The fixture puts a test platform in place whose bundle is the source
 * resources and whose container is a temporary directory. The merge is then driven directly,
 * through the worker queue, and at the lower level of DataManager::mergeFilterListToFile().
 * Expected contents are built by rulesOf() from the same resources, so the tests follow changes to
 * the rules and also check their order.
 */
#include "contentblock/content_blocker_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contentblock/filter_categories.h"
#include "store/data_manager.h"
#include "support/test_platform.h"
#include "test_files.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::arrayElementsOfFile;
using testing::directoryEntries;
using testing::readFile;
using testing::writeFile;

// The index is not checked, so it must be that of an existing category; the tests use 0 to 6.
fs::path resourceOf(std::size_t index) {
  return testing::sourceResources() / (std::string(kFilterCategories[index].ruleResource) + "." +
                                       std::string(kRuleResourceType));
}

// The elements of the categories' bundled resources, one after the other.
std::vector<std::string> rulesOf(std::initializer_list<std::size_t> indices) {
  std::vector<std::string> rules;
  for (std::size_t index : indices) {
    // The result is used without a test, so the resource has to exist and hold an array.
    auto elements = arrayElementsOfFile(resourceOf(index));
    rules.insert(rules.end(), elements->begin(), elements->end());
  }
  return rules;
}

class ContentBlockMergeTest : public ::testing::Test {
 protected:
  ContentBlockMergeTest() : scoped_(platform_) {
    // The body runs after scoped_ has been built, so the test platform is already in place for
    // this call.
    DataManager::forgetGroupStoreForTesting();
    platform_.fakeBundle.resourceDirectory = testing::sourceResources();
    fs::create_directory(container());
    platform_.app.container = container();
  }

  fs::path container() const { return dir_.path() / "group-container"; }
  fs::path rulesFile() const { return container() / "Blocker.json"; }

  // The order of the members matters: scoped_ is built from platform_, and destruction runs in
  // reverse, so lists_ and scoped_ go before the platform and the directory goes last.
  testing::TempDir dir_;
  testing::TestPlatform platform_;
  ScopedPlatform scoped_;
  ContentBlockerLists lists_;
};

TEST_F(ContentBlockMergeTest, MergesTheRuleResourcesOfTheEnabledCategoriesInIndexOrder) {
  struct Case {
    const char* name;
    Array switches;
    std::vector<std::string> rules;
  };
  // Each row is judged by position. In the row of numbers 1 and 2.5 are on while 0 and 0.0 are
  // off, which leaves categories 1 and 3; in the row of other kinds only the real boolean at index
  // 4 counts, not the texts "1" and "true".
  const Case cases[] = {
      {"advertising and images", {true, false, true, false, false, false, false}, rulesOf({0, 2})},
      {"adult sites only", {false, false, false, false, false, false, true}, rulesOf({6})},
      {"all seven", Array(7, true), rulesOf({0, 1, 2, 3, 4, 5, 6})},
      {"numbers count as booleans", {0, 1, 0.0, 2.5, 0, 0, 0}, rulesOf({1, 3})},
      {"other kinds count as off",
       {"1", Value(), Dictionary{{"on", true}}, Array{true}, true, "true", Date{1}},
       rulesOf({4})},
      {"a short list is off past its end", {false, true}, rulesOf({1})},
  };
  for (const Case& c : cases) {
    // Removed each time so that a merge that writes nothing cannot pass on the file of the case
    // before.
    fs::remove(rulesFile());
    lists_.handleContentBlocker(c.switches);
    EXPECT_EQ(arrayElementsOfFile(rulesFile()), c.rules) << c.name;
  }
}

TEST_F(ContentBlockMergeTest, MergesNothingWhenNoCategoryIsOn) {
  // The text is not JSON, so a merge that rewrote the file, even with an empty list, would show.
  writeFile(rulesFile(), "rules of the last merge");
  // In turn: seven switches off, no switches, no value, and a value that is not a list.
  for (const Value& switches : {Value(Array(7, false)), Value(Array{}), Value(), Value("true")}) {
    lists_.handleContentBlocker(switches);
    EXPECT_EQ(readFile(rulesFile()), "rules of the last merge") << describe(switches);
    // The listing would also reveal a temporary file left beside the rules.
    EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{"Blocker.json"});
  }
}

TEST_F(ContentBlockMergeTest, LeavesOutResourcesMissingFromTheBundle) {
  const fs::path bundle = dir_.path() / "bundle";
  fs::create_directory(bundle);
  // Only one of the seven resources is copied, so with seven switches on the other six have to be
  // passed over without stopping the merge.
  fs::copy_file(resourceOf(5), bundle / resourceOf(5).filename());
  platform_.fakeBundle.resourceDirectory = bundle;

  EXPECT_EQ(ContentBlockerLists::enabledRuleResources(Array(7, true)),
            std::vector<std::string>{(bundle / resourceOf(5).filename()).string()});
  lists_.handleContentBlocker(Array(7, true));
  EXPECT_EQ(arrayElementsOfFile(rulesFile()), rulesOf({5}));
}

TEST_F(ContentBlockMergeTest, MergesOnTheWorkerInTheOrderOfTheChangesThenRunsTheContinuation) {
  std::vector<std::string> seen;
  auto record = [&](std::string name) {
    return [&, name] {
      EXPECT_EQ(Queue::current(), &platform_.backgroundWorker()) << name;
      // The size is read inside the continuation, so it shows the file as it stood between the
      // merges. If both merges ran before the first continuation, "first" would report the larger
      // count of categories 0 and 6.
      seen.push_back(name + ": " + std::to_string(arrayElementsOfFile(rulesFile())->size()));
    };
  };
  Array first(7, false);
  first[0] = true;
  Array second = first;
  second[6] = true;

  lists_.handleContentBlockerOnWorker(first, record("first"));
  lists_.handleContentBlockerOnWorker(second, record("second"));
  first[2] = true;  // the page replaces its list; the posted snapshots stay as they were
  // Up to here the merges are only posted; they run when the loop is driven below.
  EXPECT_FALSE(fs::exists(rulesFile())) << "the merge must not run on the calling thread";

  platform_.loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"first: " + std::to_string(rulesOf({0}).size()),
                                            "second: " + std::to_string(rulesOf({0, 6}).size())}));
  EXPECT_EQ(arrayElementsOfFile(rulesFile()), rulesOf({0, 6}));
}

// The same set-up under a name of its own, for the tests that call DataManager directly.
class MergeFilterListToFileTest : public ContentBlockMergeTest {};

TEST_F(MergeFilterListToFileTest, WritesBlockerJsonIntoTheGroupContainer) {
  const auto address = DataManager::mergeFilterListToFile({resourceOf(0), resourceOf(2)});
  EXPECT_EQ(address, rulesFile());
  EXPECT_EQ(arrayElementsOfFile(rulesFile()), rulesOf({0, 2}));
}

TEST_F(MergeFilterListToFileTest, AnEmptyListGivesNoAddressAndTouchesNothing) {
  // Pointing at a directory that does not exist lets the test see whether the call creates it.
  platform_.app.container = dir_.path() / "not-yet-created";
  EXPECT_EQ(DataManager::mergeFilterListToFile({}), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_.path() / "not-yet-created"));
  EXPECT_TRUE(directoryEntries(container()).empty());
}

TEST_F(MergeFilterListToFileTest, UnreadableFilesGiveTheAddressAndWriteNothing) {
  // Three ways for a file to be unreadable: absent, JSON cut off in the middle, and a directory in
  // place of a file.
  writeFile(dir_.path() / "broken.json", "[{\"trigger\":");
  fs::create_directory(dir_.path() / "folder.json");
  const auto address = DataManager::mergeFilterListToFile({(dir_.path() / "absent.json").string(),
                                                           (dir_.path() / "broken.json").string(),
                                                           (dir_.path() / "folder.json").string()});
  // An address tells where the rules belong, not that they were written; the empty container on
  // the next line shows the difference.
  EXPECT_EQ(address, rulesFile());
  EXPECT_TRUE(directoryEntries(container()).empty());
}

TEST_F(MergeFilterListToFileTest, AnUnavailableContainerGivesNoAddressAndWritesNothing) {
  platform_.app.container = std::nullopt;
  EXPECT_EQ(DataManager::mergeFilterListToFile({resourceOf(0)}), std::nullopt);

  // A container the platform names but that is gone: the address, and no file anywhere.
  platform_.app.container = dir_.path() / "removed-container";
  EXPECT_EQ(DataManager::mergeFilterListToFile({resourceOf(0)}),
            dir_.path() / "removed-container" / "Blocker.json");
  // The merge must not create the missing container in order to write into it.
  EXPECT_FALSE(fs::exists(dir_.path() / "removed-container"));
  EXPECT_TRUE(directoryEntries(container()).empty());
}

}  // namespace
}  // namespace vantrel
