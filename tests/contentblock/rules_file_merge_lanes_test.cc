// The merge reads its sources on threads of its own: these cases run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "contentblock/pretty_array_writer.h"
#include "contentblock/rule_source_cache.h"
#include "contentblock/rules_file_merge.h"
#include "test_files.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::directoryEntries;
using testing::readFile;

// A rule list whose merged piece takes many of a lane's chunks; `tag` makes its rules its own.
std::string list(int rules, const std::string& tag) {
  std::string text = "[\n";
  for (int i = 0; i < rules; ++i) {
    if (i) text += ",\n";
    text += R"({"trigger":{"url-filter":"^https?://)" + tag + std::to_string(i) +
            R"(\\.example/","resource-type":["image","script"]},"action":{"type":"block"}})";
  }
  return text + "\n]\n";
}

// The rules file of `arrays` merged one after another on one thread, by the writer alone.
std::string writtenInOrder(const std::vector<std::string>& arrays) {
  std::string out;
  PrettyArrayWriter writer([&](std::string_view bytes) {
    out.append(bytes);
    return true;
  });
  for (const std::string& array : arrays) EXPECT_TRUE(writer.appendElements(array));
  EXPECT_TRUE(writer.finish());
  return out;
}

RuleSourceCache::WallClock aMinuteLater() {
  return [] { return RuleSourceCache::systemRealTime() + std::chrono::minutes(1); };
}

class RulesFileMergeLanesTest : public testing::MergeFolderTest {};

// More sources than lanes, each piece far larger than what a lane may hold ahead, skipped
// sources between them and, the second time, some copied from the cache: the bytes are those of
// the arrays written one after another, and the skipped sources are reported in order.
TEST_F(RulesFileMergeLanesTest, ManySourcesGiveTheBytesOfOneWriterInOrder) {
  std::vector<fs::path> sources;
  std::vector<std::string> arrays;
  std::vector<fs::path> expectedSkipped;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "list" + std::to_string(i) + ".json";
    if (i % 3 == 1) {
      sources.push_back(source(name, i == 4 ? "[]" : "[{\"trigger\":"));
      expectedSkipped.push_back(sources.back());
      continue;
    }
    arrays.push_back(list(4000 + 700 * i, "h" + std::to_string(i) + "-"));
    sources.push_back(source(name, arrays.back()));
  }

  RuleSourceCache cache(dir_.path() / "cache", aMinuteLater());
  for (const char* run : {"cold", "warm", "one source changed"}) {
    if (std::string(run) == "one source changed") {
      arrays[2] = list(5000, "changed-");
      testing::writeFile(sources[3], arrays[2]);
    }
    std::vector<SkippedRuleFile> skipped;
    ASSERT_EQ(mergeRuleFiles(sources, destination(), &skipped, &cache), RulesMergeOutcome::Written)
        << run;
    EXPECT_EQ(readFile(destination()), writtenInOrder(arrays)) << run;
    std::vector<fs::path> skippedPaths;
    for (const SkippedRuleFile& s : skipped) skippedPaths.push_back(s.path);
    EXPECT_EQ(skippedPaths, expectedSkipped) << run;
  }
  EXPECT_GT(cache.vouched(), 0u);
}

// A rules file of other bytes in place is replaced, its cached pages dropped meanwhile.
TEST_F(RulesFileMergeLanesTest, ARulesFileOfOtherBytesIsReplacedWhole) {
  const std::vector<std::string> before = {list(3000, "before-"), list(2000, "also-before-")};
  const std::vector<std::string> after = {list(2500, "after-")};
  std::vector<fs::path> beforeSources, afterSources;
  for (std::size_t i = 0; i < before.size(); ++i)
    beforeSources.push_back(source("before" + std::to_string(i) + ".json", before[i]));
  afterSources.push_back(source("after.json", after[0]));

  ASSERT_EQ(mergeRuleFiles(beforeSources, destination()), RulesMergeOutcome::Written);
  ASSERT_EQ(mergeRuleFiles(afterSources, destination()), RulesMergeOutcome::Written);

  EXPECT_EQ(readFile(destination()), writtenInOrder(after));
  EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{"Blocker.json"});
}

// The output fails at its first bytes while the lanes have pieces ahead of it: the merge ends
// (the lanes stop) with nothing left behind.
TEST_F(RulesFileMergeLanesTest, AFailedOutputStopsTheLanes) {
  std::vector<fs::path> sources;
  for (int i = 0; i < 6; ++i)
    sources.push_back(source("list" + std::to_string(i) + ".json", list(3000, "h")));
  const fs::path nowhere = dir_.path() / "no-such-folder" / "Blocker.json";

  EXPECT_EQ(mergeRuleFiles(sources, nowhere), RulesMergeOutcome::WriteFailed);
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel
