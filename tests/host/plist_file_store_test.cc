/*
 * Exercises a key-value store that keeps changes in memory until synchronize() writes them to a
 * binary property list. Tests set values, save, and then open a new store or parse the file
 * directly, which shows what reached the disk. Others damage the file, make the write fail, leave
 * a temporary file behind, or let stores, threads and separate programs share one path, to pin
 * down that a save merges its own changed keys into the file and replaces it as a whole.
 */
#include "platform/host/plist_file_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <future>
#include <iostream>
#include <limits>
#include <thread>

#include "host_test_util.h"
#include "platform/host/plist_value.h"
#include "platform/storable_date.h"
#include "plist_fixtures.h"
#include "support/test_platform.h"

extern char** environ;

namespace vantrel {
namespace {

using testing::readFile;
using testing::writeFile;

class PlistFileStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "Preferences" / "com.example.plist"; }
  testing::TempDir dir_;
};

TEST_F(PlistFileStoreTest, SavedValuesAreReadByTheNextStoreFromABinaryPropertyList) {
  {
    PlistFileStore store(file());
    store.setObject(Value(Array{true, false}), "SafariSwitch");
    store.setObject(Value(Date{1.8e9}), "AlertUpdateTime");
    store.setObject(Value(1), "Removed");
    // A null value removes the key, so Removed must appear neither in the file nor in the next
    // store.
    store.setObject(Value(), "Removed");
    ASSERT_TRUE(store.synchronize());  // makes the missing directory too
  }
  EXPECT_EQ(readFile(file()).substr(0, 8), "bplist00");
  EXPECT_EQ(
      valueFromPlistData(readFile(file())),
      Value(Dictionary{{"SafariSwitch", Array{true, false}}, {"AlertUpdateTime", Date{1.8e9}}}));

  PlistFileStore again(file());
  EXPECT_EQ(again.objectForKey("SafariSwitch"), Value(Array{true, false}));
  EXPECT_TRUE(again.objectForKey("Removed").isNull());
  EXPECT_FALSE(again.movedAside());
}

