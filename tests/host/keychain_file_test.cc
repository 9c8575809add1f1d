/*
 * Checks that passwords outlive the object that wrote them: the tests write through one
 * KeychainFile, then open another on the same path, so that the answer has to come from disk. They
 * also look at the raw file, its mode and its format, and at what becomes of a file that cannot be
 * parsed or cannot be written.
 */
#include "platform/host/keychain_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host_test_util.h"
#include "platform/host/plist_value.h"
#include "plist_fixtures.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::readFile;
using testing::writeFile;

class KeychainFileTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "Keychain.plist"; }
  testing::TempDir dir_;
};

TEST_F(KeychainFileTest, ItemsAreKeptByServiceAndAccountInAPrivateFile) {
  {
    KeychainFile keychain(file());
    EXPECT_FALSE(keychain.readPassword("svc", "acct"));
    ASSERT_TRUE(keychain.writePassword("svc", "acct", "first"));
    ASSERT_TRUE(keychain.writePassword("svc", "other", "second"));
    // Writing the same service and account again replaces the item, so three writes leave two
    // items in the count at the end.
    ASSERT_TRUE(keychain.writePassword("svc", "acct", "replaced"));
  }
  struct stat status {};
  ASSERT_EQ(::stat(file().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(file()).substr(0, 8), "bplist00");

  KeychainFile again(file());
  EXPECT_EQ(again.readPassword("svc", "acct"), "replaced");
  EXPECT_EQ(again.readPassword("svc", "other"), "second");
  EXPECT_FALSE(again.readPassword("other", "acct"));
  // One item per service and account.
  EXPECT_EQ(valueFromPlistData(readFile(file()))->asArray()->size(), 2u);
}

TEST_F(KeychainFileTest, EmptyAndBinaryPasswordsAreKeptExactly) {
  KeychainFile keychain(file());
  // The length is given because a plain C string would end at the NUL, after one character.
  const std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(keychain.writePassword("svc", "empty", ""));
  ASSERT_TRUE(keychain.writePassword("svc", "binary", binary));
  KeychainFile again(file());
  EXPECT_EQ(again.readPassword("svc", "empty"), "");
  EXPECT_EQ(again.readPassword("svc", "binary"), binary);
}

TEST_F(KeychainFileTest, ADamagedFileReadsAsEmptyAndIsKeptAside) {
  const std::string whole = *binaryPlistData(
      Value(Array{Dictionary{{"svce", "svc"}, {"acct", "acct"}, {"v_Data", Data{1, 2}}}}));
  // The third case is a well-formed property list, but with a dictionary where the list of items
  // belongs, so parsing alone does not make a file usable.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"truncated", whole.substr(0, whole.size() - 4)},
      {"text", "password=secret"},
      {"dictionary at the top", *binaryPlistData(Value(Dictionary{{"svce", "svc"}}))},
  };
  for (const auto& nul : testing::plistsWithANul()) cases.push_back(nul);
  for (const auto& [name, bytes] : cases) {
    // Frees the name, so that the copy compared below comes from this case and not the one before.
    std::filesystem::remove(file().string() + ".corrupt");
    writeFile(file(), bytes);
    KeychainFile keychain(file());
    EXPECT_FALSE(keychain.readPassword("svc", "acct")) << name;
    EXPECT_EQ(readFile(file().string() + ".corrupt"), bytes) << name;
    EXPECT_TRUE(keychain.writePassword("svc", "acct", "fresh")) << name;
    EXPECT_EQ(KeychainFile(file()).readPassword("svc", "acct"), "fresh") << name;
  }
}

TEST_F(KeychainFileTest, AFailedWriteReportsFalseAndChangesNothing) {
  writeFile(dir_.path() / "blocker", "a regular file");
  // A path that runs through a regular file cannot be created, whatever rights the user running
  // the test has.
  KeychainFile keychain(dir_.path() / "blocker" / "Keychain.plist");
  EXPECT_FALSE(keychain.writePassword("svc", "acct", "lost"));
  // The refused password must not linger in memory either.
  EXPECT_FALSE(keychain.readPassword("svc", "acct"));
}

}  // namespace
}  // namespace vantrel
