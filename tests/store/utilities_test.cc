/*
 * Pins the results of Utilities' static functions. The time, digest and image functions are tested
 * on plain values, with no platform installed. The opening functions act through the current
 * platform, so their fixture installs a fake one, and the tests set its version and read back the
 * openings that the fake application recorded.
 */
#include "store/utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_platform.h"

namespace vantrel {
namespace {

// Fractions of a second are dropped. For negative times the hours truncate toward zero while
// minutes and seconds show 00: -5400 is -1.5 hours and gives -1:00:00. In the 1e300 row the hours
// stop at the largest 32-bit integer, while 30 and 07 are the minutes and seconds of the largest
// 64-bit one, 9223372036854775807.
TEST(UtilitiesStringByTime, FormatsHoursMinutesAndSeconds) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "00:00:00"},
      {59.9, "00:00:59"},
      {3661, "01:01:01"},
      {86399, "23:59:59"},
      {90000, "25:00:00"},
      {360000, "100:00:00"},
      {-5, "00:00:00"},
      {-5400, "-1:00:00"},
      {std::nan(""), "00:00:00"},
      // Out of range, the conversions saturate as the phone's processor does.
      {1e300, "2147483647:30:07"},
  };
  for (const auto& [seconds, expected] : cases)
    EXPECT_EQ(Utilities::stringByTime(seconds), expected) << "seconds " << seconds;
}

// Characters 9 to 24 of the 32 are kept: MD5("abc") is 900150983cd24fb0d6963f7d28e17f72, which
// leaves 3cd24fb0d6963f7d.
TEST(UtilitiesMd5Str, IsTheMiddleHalfOfTheHexDigest) {
  EXPECT_EQ(Utilities::md5Str("abc"), "3cd24fb0d6963f7d");
  EXPECT_EQ(Utilities::md5Str(""), "8f00b204e9800998");
  EXPECT_EQ(Utilities::md5Str(std::nullopt), Utilities::md5Str(""));
  // The text ends at a first zero byte.
  EXPECT_EQ(Utilities::md5Str(std::string_view("abc\0def", 7)), "3cd24fb0d6963f7d");
  // UTF-8 bytes of non-ASCII text: MD5("中") = aed1dfbc31703955e64806b799b67645.
  EXPECT_EQ(Utilities::md5Str("\xE4\xB8\xAD"), "31703955e64806b7");
}

TEST(UtilitiesImageWithColor, IsOneOpaqueOrTranslucentPixel) {
  Image image = Utilities::imageWithColor(kThemeBlue);
  EXPECT_EQ(image.pixelWidth, 1);
  EXPECT_EQ(image.pixelHeight, 1);
  EXPECT_EQ(image.scale, 1);
  EXPECT_TRUE(image.name.empty());
  ASSERT_EQ(image.pixels.size(), 1u);
  EXPECT_EQ(image.pixels[0], 0xFF1571F9u);

  // Pixels are 0xAARRGGBB, and the color is not multiplied by alpha: 0.5 * 255 = 127.5 rounds up
  // to 0x80 while red stays FF. Components are clamped to 0..1, so below red 2 gives FF and green
  // -1 gives 00.
  EXPECT_EQ(Utilities::imageWithColor(Color{1, 0, 0, 0.5}).pixels[0], 0x80FF0000u);
  EXPECT_EQ(Utilities::imageWithColor(Color{2, -1, 0, 0}).pixels[0], 0x00FF0000u);
}

class UtilitiesOpeningTest : public ::testing::Test {
 protected:
  std::vector<testing::FakeApplication::Opening>& opened() { return platform_.app.opened; }

  testing::TestPlatform platform_;
  ScopedPlatform scope_{platform_};
  const std::string appPage_ = "http://itunes.example.test/app/id1234567890";
  const std::string reviewPage_ =
      "itms-apps://itunes.example.test/WebObjects/MZStore.woa/wa/"
      "viewContentsUserReviews?id=1234567890&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&"
      "type=Purple+Software";
};

// Versions have to be compared as numbers, since as text "9.3" would sort after "10.0". The "12"
// row has no minor part.
TEST_F(UtilitiesOpeningTest, CustomOpenUrlUsesTheOpeningCallOfThePlatformVersion) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"9.3", "openURL"},
      {"9.3.5", "openURL"},
      {"10.0", "openURLWithOptions"},
      {"10.3.1", "openURLWithOptions"},
      {"12", "openURLWithOptions"},
  };
  for (const auto& [version, call] : cases) {
    opened().clear();
    platform_.fakeDevice.version = version;
    Utilities::customOpenUrl("App-Prefs:root=SAFARI");
    ASSERT_EQ(opened().size(), 1u) << "version " << version;
    EXPECT_EQ(opened()[0].call, call) << "version " << version;
    EXPECT_EQ(opened()[0].url, "App-Prefs:root=SAFARI");
  }
}

// The first address is well formed but marked as unopenable; the others are empty or malformed,
// such as the bad escape %zz. None may be recorded as an opening.
TEST_F(UtilitiesOpeningTest, CustomOpenUrlIgnoresWhatCannotBeOpened) {
  platform_.app.unopenable.insert("itms-apps://nowhere");
  for (const char* url :
       {"itms-apps://nowhere", "", "no scheme here", "http://a b", "http://x/%zz"})
    Utilities::customOpenUrl(url);
  EXPECT_TRUE(opened().empty());
}

TEST_F(UtilitiesOpeningTest, OpenAppStoreForUpdateOpensTheApplicationsPage) {
  Utilities::openAppStoreForUpdate();
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0].url, appPage_);
}

TEST_F(UtilitiesOpeningTest, OpenAppStoreForStarOpensTheReviewPageBeforeVersion11) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"9.3", reviewPage_}, {"10.3.1", reviewPage_}, {"11.0", appPage_}, {"11.4", appPage_}};
  for (const auto& [version, url] : cases) {
    opened().clear();
    platform_.fakeDevice.version = version;
    Utilities::openAppStoreForStar();
    ASSERT_EQ(opened().size(), 1u) << "version " << version;
    EXPECT_EQ(opened()[0].url, url) << "version " << version;
  }
}

}  // namespace
}  // namespace vantrel