TEST_F(PlistFileStoreTest, UnsavedValuesStayInMemoryOnly) {
  PlistFileStore store(file());
  store.setObject(Value(1), "a");
  EXPECT_EQ(store.objectForKey("a"), Value(1));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// Starts from a bare string and wraps it once per level, in a dictionary on even steps and a list
// on odd ones: nestedLevels(2) is a list holding {k: leaf}. Alternating makes both kinds of
// container count towards the limit.
Value nestedLevels(int levels) {
  Value value = "leaf";
  for (int i = 0; i < levels; ++i)
    value = i % 2 ? Value(Array{value}) : Value(Dictionary{{"k", value}});
  return value;
}

// The host's store and the test platform's in-memory one accept exactly the values that read
// back equal from the file in another store; the others are refused and the old value stays.
TEST_F(PlistFileStoreTest, BothStoresRefuseExactlyTheValuesThatWouldNotReadBackEqual) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    Value value;
    bool storable;
    std::string key = "AdsList";
  };
  // The two finite dates differ in precision. A quarter of a second is a power of two and survives
  // the shift to 2001 exactly, while 0.1 shifted back by about 978 million seconds lands where
  // doubles lie about 1.2e-7 apart, so adding the offset again does not give 0.1. The s suffix on
  // literals with \0 keeps the characters after the NUL.
  const Case cases[] = {
      {"text in several scripts", "广告 \xF0\x9F\x9A\xAB", true},
      {"data with NUL bytes", Data{0, 1, 0}, true},
      {"an infinite real", Array{std::numeric_limits<double>::infinity()}, true},
      {"the deepest nesting", nestedLevels(kMaxNestingLevels), true},
      {"a unicode key inside", Dictionary{{"é", 1}}, true},
      {"a date in the second before 2001", Date{kReferenceDateSince1970 - 0.25}, true},
      {"a date in 1970 finer than seconds since 2001 hold", Date{0.1}, false},
      {"a null inside a list", Array{"a", Value()}, false},
      {"a null inside a dictionary", Dictionary{{"a", Dictionary{{"b", Value()}}}}, false},
      {"a NUL in a string", "x\0y"s, false},
      {"a NUL in a string deep inside", Array{Array{"x\0"s}}, false},
      {"text that is not UTF-8", "caf\xE9", false},
      {"a surrogate written as UTF-8", "\xED\xA0\x80", false},
      {"a NUL in a key inside", Dictionary{{"k\0"s, 1}}, false},
      {"a key inside that is not UTF-8", Dictionary{{"\xFF", 1}}, false},
      {"one level too deep", nestedLevels(kMaxNestingLevels + 1), false},
      {"600 levels", nestedLevels(600), false},
      {"a real that is not a number", std::nan(""), false},
      {"a date that is not a number", Date{std::nan("")}, false},
      {"an infinite date", Date{std::numeric_limits<double>::infinity()}, false},
      {"a NUL in the key", 1, false, "Ads\0List"s},
      {"a key that is not UTF-8", 1, false, "Ads\xC0"},
  };
  for (const Case& c : cases) {
    // Each case starts without a file, so nothing a previous case saved can be read back here.
    std::filesystem::remove_all(file().parent_path());
    testing::MemoryStore memory;
    PlistFileStore host(file());
    // A key that cannot be stored holds nothing before either.
    const Value before = c.key == "AdsList" ? Value("before") : Value();
    for (KeyValueStore* store :
         {static_cast<KeyValueStore*>(&memory), static_cast<KeyValueStore*>(&host)}) {
      store->setObject(before, c.key);
      EXPECT_EQ(store->setObject(c.value, c.key), c.storable) << c.name;
      EXPECT_EQ(store->objectForKey(c.key), c.storable ? c.value : before) << c.name;
    }
    ASSERT_TRUE(host.synchronize()) << c.name;
    // A new store reads from disk, so a value that was accepted but changed on its way through the
    // file shows up here. For a refused value both sides hold the old one.
    EXPECT_EQ(PlistFileStore(file()).objectForKey(c.key), host.objectForKey(c.key)) << c.name;
  }
}

TEST_F(PlistFileStoreTest, FallbacksAreReadButNeverWritten) {
  const Value languages(Array{"zh-Hans-CN", "en"});
  PlistFileStore store(file(), Dictionary{{"AppleLanguages", languages}});
  EXPECT_EQ(store.objectForKey("AppleLanguages"), languages);
  ASSERT_TRUE(store.synchronize());
  EXPECT_EQ(valueFromPlistData(readFile(file())), Value(Dictionary{}));

  store.setObject(Value(Array{"fr"}), "AppleLanguages");
  EXPECT_EQ(store.objectForKey("AppleLanguages"), Value(Array{"fr"}));
  // Removing the store's own value uncovers the fallback again instead of leaving the key empty.
  store.setObject(Value(), "AppleLanguages");
  EXPECT_EQ(store.objectForKey("AppleLanguages"), languages);
}

