/*
 * Checks how HostDevice derives its identifier and what it reports about the machine. The
 * fixture's identifierFor builds a new HostDevice for each call over the same data root, so
 * nothing held in an earlier object can explain equal results. The tests vary the machine id files
 * and compare the identifiers that come back.
 */
#include "platform/host/host_device.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cctype>

#include "host_test_util.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::writeFile;

// The length check also rejects the empty string, which the loop alone would accept.
bool isFortyLowercaseHexDigits(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  return true;
}

class HostDeviceTest : public ::testing::Test {
 protected:
  std::string identifierFor(const std::vector<std::filesystem::path>& machineIdFiles) {
    return HostDevice(device_, dir_.path() / "root", machineIdFiles).deviceIdentifier();
  }
  testing::TempDir dir_;
  SimulatedDevice device_{"", "10.3.1", 414, {"en"}};
};

TEST_F(HostDeviceTest, TheIdentifierFollowsTheMachineIdAndStaysTheSame) {
  writeFile(dir_.path() / "machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  // The same digits without the line end: the identifier has to follow the id, not the newline
  // after it.
  writeFile(dir_.path() / "same-id", "3d1219c7c4c5404aaa1f6d2a48adfda4");
  writeFile(dir_.path() / "other-id", "0000000000000000000000000000000a\n");
  const std::string identifier = identifierFor({dir_.path() / "machine-id"});
  EXPECT_TRUE(isFortyLowercaseHexDigits(identifier)) << identifier;
  EXPECT_EQ(identifierFor({dir_.path() / "machine-id"}), identifier);
  EXPECT_EQ(identifierFor({dir_.path() / "same-id"}), identifier);
  EXPECT_NE(identifierFor({dir_.path() / "other-id"}), identifier);
  // Not the bare SHA-1 of the machine id, which other programs may publish.
  EXPECT_NE(identifier, "f7767a46386a76c454df13f192200202c13d6887");
  // Missing or empty files are skipped.
  writeFile(dir_.path() / "empty", "\n");
  EXPECT_EQ(
      identifierFor({dir_.path() / "missing", dir_.path() / "empty", dir_.path() / "machine-id"}),
      identifier);
}

TEST_F(HostDeviceTest, WithoutAMachineIdARandomIdentifierIsKeptInTheDataRoot) {
  // This test needs the root as a real directory, because the random identifier is expected in a
  // file there.
  std::filesystem::create_directories(dir_.path() / "root");
  const std::string identifier = identifierFor({dir_.path() / "missing"});
  EXPECT_TRUE(isFortyLowercaseHexDigits(identifier)) << identifier;
  EXPECT_EQ(identifierFor({dir_.path() / "missing"}), identifier);
  EXPECT_EQ(testing::readFile(dir_.path() / "root" / "DeviceIdentifier"), identifier + "\n");
}

TEST_F(HostDeviceTest, TheMachineIdentifierIsUnameUnlessSimulated) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  HostDevice host(device_, dir_.path());
  EXPECT_EQ(host.machineIdentifier(), names.machine);
  EXPECT_EQ(host.systemVersion(), "10.3.1");
  EXPECT_EQ(host.screenWidth(), 414);
  // The patch number is dropped: "10.3.1" becomes 10.3.
  EXPECT_EQ(platformVersion(host), 10.3);

  // The new value is read through a second HostDevice, so nothing here depends on whether `host`
  // notices the change.
  device_.machine = "iPad4,4";
  EXPECT_EQ(HostDevice(device_, dir_.path()).machineIdentifier(), "iPad4,4");
}

}  // namespace
}  // namespace vantrel
