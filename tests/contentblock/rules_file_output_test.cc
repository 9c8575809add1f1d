#include "contentblock/rules_file_output.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contentblock/content_hash.h"
#include "test_files.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::directoryEntries;
using testing::readFile;
using testing::writeFile;

// Bytes that differ from place to place, longer than a few blocks.
std::string patterned(std::size_t size, char salt = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 977 + static_cast<std::size_t>(salt)) % 26);
  return bytes;
}

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Hands `bytes` over in uneven pieces, as the merge's writer does, and commits.
RulesFileOutput::Committed writeInPieces(RulesFileOutput& output, std::string_view bytes) {
  for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 + 1)
    EXPECT_TRUE(output.write(bytes.substr(at, step)));
  return output.commit();
}

class RulesFileOutputTest : public ::testing::Test {
 protected:
  fs::path destination() const { return dir_.path() / "Blocker.json"; }
  testing::TempDir dir_;
};

// Whatever is in place, the destination ends with exactly the new bytes as a file of its own
// mode; the file in place stays only when it held them already.
TEST_F(RulesFileOutputTest, KeepsAnEqualFileAndReplacesAnyOther) {
  const std::string bytes = patterned(3 * RulesFileOutput::kBlockSize + 12345);
  std::string middle = bytes;
  middle[2 * RulesFileOutput::kBlockSize + 7] ^= 1;
  struct Case {
    const char* name;
    std::function<void()> previous;
    RulesFileOutput::Committed expected;
  };
  const Case cases[] = {
      {"none", [] {}, RulesFileOutput::Committed::Replaced},
      {"equal", [&] { writeFile(destination(), bytes); }, RulesFileOutput::Committed::Kept},
      {"other first byte", [&] { writeFile(destination(), "b" + bytes.substr(1)); },
       RulesFileOutput::Committed::Replaced},
      {"other byte in a later block", [&] { writeFile(destination(), middle); },
       RulesFileOutput::Committed::Replaced},
      {"other last byte",
       [&] { writeFile(destination(), bytes.substr(0, bytes.size() - 1) + "!"); },
       RulesFileOutput::Committed::Replaced},
      {"shorter", [&] { writeFile(destination(), bytes.substr(0, bytes.size() - 1)); },
       RulesFileOutput::Committed::Replaced},
      {"longer", [&] { writeFile(destination(), bytes + "\n"); },
       RulesFileOutput::Committed::Replaced},
      {"empty", [&] { writeFile(destination(), ""); }, RulesFileOutput::Committed::Replaced},
      {"equal, another mode",
       [&] {
         writeFile(destination(), bytes);
         chmod(destination().c_str(), 0600);
       },
       RulesFileOutput::Committed::Replaced},
      {"a link to an equal file",
       [&] {
         writeFile(dir_.path() / "elsewhere", bytes);
         fs::create_symlink(dir_.path() / "elsewhere", destination());
       },
       RulesFileOutput::Committed::Replaced},
  };
  // What a writer killed before left, named with a process that is gone.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  for (const Case& c : cases) {
    fs::remove(destination());
    c.previous();
    const ino_t before = inodeOf(destination());
    writeFile(dir_.path() / (".Blocker.json.tmp-" + std::to_string(gone) + "-abcdef"), "[");

    RulesFileOutput output(destination());
    EXPECT_EQ(writeInPieces(output, bytes), c.expected) << c.name;

    EXPECT_TRUE(readFile(destination()) == bytes) << c.name;
    struct stat status {};
    ASSERT_EQ(lstat(destination().c_str(), &status), 0) << c.name;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.name;
    EXPECT_EQ(status.st_mode & 07777, 0644u) << c.name;
    EXPECT_EQ(status.st_ino == before, c.expected == RulesFileOutput::Committed::Kept) << c.name;
    for (const std::string& name : directoryEntries(dir_.path()))
      EXPECT_NE(name[0], '.') << c.name << ": " << name << " is left behind";
    fs::remove(dir_.path() / "elsewhere");
  }
}

// Another merge put its file in place while this one compared: the last to finish wins, with
// its own bytes, even though they equal the file it compared them with.
TEST_F(RulesFileOutputTest, AFileReplacedDuringTheComparisonIsReplacedAgain) {
  const std::string bytes = patterned(RulesFileOutput::kBlockSize + 5);
  writeFile(destination(), bytes);
  RulesFileOutput output(destination());
  ASSERT_TRUE(output.write(bytes));
  writeFile(dir_.path() / "theirs", "[\n  1\n]\n");
  fs::rename(dir_.path() / "theirs", destination());

  EXPECT_EQ(output.commit(), RulesFileOutput::Committed::Replaced);
  EXPECT_TRUE(readFile(destination()) == bytes);
}

// The block hashes are those of the bytes, however they were cut, whether they were written or
// found equal; a change of one bit changes its block's hash and no other.
TEST_F(RulesFileOutputTest, HashesEachBlockOfTheBytes) {
  const std::string bytes = patterned(2 * RulesFileOutput::kBlockSize + 100);
  auto hashOf = [](std::string_view block) {
    ContentHash hash;
    hash.update(block);
    return hash.finish();
  };
  const std::vector<std::uint64_t> expected = {
      hashOf(std::string_view(bytes).substr(0, RulesFileOutput::kBlockSize)),
      hashOf(
          std::string_view(bytes).substr(RulesFileOutput::kBlockSize, RulesFileOutput::kBlockSize)),
      hashOf(std::string_view(bytes).substr(2 * RulesFileOutput::kBlockSize))};
  for (bool previous : {false, true}) {
    fs::remove(destination());
    if (previous) writeFile(destination(), bytes);
    RulesFileOutput output(destination());
    writeInPieces(output, bytes);
    EXPECT_EQ(output.blockHashes(), expected) << (previous ? "kept" : "written");
    EXPECT_EQ(output.size(), bytes.size());
  }
  std::string changed = bytes;
  changed[RulesFileOutput::kBlockSize + 3] ^= 0x10;
  EXPECT_EQ(hashOf(std::string_view(changed).substr(0, RulesFileOutput::kBlockSize)), expected[0]);
  EXPECT_NE(hashOf(std::string_view(changed).substr(RulesFileOutput::kBlockSize,
                                                    RulesFileOutput::kBlockSize)),
            expected[1]);
}

TEST(ContentHashTest, DoesNotDependOnHowTheStreamIsCutAndSeesEveryByte) {
  const std::string bytes = patterned(1000);
  ContentHash whole;
  whole.update(bytes);
  for (std::size_t cut : {1u, 7u, 31u, 32u, 33u, 64u, 999u}) {
    ContentHash pieces;
    for (std::size_t at = 0; at < bytes.size(); at += cut)
      pieces.update(std::string_view(bytes).substr(at, cut));
    EXPECT_EQ(pieces.finish(), whole.finish()) << "cut every " << cut;
  }
  for (std::size_t at : {0u, 31u, 32u, 500u, 995u, 999u}) {
    std::string changed = bytes;
    changed[at] ^= 1;
    ContentHash other;
    other.update(changed);
    EXPECT_NE(other.finish(), whole.finish()) << "byte " << at << " changed";
  }
  ContentHash shorter;
  shorter.update(std::string_view(bytes).substr(0, 999));
  EXPECT_NE(shorter.finish(), whole.finish());
}

}  // namespace
}  // namespace vantrel
