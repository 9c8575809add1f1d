#include "contentblock/rules_file_merge.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contentblock/pretty_array_writer.h"
#include "platform/json.h"
#include "support/test_platform.h"
#include "test_files.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::arrayElements;
using testing::arrayElementsOfFile;
using testing::directoryEntries;
using testing::readFile;
using testing::writeFile;

// The two lists differ in length and content, two elements against one, so a swapped order or a
// lost element shows in the comparison.
constexpr char kFirst[] = R"([{"trigger":{"url-filter":"a"},"action":{"type":"block"}},{"n":1}])";
constexpr char kSecond[] = R"([{"trigger":{"url-filter":"b"},"action":{"type":"block-cookies"}}])";

// Gives the expected elements of a merge by joining those of each array in argument order. The
// result of arrayElements is dereferenced unchecked, so pass only valid JSON arrays.
std::vector<std::string> elementsOf(std::initializer_list<const char*> arrays) {
  std::vector<std::string> all;
  for (const char* array : arrays) {
    auto elements = arrayElements(array);
    all.insert(all.end(), elements->begin(), elements->end());
  }
  return all;
}

// A rule list large enough that writing it takes many writes.
std::string largeList(int rules) {
  std::string text = "[";
  for (int i = 0; i < rules; ++i) {
    if (i) text += ",";
    // The number makes each rule distinct, so a lost or repeated one is noticed. A rule takes over
    // 120 bytes, so 2000 of them pass 240,000 bytes.
    text += R"({"trigger":{"url-filter":"^https?://([^/]+\\.)?host)" + std::to_string(i) +
            R"(\\.example[:/]","load-type":["third-party"]},"action":{"type":"block"}})";
  }
  return text + "]";
}

