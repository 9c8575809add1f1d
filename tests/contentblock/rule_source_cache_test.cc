#include "contentblock/rule_source_cache.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

class RuleSourceCacheTest : public testing::MergeFolderTest {
 protected:
  fs::path cacheFolder() const { return dir_.path() / "cache"; }

  // The merged file without a cache, and the files it skipped.
  struct Merged {
    RulesMergeOutcome outcome;
    std::string bytes;
    std::vector<std::string> skipped;
  };
  // `fresh`: without the previous rules file (or over it, when false).
  Merged merge(const std::vector<fs::path>& sources, RuleSourceCache* cache, bool fresh = true) {
    if (fresh) fs::remove(destination());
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
    // Over the file it wrote last, which it keeps, and over one of other sources.
    RuleSourceCache over(cacheFolder(), aMinuteLater());
    expectSame(merge(order, &over, false), uncached, "all sources over the same");
    RuleSourceCache part(cacheFolder(), aMinuteLater());
    const std::vector<fs::path> fewer(order.begin() + 1, order.end() - 1);
    merge(fewer, &part, false);
    expectSame(merge(order, &part, false), uncached, "all sources over fewer");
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

// A rule list of `rules` rules, numbered from `first`, large enough to span blocks of the store.
std::string numberedRules(int first, int rules) {
  std::string text = "[";
  for (int rule = 0; rule < rules; ++rule) {
    if (rule) text += ",";
    text += R"({"trigger":{"url-filter":"^https?://host)" + std::to_string(first + rule) +
            R"(\\.example/"},"action":{"type":"block"}})";
  }
  return text + "]";
}

// The store in the cache's folder (besides `other`, a store that another merge is making).
fs::path storeIn(const fs::path& folder, const std::string& other = "") {
  fs::path store;
  for (const std::string& name : directoryEntries(folder))
    if (name.rfind("merged-", 0) == 0 && name != other) store = folder / name;
  return store;
}

// Changes one byte of `path` in place and puts its modification time back: the same size and,
// but for the change time, the same times, as a quick rewrite within one tick leaves.
void changeByteInPlace(const fs::path& path, std::size_t at) {
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  std::string bytes = readFile(path).value();
  ASSERT_LT(at, bytes.size());
  bytes[at] = bytes[at] == '1' ? '2' : '1';
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data() + at, 1, static_cast<off_t>(at)), 1);
  close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Whatever happened to the index or the store, the merge writes what it writes without a cache,
// and the cache is made again.
TEST_F(RuleSourceCacheTest, ADamagedIndexOrStoreIsNotTrusted) {
  const fs::path rules = source("rules.json", numberedRules(0, 20000));
  const fs::path other = source("other.json", numberedRules(100000, 3000));
  const fs::path broken = source("broken.json", R"([{"trigger":{"url-filter":"a"}})");
  struct Damage {
    const char* name;
    std::function<void(const fs::path& index, const fs::path& store)> apply;
    bool ofTheIndex;  // or of the store, which a merge finds only while it reads it
  };
  auto rewrite = [](std::function<std::string(const std::string&)> change) {
    return [change](const fs::path& index, const fs::path&) {
      writeFile(index, change(readFile(index).value()));
    };
  };
  auto flipped = [&](std::size_t at, bool fromEnd = false) {
    return rewrite([at, fromEnd](const std::string& index) {
      std::string damaged = index;
      damaged[fromEnd ? index.size() - 1 - at : at] ^= 0x20;
      return damaged;
    });
  };
  const Damage damages[] = {
      {"index empty", rewrite([](const std::string&) { return std::string(); }), true},
      {"index truncated", rewrite([](const std::string& i) { return i.substr(0, i.size() - 1); }),
       true},
      {"index half", rewrite([](const std::string& i) { return i.substr(0, i.size() / 2); }), true},
      {"index one byte more", rewrite([](const std::string& i) { return i + "x"; }), true},
      {"index magic changed", flipped(0), true},
      {"index store name changed", flipped(8 + 8 + 2), true},
      {"index checksum changed", flipped(0, true), true},
      {"index garbage", rewrite([](const std::string& i) { return std::string(i.size(), '\x7f'); }),
       true},
      {"index removed", [](const fs::path& index, const fs::path&) { fs::remove(index); }, true},
      {"store removed", [](const fs::path&, const fs::path& store) { fs::remove(store); }, true},
      {"store truncated",
       [](const fs::path&, const fs::path& store) { fs::resize_file(store, 1000); }, true},
      {"store replaced by a file of its size",
       [&](const fs::path&, const fs::path& store) {
         const std::string bytes = readFile(store).value();
         fs::remove(store);
         writeFile(store, bytes);
       },
       true},
      {"store changed in a later block",
       [](const fs::path&, const fs::path& store) {
         changeByteInPlace(store, fs::file_size(store) - 100);
       },
       false},
      {"rules file changed in place",
       [&](const fs::path&, const fs::path&) { changeByteInPlace(destination(), 60); }, false},
  };
  const std::vector<fs::path> sources = {rules, other, broken};
  const Merged uncached = merge(sources, nullptr);
  for (const Damage& damage : damages) {
    fs::remove_all(cacheFolder());
    RuleSourceCache first(cacheFolder(), aMinuteLater());
    merge(sources, &first);
    ASSERT_GT(fs::file_size(destination()), 2 * RuleSourceCache::kBlockSize) << damage.name;
    damage.apply(cacheFolder() / RuleSourceCache::kIndexName, storeIn(cacheFolder()));

    RuleSourceCache second(cacheFolder(), aMinuteLater());
    expectSame(merge(sources, &second, false), uncached, damage.name);
    if (damage.ofTheIndex) {
      EXPECT_EQ(second.vouched(), 0u) << damage.name;
    }
    RuleSourceCache third(cacheFolder(), aMinuteLater());
    expectSame(merge(sources, &third, false), uncached, damage.name);
    EXPECT_EQ(third.vouched(), 2u) << damage.name << ": the cache is made again";
  }
}