TEST_F(PlistFileStoreTest, ADamagedFileReadsAsEmptyAndIsKeptAside) {
  const std::string whole = *binaryPlistData(Value(Dictionary{{"a", Array{1, 2, 3}}}));
  // The last entry parses as a property list but has no dictionary at the top, so it has no keys
  // to offer and counts as damaged too.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty file", ""},
      {"truncated", whole.substr(0, whole.size() - 3)},
      {"garbage", "\x01\x02 not a plist"},
      {"json", R"({"a": 1})"},
      {"array at the top", *binaryPlistData(Value(Array{1}))},
  };
  for (const auto& nul : testing::plistsWithANul()) cases.push_back(nul);
  for (const auto& [name, bytes] : cases) {
    // Clears the .corrupt file of the previous case as well; with it in place the next damaged
    // file would get a numbered name, as the following test shows.
    std::filesystem::remove_all(dir_.path() / "Preferences");
    writeFile(file(), bytes);
    PlistFileStore store(file());
    EXPECT_TRUE(store.objectForKey("a").isNull()) << name;
    std::filesystem::path aside = file();
    aside += ".corrupt";
    EXPECT_EQ(store.movedAside(), aside) << name;
    EXPECT_EQ(readFile(aside), bytes) << name;
    EXPECT_FALSE(std::filesystem::exists(file())) << name;
    // Saving writes a fresh file and keeps the damaged one.
    store.setObject(Value(2), "b");
    EXPECT_TRUE(store.synchronize()) << name;
    EXPECT_EQ(PlistFileStore(file()).objectForKey("b"), Value(2)) << name;
    EXPECT_EQ(readFile(aside), bytes) << name;
  }
}

TEST_F(PlistFileStoreTest, AnEarlierDamagedFileIsNeverReplaced) {
  writeFile(file(), "first damage");
  PlistFileStore first(file());
  // The first store moved its file away on opening, so this makes a new file at the same path. The
  // .corrupt name is taken by then, and the second damaged file gets a number.
  writeFile(file(), "second damage");
  PlistFileStore second(file());
  EXPECT_EQ(readFile(file().string() + ".corrupt"), "first damage");
  EXPECT_EQ(readFile(file().string() + ".2.corrupt"), "second damage");
  EXPECT_EQ(second.movedAside(), std::filesystem::path(file().string() + ".2.corrupt"));
}

TEST_F(PlistFileStoreTest, AFileThatCannotBeMovedAsideIsNeverOverwritten) {
  writeFile(file(), "damaged");
  // A directory where the file is cannot be linked elsewhere: the store must not write over it.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "inside");
  PlistFileStore store(file());
  // movedAside() stays empty when the move failed, and the save below has to refuse because the
  // path is still occupied.
  EXPECT_FALSE(store.movedAside());
  store.setObject(Value(1), "a");
  EXPECT_FALSE(store.synchronize());
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
}

TEST_F(PlistFileStoreTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  PlistFileStore store(file());
  store.setObject(Value("old"), "a");
  ASSERT_TRUE(store.synchronize());
  const std::string before = readFile(file());

  // A file-size limit makes the write fail the way a full disk does.
  store.setObject(Value(std::string(64 * 1024, 'x')), "a");
  struct sigaction ignore {
  }, previous{};
  // Going over the limit raises SIGXFSZ, which by default ends the process; with the signal
  // ignored the write returns an error that the store can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit original{};
  getrlimit(RLIMIT_FSIZE, &original);
  // Just the soft limit is lowered, because an unprivileged process may raise that again up to the
  // hard one. 4096 bytes is far less than the 64 KiB value needs.
  rlimit small = original;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  // The result is held until the limit and the signal handler are back, so that no assertion runs
  // under them.
  const bool saved = store.synchronize();
  setrlimit(RLIMIT_FSIZE, &original);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(saved);
  EXPECT_TRUE(readFile(file()) == before) << "the old file changed";
  // Only the file and the lock file that writers take turns on.
  EXPECT_EQ(testing::directoryEntries(file().parent_path()),
            (std::vector<std::string>{"." + file().filename().string() + ".lock",
                                      file().filename().string()}));
  // Once the disk has room again, the next save goes through.
  EXPECT_TRUE(store.synchronize());
  // The failed save did not drop the change: it stayed pending, and the second synchronize() wrote
  // it without another setObject().
  EXPECT_EQ(PlistFileStore(file()).objectForKey("a").asString()->size(), 64u * 1024);
}

