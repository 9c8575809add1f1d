#include "contentblock/rule_source_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "contentblock/rules_file_merge.h"
#include "support/test_platform.h"
#include "test_files.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::directoryEntries;
using testing::readFile;
using testing::writeFile;

// A clock a minute ahead: files written by the test look safely older than the moment the cache
// looks at them, as the application's own rule resources are.
RuleSourceCache::WallClock aMinuteLater() {
  return [] { return RuleSourceCache::systemRealTime() + std::chrono::minutes(1); };
}

struct Fixture {
  const char* name;
  std::string text;
  bool copied;  // or skipped
};

std::string deeplyNested(int levels) {
  return "[" + std::string(levels, '[') + "1" + std::string(levels, ']') + "]";
}

// Sources of every kind the merge meets: what it copies, with white space of every sort, and
// what it skips.
std::vector<Fixture> fixtures() {
  return {
      {"compact rules", R"([{"trigger":{"url-filter":"a"},"action":{"type":"block"}},{"n":1}])",
       true},
      {"pretty with tabs and CRLF",
       "[\r\n\t{ \"trigger\" : { \"url-filter\" : \"b\" } "
       ",\r\n\t\"action\":{\"type\":\"block\"}}\r\n]",
       true},
      {"byte-order mark", "\xEF\xBB\xBF[{\"trigger\":{\"url-filter\":\"bom\"}}]", true},
      {"escapes in strings",
       R"([{"s":"quote \" backslash \\ \\\" end","u":"\u00e9 caf\u00e9 \ud83d\ude00","e":"\\"}])",
       true},
      {"integers beyond 64 bits", R"([123456789012345678901234567890,-1e300,0.5e-3,true,null])",
       true},
      {"empty containers and strings", R"([{},[],"",{"a":[]},{"b":{}}])", true},
      {"deep nesting", deeplyNested(200), true},
      {"multi-byte text", "[\"\xe4\xb8\xad\xe6\x96\x87\",{\"\xc3\xa9\":\"\xf0\x9f\x98\x80\"}]",
       true},
      {"an empty array", "[ ]", false},
      {"not JSON", "[1,,2]", false},
      {"a number too large for a real", "[-1e400]", false},
      {"a top-level object", R"({"rules":[1]})", false},
      {"too deep", deeplyNested(600), false},
  };
}

class RuleSourceCacheTest : public ::testing::Test {
 protected:
  RuleSourceCacheTest() { fs::create_directory(container()); }

  fs::path source(const std::string& name, std::string_view text) {
    fs::path path = dir_.path() / name;
    writeFile(path, text);
    return path;
  }
  fs::path container() const { return dir_.path() / "container"; }
  fs::path destination() const { return container() / "Blocker.json"; }
  fs::path cacheFolder() const { return dir_.path() / "cache"; }

  // The merged file without a cache, and the files it skipped.
  struct Merged {
    RulesMergeOutcome outcome;
    std::string bytes;
    std::vector<std::string> skipped;
  };
  Merged merge(const std::vector<fs::path>& sources, RuleSourceCache* cache) {
    fs::remove(destination());
    std::vector<SkippedRuleFile> skipped;
    Merged merged{mergeRuleFiles(sources, destination(), &skipped, cache), "", {}};
    merged.bytes = readFile(destination()).value_or("");
    for (const auto& file : skipped)
      merged.skipped.push_back(file.path.filename().string() + ": " + file.reason);
    return merged;
  }
  void expectSame(const Merged& cached, const Merged& uncached, const std::string& what) {
    EXPECT_EQ(cached.outcome, uncached.outcome) << what;
    EXPECT_TRUE(cached.bytes == uncached.bytes) << what << ": the merged files differ";
    EXPECT_EQ(cached.skipped, uncached.skipped) << what;
  }

  testing::TempDir dir_;
};

std::vector<fs::path> corpusLists() {
  std::vector<fs::path> lists;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(VANTREL_CORPUS, error))
    if (entry.path().extension() == ".json") lists.push_back(entry.path());
  std::sort(lists.begin(), lists.end());
  return lists;
}