class RulesFileMergeTest : public testing::MergeFolderTest {
 protected:
  // Runs `body` in a child process and returns its wait status.
  static int inChild(const std::function<void()>& body) {
    // Signal dispositions and resource limits belong to a process. Set in a child, they end with
    // it and cannot make later tests' writes fail.
    pid_t child = fork();
    if (child == 0) {
      body();
      // Leaves without running destructors or exit handlers, which belong to the parent's copy of
      // the test. A body that returns gives exit status 0; one that needs another status must call
      // _exit itself.
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
};

TEST_F(RulesFileMergeTest, ConcatenatesTheArraysInTheGivenOrderPrettyPrinted) {
  const fs::path first = source("first.json", kFirst);
  const fs::path second = source("second.json", kSecond);

  // The second list is named twice on purpose: a repeated source is copied each time, not merged
  // into one.
  ASSERT_EQ(mergeRuleFiles({second, first, second}, destination()), RulesMergeOutcome::Written);

  EXPECT_EQ(arrayElementsOfFile(destination()), elementsOf({kSecond, kFirst, kSecond}));
  // The 20 characters are the bracket, the brace and the first key with its colon, with two line
  // breaks and indents of two and four spaces.
  EXPECT_EQ(readFile(destination())->substr(0, 20), "[\n  {\n    \"trigger\":");
  EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{"Blocker.json"});
}

TEST_F(RulesFileMergeTest, SkipsSourcesThatAreNotReadableJsonArrays) {
  struct Case {
    const char* name;
    std::function<fs::path()> make;
  };
  const Case cases[] = {
      {"missing", [&] { return dir_.path() / "absent.json"; }},
      {"directory",
       [&] {
         fs::create_directory(dir_.path() / "folder.json");
         return dir_.path() / "folder.json";
       }},
      {"empty", [&] { return source("empty.json", ""); }},
      {"white space only", [&] { return source("blank.json", " \n\t"); }},
      {"truncated", [&] { return source("truncated.json", R"([{"trigger":{"url-filter":)"); }},
      {"not JSON", [&] { return source("text.json", "url-filter = ads"); }},
      {"top-level object", [&] { return source("object.json", R"({"rules":[1,2]})"); }},
      {"top-level string", [&] { return source("string.json", R"("[1,2]")"); }},
      {"two documents", [&] { return source("two.json", "[1] [2]"); }},
      {"unbalanced", [&] { return source("unbalanced.json", "[1]]"); }},
      {"not UTF-8", [&] { return source("latin1.json", "[\"caf\xe9\"]"); }},
      // Opening one for reading waits for a writer that never comes.
      {"named pipe without a writer",
       [&] {
         const fs::path pipe = dir_.path() / "pipe.json";
         mkfifo(pipe.c_str(), 0600);
         return pipe;
       }},
  };
  const fs::path first = source("first.json", kFirst);
  const fs::path second = source("second.json", kSecond);
  for (const Case& c : cases) {
    const fs::path bad = c.make();
    // The previous round ended with a successful merge, so its file must go before the check that
    // a bad source alone creates none.
    fs::remove(destination());

    EXPECT_EQ(mergeRuleFiles({bad}, destination()), RulesMergeOutcome::NothingToWrite) << c.name;
    EXPECT_FALSE(fs::exists(destination())) << c.name;

    // With the bad source in the middle, the merge must go on to the source after it and still
    // join the two good ones correctly.
    EXPECT_EQ(mergeRuleFiles({first, bad, second}, destination()), RulesMergeOutcome::Written)
        << c.name;
    EXPECT_EQ(arrayElementsOfFile(destination()), elementsOf({kFirst, kSecond})) << c.name;
  }
}

// A source is validated from the parser's index of it where that suffices, and parsed whole
// otherwise: either way it is written as the writer copies its text, or skipped for the reason
// the parser gives.
TEST_F(RulesFileMergeTest, WritesOrSkipsEachSourceAsTheParserJudgesIt) {
  const std::string structure =
      "The JSON document has an improper structure: missing or superfluous commas, braces, "
      "missing keys, etc.";
  struct Case {
    const char* name;
    std::string text;
    std::string skippedBecause;  // empty: written
  };
  const Case cases[] = {
      {"rules with escapes",
       R"([{"trigger":{"url-filter":"^https?://a\\.b/\u00e9\"x\""}},true,null,-7])", ""},
      {"led by a byte-order mark", "\xEF\xBB\xBF[ {\"a\" : [ ] } ]", ""},
      {"a real", R"([{"n":1.5e3}])", ""},
      {"an integer beyond 64 bits", "[123456789012345678901234567890]", ""},
      {"an escaped surrogate pair", R"(["\ud83d\ude00"])", ""},
      {"nested 100 deep", std::string(100, '[') + std::string(100, ']'), ""},
      {"a trailing comma", "[1,]", "not JSON: " + structure},
      {"two documents", "[1] [2]", "not JSON: " + structure},
      {"a key in an array", R"(["a":1])", "not JSON: " + structure},
      {"a misspelt literal", "[tru]",
       "not JSON: Problem while parsing an atom starting with the letter 't'"},
      {"a leading zero", "[01]", "not JSON: Problem while parsing a number"},
      {"an unknown escape", R"(["\x"])", "not JSON: Problem while parsing a string"},
      {"a lone escaped surrogate", R"(["\ud800"])", "not JSON: Problem while parsing a string"},
      {"an unclosed string", R"(["a)", "not JSON: A string is opened, but never closed."},
      {"a control character", "[\"a\x01\"]",
       "not JSON: Within strings, some characters must be escaped, we found unescaped "
       "characters"},
      {"nested 600 deep", std::string(600, '[') + std::string(600, ']'),
       "not JSON: The JSON document was too deep (too many nested objects and arrays)"},
      {"an object", R"({"a":[1]})", "its top level is not an array"},
      {"an empty array", "[ ]", "an empty array"},
  };
  for (const Case& c : cases) {
    const fs::path path = source("case.json", c.text);
    fs::remove(destination());
    std::vector<SkippedRuleFile> skipped;
    const RulesMergeOutcome outcome = mergeRuleFiles({path}, destination(), &skipped);
    if (c.skippedBecause.empty()) {
      ASSERT_EQ(outcome, RulesMergeOutcome::Written) << c.name;
      EXPECT_TRUE(skipped.empty()) << c.name;
      std::string written;
      PrettyArrayWriter writer([&](std::string_view bytes) {
        written.append(bytes);
        return true;
      });
      const std::string_view text = c.text;
      writer.appendElements(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
      writer.finish();
      EXPECT_EQ(readFile(destination()), written) << c.name;
    } else {
      EXPECT_EQ(outcome, RulesMergeOutcome::NothingToWrite) << c.name;
      ASSERT_EQ(skipped.size(), 1u) << c.name;
      EXPECT_EQ(skipped[0].reason, c.skippedBecause) << c.name;
    }
  }
}

TEST_F(RulesFileMergeTest, AnIntegerBeyond64BitsIsValidJsonCopiedAsWritten) {
  const fs::path longNumber =
      source("long.json", R"([{"trigger":{"url-filter":"a"},"n":123456789012345678901234567890}])");
  const fs::path second = source("second.json", kSecond);

  ASSERT_EQ(mergeRuleFiles({longNumber, second}, destination()), RulesMergeOutcome::Written);

  const std::string merged = readFile(destination()).value();
  // The digits are looked for in the text itself, since parsing would round them. The line break
  // follows directly because the number is the last member of its object.
  EXPECT_NE(merged.find(": 123456789012345678901234567890\n"), std::string::npos) << merged;
  EXPECT_EQ(readJson(merged), readJson(R"([{"trigger":{"url-filter":"a"},"n":1.2345678901234568e29},
      {"trigger":{"url-filter":"b"},"action":{"type":"block-cookies"}}])"));
}

TEST_F(RulesFileMergeTest, SkipsASourceWithoutReadPermission) {
  if (geteuid() == 0)
    GTEST_SKIP() << "permissions do not stop root from reading; the directory case covers a "
                    "source that cannot be read";
  const fs::path locked = source("locked.json", kSecond);
  chmod(locked.c_str(), 0);
  const fs::path first = source("first.json", kFirst);

  ASSERT_EQ(mergeRuleFiles({locked, first}, destination()), RulesMergeOutcome::Written);
  EXPECT_EQ(arrayElementsOfFile(destination()), elementsOf({kFirst}));
}

TEST_F(RulesFileMergeTest, TouchesNothingWhenNoSourceHasAnElement) {
  writeFile(destination(), "previous rules");
  // The time is compared as well as the text, so rewriting the file with the same bytes would also
  // fail the test.
  const auto before = fs::last_write_time(destination());
  const fs::path empty = source("empty.json", "[]");
  const fs::path spaced = source("spaced.json", " [ \n ] ");
  const fs::path broken = source("broken.json", "[");

  EXPECT_EQ(mergeRuleFiles({}, destination()), RulesMergeOutcome::NothingToWrite);
  EXPECT_EQ(mergeRuleFiles({empty, spaced, broken}, destination()),
            RulesMergeOutcome::NothingToWrite);

  EXPECT_EQ(readFile(destination()), "previous rules");
  EXPECT_EQ(fs::last_write_time(destination()), before);
  EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{"Blocker.json"});
}

TEST_F(RulesFileMergeTest, EmptyArraysAddNothingBetweenOthers) {
  const fs::path empty = source("empty.json", "[ ]");
  const fs::path first = source("first.json", kFirst);
  const fs::path second = source("second.json", kSecond);

  // Empty arrays stand first, between and last, the three places where a separator could wrongly
  // be written for them.
  ASSERT_EQ(mergeRuleFiles({empty, first, empty, second, empty}, destination()),
            RulesMergeOutcome::Written);
  EXPECT_EQ(arrayElementsOfFile(destination()), elementsOf({kFirst, kSecond}));
}

TEST_F(RulesFileMergeTest, ReplacesThePreviousFileAsAWhole) {
  // The old file is much longer than the new one, so writing over it in place without truncating
  // would leave a tail of old rules.
  writeFile(destination(), largeList(500));
  const fs::path second = source("second.json", kSecond);

  ASSERT_EQ(mergeRuleFiles({second}, destination()), RulesMergeOutcome::Written);
  EXPECT_EQ(arrayElementsOfFile(destination()), elementsOf({kSecond}));
}

TEST_F(RulesFileMergeTest, AnUnwritableDestinationFailsWithoutLeavingFiles) {
  const fs::path first = source("first.json", kFirst);

  EXPECT_EQ(mergeRuleFiles({first}, dir_.path() / "no-such-folder" / "Blocker.json"),
            RulesMergeOutcome::WriteFailed);
  EXPECT_FALSE(fs::exists(dir_.path() / "no-such-folder"));

  // A regular file cannot be renamed over a directory, so here the folder is writable but the
  // destination cannot be replaced.
  fs::create_directory(destination());
  EXPECT_EQ(mergeRuleFiles({first}, destination()), RulesMergeOutcome::WriteFailed);
  EXPECT_TRUE(fs::is_directory(destination()));
  EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{"Blocker.json"});
}

// A full disk, as the file-size limit makes writes fail with EFBIG.
TEST_F(RulesFileMergeTest, AFailedWriteKeepsThePreviousFileAndRemovesTheTemporaryOne) {
  const std::string previous = largeList(3);
  writeFile(destination(), previous);
  // The list is well past the 65,536 bytes the child may write, so the merge fails partway through
  // its output.
  const fs::path large = source("large.json", largeList(2000));

  const int status = inChild([&] {
    // By default this signal ends the process; ignored, it lets the write return an error that the
    // merge can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The outcome travels to the parent as the exit status, which the parent compares with the
    // same cast.
    _exit(static_cast<int>(mergeRuleFiles({large}, destination())));
  });

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(RulesMergeOutcome::WriteFailed));
  EXPECT_EQ(readFile(destination()), previous);
  EXPECT_EQ(directoryEntries(container()), std::vector<std::string>{"Blocker.json"});
}