// A merge killed while it copies pieces into its new file leaves the previous file whole, and
// the next merge is as it would be without a cache.
TEST_F(RuleSourceCacheTest, AMergeKilledWhileCopyingPiecesLeavesThePreviousFile) {
  const fs::path rules = source("rules.json", numberedRules(0, 20000));
  const fs::path other = source("other.json", numberedRules(100000, 100));
  RuleSourceCache first(cacheFolder(), aMinuteLater());
  merge({rules}, &first);
  const std::string previous = readFile(destination()).value();

  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, [](int) { raise(SIGKILL); });
    rlimit limit{RuleSourceCache::kBlockSize, RuleSourceCache::kBlockSize};
    setrlimit(RLIMIT_FSIZE, &limit);
    RuleSourceCache cache(cacheFolder(), aMinuteLater());
    mergeRuleFiles({other, rules}, destination(), nullptr, &cache);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(readFile(destination()) == previous);

  RuleSourceCache after(cacheFolder(), aMinuteLater());
  expectSame(merge({other, rules}, &after, false), merge({other, rules}, nullptr),
             "after the killed merge");
  EXPECT_EQ(after.vouched(), 1u);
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

// The folder holds the index and the store of the rules file in place, whatever was merged
// before; what merges that are gone left there is removed, and what a live one has just made is
// left to it.
TEST_F(RuleSourceCacheTest, KeepsOneStoreAndSweepsWhatOthersLeft) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string live = "merged-" + std::to_string(getppid()) + "-1.json";
  const std::vector<std::string> left = {
      "merged-" + std::to_string(gone) + "-1.json",
      "." + std::string(RuleSourceCache::kIndexName) + ".tmp-" + std::to_string(gone) + "-abcdef",
      "0123456789abcdef.source",
  };
  fs::create_directories(cacheFolder());
  for (const std::string& name : left) writeFile(cacheFolder() / name, "left behind");
  writeFile(cacheFolder() / live, "being made");

  const fs::path a = source("a.json", "[1]"), b = source("b.json", "[2]"),
                 c = source("c.json", "[3]");
  for (const auto& order : std::vector<std::vector<fs::path>>{{a}, {a, b}, {b, c}, {c}, {c}}) {
    RuleSourceCache cache(cacheFolder(), aMinuteLater());
    merge(order, &cache, false);
    const fs::path store = storeIn(cacheFolder(), live);
    const std::vector<std::string> expected = {std::string(RuleSourceCache::kIndexName), live,
                                               store.filename().string()};
    std::vector<std::string> names = directoryEntries(cacheFolder());
    std::sort(names.begin(), names.end());
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(names, sortedExpected);
    EXPECT_TRUE(fs::equivalent(store, destination())) << "the store is the rules file";
  }
}

}  // namespace
}  // namespace vantrel