TEST_F(RuleSourceCacheTest, CachedMergesEqualTheUncachedOneByteForByte) {
  std::vector<fs::path> all;
  std::size_t copied = 0;
  for (const Fixture& fixture : fixtures()) {
    all.push_back(source(std::to_string(all.size()) + ".json", fixture.text));
    RuleSourceCache cache(cacheFolder(), aMinuteLater());
    const Merged uncached = merge({all.back()}, nullptr);
    EXPECT_EQ(uncached.outcome == RulesMergeOutcome::Written, fixture.copied) << fixture.name;
    if (fixture.copied) ++copied;
    expectSame(merge({all.back()}, &cache), uncached, std::string(fixture.name) + ", first");
    expectSame(merge({all.back()}, &cache), uncached, std::string(fixture.name) + ", again");
    EXPECT_EQ(cache.vouched(), uncached.outcome == RulesMergeOutcome::Written ? 1u : 0u)
        << fixture.name;
  }
  const std::vector<fs::path> corpus = corpusLists();
  all.insert(all.end(), corpus.begin(), corpus.end());
  copied += corpus.size();
  // Everything together, in an order that mixes sources taken on the cache's word with others.
  std::vector<fs::path> mixed = all;
  std::reverse(mixed.begin(), mixed.end());
  mixed.insert(mixed.end(), all.begin(), all.end());
  for (const auto& order : {all, mixed}) {
    const Merged uncached = merge(order, nullptr);
    ASSERT_EQ(uncached.outcome, RulesMergeOutcome::Written);
    RuleSourceCache first(cacheFolder(), aMinuteLater());
    expectSame(merge(order, &first), uncached, "all sources");
    RuleSourceCache again(cacheFolder(), aMinuteLater());
    expectSame(merge(order, &again), uncached, "all sources again");
    EXPECT_EQ(again.vouched(), order.size() == all.size() ? copied : 2 * copied);
  }
}

// A source changed after it was remembered is validated again, however little its version moved:
// the same size with the modification time put back, in place or replaced.
TEST_F(RuleSourceCacheTest, AChangedSourceIsValidatedAgain) {
  constexpr char kBefore[] = R"([{"trigger":{"url-filter":"aaaa"}}])";
  struct Change {
    const char* name;
    const char* after;
    bool replace;  // a new file renamed over the old one, rather than rewritten in place
    bool sameSize;
  };
  const Change changes[] = {
      {"other rules, same size", R"([{"trigger":{"url-filter":"bbbb"}}])", false, true},
      {"broken, same size", R"([{"trigger":{"url-filter":"aaaa"}}})", false, true},
      {"not an array, same size", R"({"trigger":{"url-filter":"aaaa"}}  )", false, true},
      {"other rules, same size, replaced", R"([{"trigger":{"url-filter":"cccc"}}])", true, true},
      {"longer", R"([{"trigger":{"url-filter":"aaaa"}},{"n":2}])", false, false},
      {"shorter", R"([{"n":1}])", false, false},
  };
  for (const Change& change : changes) {
    EXPECT_EQ(std::string_view(change.after).size() == std::string_view(kBefore).size(),
              change.sameSize)
        << change.name;
    const fs::path rules = source("rules.json", kBefore);
    RuleSourceCache first(cacheFolder(), aMinuteLater());
    merge({rules}, &first);
    struct stat before {};
    ASSERT_EQ(stat(rules.c_str(), &before), 0);

    if (change.replace) {
      writeFile(dir_.path() / "new.json", change.after);
      fs::rename(dir_.path() / "new.json", rules);
    } else {
      writeFile(rules, change.after);
    }
    // Within the same tick of the file system's clock, as a quick rewrite can be.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, rules.c_str(), times, 0), 0);

    RuleSourceCache second(cacheFolder(), aMinuteLater());
    expectSame(merge({rules}, &second), merge({rules}, nullptr), change.name);
    EXPECT_EQ(second.vouched(), 0u) << change.name;
    fs::remove(rules);
  }
}

