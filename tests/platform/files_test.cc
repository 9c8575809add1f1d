// The core's whole-file replacement and reading. The failures of a full disk and of a killed
// writer are tested through the stores and the rules-file merge that use them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/atomic_file.h"
#include "platform/read_file.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 0777;
}

TEST(AtomicFileTest, ReplacesTheTargetWithTheModeAskedFor) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "file";
  struct Case {
    const char* name;
    std::function<std::unique_ptr<AtomicFile>()> create;
    mode_t mode;
  };
  const Case cases[] = {
      {"default, readable by other programs", [&] { return AtomicFile::create(target); }, 0644},
      {"private", [&] { return AtomicFile::create(target, 0600); }, 0600},
  };
  for (const Case& c : cases) {
    std::ofstream(target) << "old content that is longer";
    std::unique_ptr<AtomicFile> file = c.create();
    ASSERT_TRUE(file) << c.name;
    EXPECT_TRUE(file->write("new ")) << c.name;
    EXPECT_TRUE(file->write("content")) << c.name;
    EXPECT_EQ(readFile(target), "old content that is longer") << c.name << ": before commit";
    EXPECT_TRUE(file->commit()) << c.name;
    EXPECT_EQ(readFile(target), "new content") << c.name;
    EXPECT_EQ(modeOf(target), c.mode) << c.name;
    EXPECT_EQ(testing::directoryEntries(dir.path()), std::vector<std::string>{"file"}) << c.name;
  }
}

TEST(AtomicFileTest, AnUncommittedFileLeavesTheTargetAndNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "file";
  std::ofstream(target) << "old";
  {
    std::unique_ptr<AtomicFile> file = AtomicFile::create(target);
    ASSERT_TRUE(file);
    file->write("abandoned");
    EXPECT_EQ(testing::directoryEntries(dir.path()).size(), 2u)
        << "the temporary file sits beside the target";
  }
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(testing::directoryEntries(dir.path()), std::vector<std::string>{"file"});

  EXPECT_EQ(AtomicFile::create(dir.path() / "missing" / "file"), nullptr);
  EXPECT_FALSE(writeFileAtomically(dir.path() / "missing" / "file", "x", 0600));
  fs::create_directory(dir.path() / "directory");
  EXPECT_FALSE(writeFileAtomically(dir.path() / "directory", "x", 0600))
      << "a directory is not replaced";
  EXPECT_TRUE(fs::is_directory(dir.path() / "directory"));
  EXPECT_EQ(testing::directoryEntries(dir.path()).size(), 2u);
}

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A killed writer's temporary file goes at the next writer's create(); a live writer's stays:
// one that holds its file locked (whatever its id) or whose process still runs.
TEST(AtomicFileTest, CreateSweepsTheTemporaryFilesOfKilledWritersOnly) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "Blocker.json";
  const std::string dead = std::to_string(endedProcess());
  const std::string running = std::to_string(::getppid());
  auto make = [&](const std::string& name) { std::ofstream(dir.path() / name) << "partial"; };
  make(".Blocker.json.tmp-" + dead + "-AbC123");  // a killed writer
  make(".Blocker.json.tmp-XyZ789");               // a killed writer of an earlier version
  make(".Blocker.json.tmp-" + running + "-Run123");
  make(".Blocker.json.tmp-" + dead + "-Held12");  // held by a writer we cannot see
  make(".Other.json.tmp-" + dead + "-AbC123");    // another target's
  make("Blocker.json.tmp-" + dead + "-NoDot1");   // not of our naming
  const int held =
      ::open((dir.path() / (".Blocker.json.tmp-" + dead + "-Held12")).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  std::unique_ptr<AtomicFile> file = AtomicFile::create(target);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("[]"));
  ASSERT_TRUE(file->commit());
  ::close(held);

  std::vector<std::string> kept = {".Blocker.json.tmp-" + dead + "-Held12",
                                   ".Blocker.json.tmp-" + running + "-Run123",
                                   ".Other.json.tmp-" + dead + "-AbC123", "Blocker.json",
                                   "Blocker.json.tmp-" + dead + "-NoDot1"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(testing::directoryEntries(dir.path()), kept);
  // The writer's own temporary file is named for it while it writes.
  std::unique_ptr<AtomicFile> writing = AtomicFile::create(target);
  ASSERT_TRUE(writing);
  bool named = false;
  for (const std::string& name : testing::directoryEntries(dir.path()))
    named = named || name.starts_with(".Blocker.json.tmp-" + std::to_string(::getpid()) + "-");
  EXPECT_TRUE(named);
}

TEST(ReadFileTest, OutcomeOfEachKindOfPath) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "text") << "two\nlines";
  std::ofstream(dir.path() / "empty");
  fs::create_directory(dir.path() / "directory");
  ::mkfifo((dir.path() / "pipe").c_str(), 0600);
  struct Case {
    const char* name;
    FileRead outcome;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"text", FileRead::Read, "two\nlines"},       {"empty", FileRead::Read, ""},
      {"missing", FileRead::Missing, std::nullopt}, {"directory", FileRead::Failed, std::nullopt},
      {"pipe", FileRead::Failed, std::nullopt},  // without a writer: no waiting for one
  };
  for (const Case& c : cases) {
    std::string bytes = "stale";
    EXPECT_EQ(readWholeFile(dir.path() / c.name, bytes), c.outcome) << c.name;
    EXPECT_EQ(bytes, c.content.value_or("")) << c.name;
    EXPECT_EQ(readFile(dir.path() / c.name), c.content) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