// The writer is killed in the middle of its output: the size limit's signal turns into SIGKILL.
TEST_F(RulesFileMergeTest, AWriterKilledMidwayLeavesThePreviousFileWhole) {
  const std::string previous = largeList(3);
  writeFile(destination(), previous);
  const fs::path large = source("large.json", largeList(2000));

  const int status = inChild([&] {
    // SIGKILL cannot be caught, so no cleanup of the merge's own can run.
    signal(SIGXFSZ, [](int) { raise(SIGKILL); });
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    mergeRuleFiles({large}, destination());
  });

  // A merge that finished would make the child exit normally and fail here, so this also proves
  // that the limit was reached.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(readFile(destination()), previous);
  const auto entries = directoryEntries(container());
  ASSERT_EQ(entries.size(), 2u) << "the killed writer's temporary file stays behind";
  EXPECT_EQ(entries[1], "Blocker.json");
  // Only the start of the name is compared, as the rest varies. The indexes rely on the name with
  // the leading dot being listed first.
  EXPECT_EQ(entries[0].rfind(".Blocker.json.tmp-", 0), 0u) << entries[0];

  // The leftover file must not hinder the next merge to the same destination.
  ASSERT_EQ(mergeRuleFiles({large}, destination()), RulesMergeOutcome::Written);
  EXPECT_EQ(arrayElementsOfFile(destination()), arrayElements(largeList(2000)));
}

}  // namespace
}  // namespace vantrel
