// Writers killed at any point of a write: the store's save, the keychain's write and the
// rules-file merge. After each kill the file is one whole version, old or new, and the next open
// (or merge) leaves no temporary file behind.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "contentblock/rules_file_merge.h"
#include "host_test_util.h"
#include "platform/host/keychain_file.h"
#include "platform/host/plist_file_store.h"
#include "platform/host/plist_value.h"
#include "support/test_platform.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// A running host_crash_writer, killed at the end of its scope at the latest.
class Writer {
 public:
  Writer(const std::string& mode, const fs::path& directory) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string program = VANTREL_CRASH_WRITER, path = directory.string(), kind = mode;
    std::vector<char*> argv = {program.data(), kind.data(), path.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    output_ = ::fdopen(ends[0], "r");
  }
  ~Writer() {
    kill();
    if (output_) std::fclose(output_);
  }
  // Waits until the writer starts its write number `n` (counted from 0); false when it ended.
  bool startedWrite(long n) {
    char line[64];
    while (output_ && std::fgets(line, sizeof line, output_))
      if (std::atol(line) >= n) return true;
    return false;
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  FILE* output_ = nullptr;
};

bool holdsTemporaryFile(const fs::path& directory) {
  for (const std::string& name : testing::directoryEntries(directory))
    if (name.find(".tmp-") != std::string::npos) return true;
  return false;
}

struct Target {
  const char* mode;
  const char* file;
  // Whether the file's bytes are one whole version the writer writes.
  std::function<bool(const std::string& bytes)> isWholeVersion;
  // Opens the file the way its next user does (which sweeps killed writers' files).
  std::function<void(const fs::path& directory)> openAgain;
};

TEST(CrashConsistencyTest, AKilledWriterLeavesTheOldFileOrTheNewOneAndNoTemporaryFile) {
  testing::TempDir dir;
  // Two rule lists, and what their merges are.
  auto writeList = [&](const char* name, const char* rule, int count) {
    std::ofstream out(dir.path() / name);
    out << "[";
    for (int i = 0; i < count; ++i) out << (i ? "," : "") << rule;
    out << "]";
  };
  writeList("A.json", R"({"trigger":{"url-filter":"a"},"action":{"type":"block"}})", 20000);
  writeList("B.json", R"({"trigger":{"url-filter":"bb"},"action":{"type":"block"}})", 15000);
  const fs::path reference = dir.path() / "reference";
  fs::create_directory(reference);
  ASSERT_EQ(mergeRuleFiles({dir.path() / "A.json"}, reference / "A"), RulesMergeOutcome::Written);
  ASSERT_EQ(mergeRuleFiles({dir.path() / "B.json"}, reference / "B"), RulesMergeOutcome::Written);
  const std::string mergedA = readFile(reference / "A"), mergedB = readFile(reference / "B");

  const Target targets[] = {
      {"store", "Store.plist",
       [](const std::string& bytes) {
         std::optional<Value> value = valueFromPlistData(bytes);
         if (!value) return false;
         const Value& filler = (*value)["Filler"];
         const Value text(std::to_string((*value)["Version"].integerValue()));
         return (*value)["Version"].isInteger() && filler.asArray() &&
                filler.asArray()->size() == 3000 && filler[std::size_t{0}] == text &&
                filler[std::size_t{2999}] == text;
       },
       [](const fs::path& directory) { PlistFileStore store(directory / "Store.plist"); }},
      {"keychain", "Keychain.plist",
       [](const std::string& bytes) {
         std::optional<Value> value = valueFromPlistData(bytes);
         if (!value || !value->asArray() || value->asArray()->size() != 1) return false;
         const Data* data = (*value)[std::size_t{0}]["v_Data"].asData();
         if (!data || data->empty()) return false;
         const std::string password(data->begin(), data->end());
         const std::string one = password.substr(0, password.find('v', 1));
         return password.size() == 3000 * one.size();
       },
       [](const fs::path& directory) {
         KeychainFile keychain(directory / "Keychain.plist");
         keychain.readPassword("svc", "acct");
       }},
      {"merge", "Blocker.json",
       [&](const std::string& bytes) { return bytes == mergedA || bytes == mergedB; },
       [&](const fs::path& directory) {
         mergeRuleFiles({dir.path() / "A.json"}, directory / "Blocker.json");
       }},
  };

  constexpr int kTrialsEach = 100;
  std::mt19937 random(20261218);
  for (const Target& target : targets) {
    const fs::path directory = dir.path() / target.mode;
    fs::create_directory(directory);
    for (const char* list : {"A.json", "B.json"})
      fs::copy_file(dir.path() / list, directory / list, fs::copy_options::overwrite_existing);
    int midWrite = 0;
    for (int trial = 0; trial < kTrialsEach; ++trial) {
      const std::string name = std::string(target.mode) + " trial " + std::to_string(trial);
      {
        Writer writer(target.mode, directory);
        // Each kill lands at another point: at the start of a write, or once its temporary file
        // is there, after a random number of looks more.
        ASSERT_TRUE(writer.startedWrite(random() % 3)) << name;
        if (random() % 4 != 0) {
          int looks = 0;
          while (!holdsTemporaryFile(directory) && ++looks < 100000) {
          }
          for (unsigned more = random() % 200; more > 0; --more) holdsTemporaryFile(directory);
        }
        writer.kill();
      }
      if (holdsTemporaryFile(directory)) ++midWrite;
      const fs::path file = directory / target.file;
      if (fs::exists(file)) {
        EXPECT_TRUE(target.isWholeVersion(readFile(file))) << name << ": a torn file";
      }
      target.openAgain(directory);
      EXPECT_FALSE(holdsTemporaryFile(directory)) << name << ": a temporary file outlived the open";
      EXPECT_FALSE(fs::exists(file.string() + ".corrupt")) << name;
    }
    // The kills must have hit writes in progress, or the test proves nothing.
    EXPECT_GT(midWrite, kTrialsEach / 10) << target.mode;
    std::cout << target.mode << ": " << midWrite << " of " << kTrialsEach
              << " kills left a temporary file\n";
  }
}

}  // namespace
}  // namespace vantrel