// The newest of a file's modification and change times.
std::chrono::nanoseconds newestTimeOf(const fs::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return {};
  auto nanoseconds = [](const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  return std::max(nanoseconds(status.st_mtim), nanoseconds(status.st_ctim));
}

// An entry made while the file's times were not safely older than the moment the cache looked at
// it is not trusted; once the file has aged, the entry made then is.
TEST_F(RuleSourceCacheTest, AFileYoungerThanTheSlackIsValidatedAgain) {
  const fs::path rules = source("rules.json", R"([{"n":1}])");
  const Merged uncached = merge({rules}, nullptr);
  const std::chrono::nanoseconds written = newestTimeOf(rules);
  auto at = [](std::chrono::nanoseconds moment) { return [moment] { return moment; }; };

  RuleSourceCache sameTick(cacheFolder(), at(written));
  expectSame(merge({rules}, &sameTick), uncached, "first");
  expectSame(merge({rules}, &sameTick), uncached, "again");
  EXPECT_EQ(sameTick.vouched(), 0u);

  RuleSourceCache justInside(cacheFolder(), at(written + RuleSourceCache::kRacySlack));
  merge({rules}, &justInside);
  merge({rules}, &justInside);
  EXPECT_EQ(justInside.vouched(), 0u);

  RuleSourceCache justPast(cacheFolder(),
                           at(written + RuleSourceCache::kRacySlack + std::chrono::nanoseconds(1)));
  merge({rules}, &justPast);
  expectSame(merge({rules}, &justPast), uncached, "later");
  EXPECT_EQ(justPast.vouched(), 1u);
}

std::vector<fs::path> entriesIn(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const std::string& name : directoryEntries(folder)) entries.push_back(folder / name);
  return entries;
}

// Whatever happened to an entry, it is either whole and about the file, or the file is validated
// as if never seen (and the entry made again).
TEST_F(RuleSourceCacheTest, ADamagedOrForeignEntryIsIgnored) {
  const fs::path rules = source("rules.json", R"([{"trigger":{"url-filter":"a"}}])");
  const fs::path other = source("other.json", R"([{"trigger":{"url-filter":"other"}}])");
  const fs::path broken = source("broken.json", R"([{"trigger":{"url-filter":"a"}})");
  struct Damage {
    const char* name;
    std::function<std::string(const std::string& entry, const std::string& otherEntry)> apply;
  };
  // One bit changed in the byte at `at`, counted from the end when `fromEnd`.
  auto flipped = [](std::size_t at, bool fromEnd = false) {
    return [at, fromEnd](const std::string& entry, const std::string&) {
      std::string damaged = entry;
      damaged[fromEnd ? entry.size() - 1 - at : at] ^= 0x20;
      return damaged;
    };
  };
  const Damage damages[] = {
      {"empty", [](const std::string&, const std::string&) { return std::string(); }},
      {"truncated",
       [](const std::string& e, const std::string&) { return e.substr(0, e.size() - 1); }},
      {"half", [](const std::string& e, const std::string&) { return e.substr(0, e.size() / 2); }},
      {"one byte more", [](const std::string& e, const std::string&) { return e + "x"; }},
      {"magic changed", flipped(0)},
      {"path length changed", flipped(8)},
      {"size changed", flipped(8 + 3 * 8)},
      {"time changed", flipped(8 + 5 * 8)},
      {"path changed", flipped(8 + 9 * 8 + 2)},
      {"checksum changed", flipped(0, true)},
      {"another file's entry", [](const std::string&, const std::string& o) { return o; }},
      {"garbage",
       [](const std::string& e, const std::string&) { return std::string(e.size(), '\x7f'); }},
  };
  for (const Damage& damage : damages) {
    fs::remove_all(cacheFolder());
    RuleSourceCache first(cacheFolder(), aMinuteLater());
    merge({other}, &first);
    const std::vector<fs::path> otherEntries = entriesIn(cacheFolder());
    ASSERT_EQ(otherEntries.size(), 1u);
    merge({rules}, &first);
    std::vector<fs::path> entries = entriesIn(cacheFolder());
    ASSERT_EQ(entries.size(), 2u);
    const fs::path entry = entries[0] == otherEntries[0] ? entries[1] : entries[0];
    writeFile(entry, damage.apply(readFile(entry).value(), readFile(otherEntries[0]).value()));

    RuleSourceCache second(cacheFolder(), aMinuteLater());
    expectSame(merge({rules, broken}, &second), merge({rules, broken}, nullptr), damage.name);
    EXPECT_EQ(second.vouched(), 0u) << damage.name;
    RuleSourceCache third(cacheFolder(), aMinuteLater());
    merge({rules}, &third);
    EXPECT_EQ(third.vouched(), 1u) << damage.name << ": the entry is made again";
  }
}

