#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contentblock/content_blocker_lists.h"
#include "contentblock/filter_categories.h"
#include "platform/platform_wrapper.h"
#include "platform/serial_worker.h"
#include "store/data_manager.h"
#include "support/test_platform.h"
#include "test_files.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The test platform with a real background thread as its worker.
class RealWorkerPlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  Queue& backgroundWorker() override { return worker_; }

 private:
  SerialWorker worker_;
};

std::size_t ruleCount(std::size_t index) {
  const fs::path resource =
      testing::sourceResources() /
      (std::string(kFilterCategories[index].ruleResource) + "." + std::string(kRuleResourceType));
  return testing::arrayElementsOfFile(resource)->size();
}

// Switch changes in quick succession: each merge runs on the worker thread after the one before
// has finished, in the order of the changes, and is followed by its continuation.
TEST(WorkerMergeTest, MergesOneAfterAnotherInTheOrderOfTheChanges) {
  testing::TestPlatform test;
  testing::TempDir dir;
  test.fakeBundle.resourceDirectory = testing::sourceResources();
  test.app.container = dir.path();
  RealWorkerPlatform platform(test);
  ScopedPlatform scoped(platform);
  DataManager::forgetGroupStoreForTesting();

  ContentBlockerLists lists;
  std::vector<std::size_t> seen;  // written on the worker, read after it has posted `finished`
  bool finished = false;
  Array switches(kFilterCategoryCount, false);
  for (std::size_t i = 0; i < kFilterCategoryCount; ++i) {
    switches[i] = true;  // each change turns one more category on
    lists.handleContentBlockerOnWorker(switches, [&, i] {
      EXPECT_EQ(Queue::current(), &platform.backgroundWorker());
      seen.push_back(testing::arrayElementsOfFile(dir.path() / "Blocker.json")->size());
      if (i + 1 == kFilterCategoryCount) test.mainQueue().post([&] { finished = true; });
    });
  }
  ASSERT_TRUE(test.loop.runUntil([&] { return finished; }));

  std::vector<std::size_t> expected;
  std::size_t total = 0;
  for (std::size_t i = 0; i < kFilterCategoryCount; ++i) expected.push_back(total += ruleCount(i));
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vantrel