TEST_F(PlistFileStoreTest, ALeftOverTemporaryFileOfAKilledWriterChangesNothing) {
  PlistFileStore store(file());
  store.setObject(Value(1), "a");
  ASSERT_TRUE(store.synchronize());
  writeFile(file().parent_path() / ("." + file().filename().string() + ".tmp-AbC123"), "bpli");
  // This short-lived store does two things: it reads the real file undisturbed by the partial one,
  // and by opening it clears the partial one away, which the directory listing then confirms.
  EXPECT_EQ(PlistFileStore(file()).objectForKey("a"), Value(1));
  EXPECT_EQ(testing::directoryEntries(file().parent_path()),
            (std::vector<std::string>{"." + file().filename().string() + ".lock",
                                      file().filename().string()}))
      << "the next open sweeps it";
  store.setObject(Value(2), "a");
  EXPECT_TRUE(store.synchronize());
  EXPECT_EQ(PlistFileStore(file()).objectForKey("a"), Value(2));
}

// Two stores of one file stand for two processes: each sees what the other saved, and a save
// writes only its own changed keys onto what is in the file.
TEST_F(PlistFileStoreTest, AStoreSeesAndKeepsWhatAnotherProcessSaved) {
  // Both stores open before the file exists, so the extension's first read has to notice a file
  // that appeared later.
  PlistFileStore extension(file());
  PlistFileStore application(file());
  application.setObject(Value("list"), "ContentBlockerList");
  application.setObject(Value("gone"), "Removed");
  ASSERT_TRUE(application.synchronize());
  EXPECT_EQ(extension.objectForKey("ContentBlockerList"), Value("list"));

  extension.setObject(Value(Array{true}), "SafariSwitch");
  // A removal is a change like a new value and is saved over what the application wrote.
  extension.setObject(Value(), "Removed");
  extension.setObject(Value("mine"), "Both");
  ASSERT_TRUE(extension.synchronize());
  application.setObject(Value(7), "AdsList");
  // Both stores have changed this key by now. The extension saved "mine" first, the application's
  // unsaved change hides that in its own view, and the later save wins in the file.
  application.setObject(Value("unsaved"), "Both");
  EXPECT_EQ(application.objectForKey("Both"), Value("unsaved")) << "its own change reads first";
  EXPECT_TRUE(application.objectForKey("Removed").isNull());
  ASSERT_TRUE(application.synchronize());

  const Value expected = Dictionary{{"AdsList", 7},
                                    {"Both", "unsaved"},
                                    {"ContentBlockerList", "list"},
                                    {"SafariSwitch", Array{true}}};
  EXPECT_EQ(valueFromPlistData(readFile(file())), expected);
  // The extension's own change is already saved, so it no longer stands before the file and the
  // newer value shows.
  EXPECT_EQ(extension.objectForKey("Both"), Value("unsaved"));
  EXPECT_EQ(extension.objectForKey("AdsList"), Value(7));
}

// Two processes save different keys over and over into one file: no key is lost, and every
// file either leaves behind is whole.
TEST_F(PlistFileStoreTest, TwoProcessesSavingDifferentKeysLoseNone) {
  constexpr int kSaves = 150;
  auto writer = [&](const std::string& prefix) {
    return testing::runProgram(
        {VANTREL_STORE_WRITER, file().string(), prefix, std::to_string(kSaves)}, {}, dir_.path());
  };
  // std::launch::async starts a thread for each run. With a deferred launch the first program
  // would finish inside first.get() before the second began, and nothing would compete.
  std::future<testing::ProgramResult> first = std::async(std::launch::async, writer, "app");
  std::future<testing::ProgramResult> second = std::async(std::launch::async, writer, "ext");
  const testing::ProgramResult firstResult = first.get();
  const testing::ProgramResult secondResult = second.get();
  EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.errors;
  EXPECT_EQ(secondResult.exitStatus, 0) << secondResult.errors;

  std::optional<Value> saved = valueFromPlistData(readFile(file()));
  ASSERT_TRUE(saved && saved->isDictionary());
  // Each program adds 150 keys under its own prefix, app0 to app149 and ext0 to ext149, so 300
  // must be there; a save that wrote back an outdated copy of the file would lose some.
  EXPECT_EQ(saved->asDictionary()->size(), 2u * kSaves);
  for (const char* prefix : {"app", "ext"})
    for (int i = 0; i < kSaves; ++i)
      EXPECT_EQ((*saved)[prefix + std::to_string(i)], Value(i)) << prefix << i;
}