// The application and `vantrel merge` at once: both finish with a whole file of one of them, the
// cache stays usable and neither leaves a temporary file.
TEST_F(RuleSourceCacheTest, ConcurrentMergesStaySafe) {
  std::vector<fs::path> lists;
  for (int i = 0; i < 4; ++i) {
    std::string text = "[";
    for (int rule = 0; rule < 2000; ++rule)
      text += (rule ? ",{\"n\":" : "{\"n\":") + std::to_string(i * 10000 + rule) + "}";
    lists.push_back(source("list" + std::to_string(i) + ".json", text + "]"));
  }
  const std::vector<std::vector<fs::path>> orders = {{lists[0], lists[1], lists[2]},
                                                     {lists[3], lists[1], lists[0]}};
  std::vector<std::string> expected;
  for (const auto& order : orders) expected.push_back(merge(order, nullptr).bytes);

  std::vector<pid_t> children;
  for (const auto& order : orders) {
    pid_t child = fork();
    if (child == 0) {
      for (int round = 0; round < 20; ++round) {
        RuleSourceCache cache(cacheFolder(), aMinuteLater());
        std::error_code ignored;
        if (round % 5 == 0) fs::remove_all(cacheFolder(), ignored);
        if (mergeRuleFiles(order, destination(), nullptr, &cache) != RulesMergeOutcome::Written)
          _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string merged = readFile(destination()).value();
  EXPECT_TRUE(merged == expected[0] || merged == expected[1]);
  EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{"Blocker.json"});
  for (const std::string& name : directoryEntries(cacheFolder()))
    EXPECT_NE(name[0], '.') << name << " is a temporary file left behind";
  RuleSourceCache after(cacheFolder(), aMinuteLater());
  merge(orders[1], &after);
  RuleSourceCache again(cacheFolder(), aMinuteLater());
  expectSame(merge(orders[1], &again), merge(orders[1], nullptr), "after the concurrent merges");
  EXPECT_EQ(again.vouched(), 3u);
}

TEST_F(RuleSourceCacheTest, KeepsABoundedNumberOfEntriesAndSweepsStaleTemporaryFiles) {
  RuleSourceCache cache(cacheFolder(), aMinuteLater());
  std::vector<fs::path> sources;
  for (std::size_t i = 0; i < RuleSourceCache::kMaxEntries + 5; ++i)
    sources.push_back(source("s" + std::to_string(i) + ".json", "[" + std::to_string(i) + "]"));
  ASSERT_EQ(merge(sources, &cache).outcome, RulesMergeOutcome::Written);
  EXPECT_EQ(directoryEntries(cacheFolder()).size(), RuleSourceCache::kMaxEntries);

  // What a writer killed while it replaced an entry leaves behind, named with a process that is
  // gone; the next write of that entry removes it.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string entryName = entriesIn(cacheFolder()).back().filename().string();
  const fs::path stale =
      cacheFolder() / ("." + entryName + ".tmp-" + std::to_string(gone) + "-abcdef");
  writeFile(stale, "half an entry");
  for (const fs::path& s : sources) writeFile(s, "[0]");
  merge(sources, &cache);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(directoryEntries(cacheFolder()).size(), RuleSourceCache::kMaxEntries);
}

}  // namespace
}  // namespace vantrel