TEST_F(PlistFileStoreTest, WritersOnSeveralThreadsLeaveTheLastValueOnDisk) {
  PlistFileStore store(file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The store is shared by reference, but t is copied because the loop changes it while the
    // threads run.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 20; ++i) {
        // The value names its thread and step, so thread 2 ends on 219 and a mix-up between
        // threads is visible.
        store.setObject(Value(t * 100 + i), "thread" + std::to_string(t));
        store.synchronize();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  PlistFileStore reread(file());
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(reread.objectForKey("thread" + std::to_string(t)), Value(t * 100 + 19)) << t;
}

TEST_F(PlistFileStoreTest, PlistutilReadsTheStoreFile) {
  PlistFileStore store(file());
  store.setObject(Value(Array{true, false, true}), "SafariSwitch");
  ASSERT_TRUE(store.synchronize());
  testing::ProgramResult result = testing::runProgram(
      {"/usr/bin/plistutil", "-i", file().string(), "-f", "xml"}, {}, dir_.path());
  if (result.exitStatus != 0) {
    // Older plistutil has no -f: it converts binary to XML by default.
    result = testing::runProgram({"/usr/bin/plistutil", "-i", file().string()}, {}, dir_.path());
  }
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_NE(result.output.find("<key>SafariSwitch</key>"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("<true/>"), std::string::npos) << result.output;
}

// Another process reads the file while this one saves it many times: every read must be one
// whole version, and the versions must only move forward.
TEST_F(PlistFileStoreTest, AReaderInAnotherProcessOnlySeesWholeFiles) {
  constexpr int kWrites = 200;
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The reader's standard output becomes the write end of the pipe, which is how its ready line
  // and its report get here.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string program = VANTREL_STORE_READER;
  std::string path = file().string();
  std::string final = std::to_string(kWrites);
  std::vector<char*> argv = {program.data(), path.data(), final.data(), nullptr};
  pid_t reader = 0;
  ASSERT_EQ(posix_spawn(&reader, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  // The parent gives up its write end right after this. If it kept it, reading from the pipe would
  // not end when the reader exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // Ends the reader should the test stop early.
  struct Reaper {
    pid_t pid;
    // Also runs when a failed ASSERT returns early. The check comes first because kill() with 0 or
    // a negative pid addresses whole groups of processes.
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{reader};
  FILE* fromReader = ::fdopen(pipeEnds[0], "r");
  char line[128] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, fromReader));  // waits until it reads
  EXPECT_STREQ(line, "ready\n");

  PlistFileStore store(file());
  // The loop includes kWrites, so the last counter equals the number passed to the reader as its
  // argument.
  for (int n = 0; n <= kWrites; ++n) {
    store.setObject(Value(n), "Counter");
    // 300 copies of the counter as text give the file some length and tie it to one version: a
    // read that mixed two saves would find numbers that disagree.
    store.setObject(Value(Array(300, Value(std::to_string(n)))), "Filler");
    ASSERT_TRUE(store.synchronize()) << n;
  }
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  // The child has been collected and its pid may be reused, so the destructor must not signal it.
  reaper.pid = 0;
  // What the reader wrote stays in the pipe after it has exited, so the report can still be read.
  std::string report = std::fgets(line, sizeof line, fromReader) ? line : "";
  std::fclose(fromReader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "reader: " << report;
  std::cout << "reader saw: " << report;
}

}  // namespace
}  // namespace vantrel
