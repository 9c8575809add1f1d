// The screens of other applications that the window shows for their addresses (the store's), on
// the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>

#include "platform/app_config.h"
#include "platform/host/host_application.h"
#include "platform/host/host_bundle.h"
#include "platform/host/qt/other_app_screen.h"
#include "platform/host/qt/screen_dump.h"
#include "platform/ui/application_delegate.h"
#include "ui_qt/qt_test_platform.h"

namespace vantrel::testing {
namespace {

using ui::LifecycleEvent;

// The dump's line of the view named `name`, "" when none shows.
std::string lineNamed(const std::vector<std::string>& dump, const std::string& name) {
  // The space after the name makes the match whole: asking for "appName" does not find a line
  // named "appNameLabel".
  for (const std::string& line : dump)
    if (line.find(" name=" + name + " ") != std::string::npos) return line;
  return "";
}

// The members depend on their order: `scoped_` refers to `platform_`, and `application_` takes its
// path from `data_`, so each is declared after what it uses and destroyed before it.
class OtherApplicationScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.storeHost = "store.test";
    config_.storeIdentifier = "123";
    platform_.qtUi.setLifecycleHandler([this](LifecycleEvent event) { events_.push_back(event); });
    ASSERT_TRUE(ui::launchApplication(platform_.qtUi, delegate_, "Main"));
  }

  // Opens `address` as the application would, with the store's screens in place.
  std::vector<std::string> open(const std::string& address, const std::string& language) {
    // The bundle is a member rather than a local because the screen stays up after open() returns,
    // until tapReturn(). Each call replaces it, so the routing below is set again with the bundle
    // of the new language before the address is opened.
    bundle_ = std::make_unique<HostBundle>(sourceResources(), "com.vantrel.pro",
                                           std::vector<std::string>{language});
    qt::routeAddressesToScreens(application_, platform_.qtUi, *bundle_, config_);
    application_.openURLWithOptions(address);
    platform_.pump();
    return qt::dumpScreen(platform_.qtUi);
  }
  void tapReturn() {
    auto* button = platform_.qtUi.window()->widget()->findChild<QAbstractButton*>("returnButton");
    ASSERT_NE(button, nullptr);
    button->click();
    platform_.pump();
  }

  QtTestPlatform platform_;
  ScopedPlatform scoped_{platform_};
  ui::ApplicationDelegate delegate_;
  AppConfig config_;
  TempDir data_;
  std::vector<std::string> external_;
  // Addresses that the application passes on to the outside land in `external_` instead of opening
  // anything.
  HostApplication application_{
      data_.path(), {}, [this](const std::string& url) { external_.push_back(url); }};
  std::unique_ptr<HostBundle> bundle_;
  std::vector<LifecycleEvent> events_;
};

TEST_F(OtherApplicationScreenTest, StoreAddressesShowTheApplicationsPagesAndReturnButtonComesBack) {
  const std::string review =
      "itms-apps://store.test/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=123"
      "&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software";
  // The upper-case host in the second case must match the configured "store.test", so case in the
  // host is ignored. The last case asks for 999 while the configured identifier is 123, and
  // expects a message with the identifier in place of the name.
  const struct {
    std::string address;
    std::string language;
    std::string title;
    std::string name;
    std::string detail;
  } cases[] = {
      {"http://store.test/app/id123", "en", "App Store", "Vantrel Pro", "Version 1.0"},
      {"https://STORE.test/app/id123", "zh-Hans", "App Store", "Vantrel Pro", "版本 1.0"},
      {review, "en", "Ratings & Reviews", "Vantrel Pro", "Tap a star to rate"},
      {review, "zh-Hans", "评分及评论", "Vantrel Pro", "轻点星形以评分"},
      {"http://store.test/app/id999", "en", "App Store", "No application with the identifier 999",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.language);
    // The cases share one platform, so the events of the case before must go first.
    events_.clear();
    const std::vector<std::string> dump = open(c.address, c.language);
    EXPECT_NE(lineNamed(dump, "storeTitle").find("\"" + c.title + "\""), std::string::npos);
    EXPECT_NE(lineNamed(dump, "appName").find("\"" + c.name + "\""), std::string::npos);
    // For an empty detail this looks for a pair of quotes with nothing between them: the line must
    // still be there, with empty text.
    EXPECT_NE(lineNamed(dump, "appDetail").find("\"" + c.detail + "\""), std::string::npos);
    EXPECT_NE(lineNamed(dump, "returnButton").find("\"\u25C0 Vantrel Pro\""), std::string::npos);
    EXPECT_EQ(events_, (std::vector<LifecycleEvent>{LifecycleEvent::WillResignActive,
                                                    LifecycleEvent::DidEnterBackground}))
        << "the application went to the background";

    tapReturn();
    EXPECT_EQ(lineNamed(qt::dumpScreen(platform_.qtUi), "storeTitle"), "");
    // The events are not cleared between opening and returning, so the list holds the two of
    // leaving followed by the two of coming back.
    EXPECT_EQ(events_, (std::vector<LifecycleEvent>{
                           LifecycleEvent::WillResignActive, LifecycleEvent::DidEnterBackground,
                           LifecycleEvent::WillEnterForeground, LifecycleEvent::DidBecomeActive}));
  }
  // Checked after the loop, so it covers the addresses of all the cases together.
  EXPECT_TRUE(external_.empty()) << "no store address left the application";
}

TEST_F(OtherApplicationScreenTest, OtherWebAddressesGoToTheExternalOpener) {
  const std::vector<std::string> dump = open("http://elsewhere.test/app/id123", "en");
  EXPECT_EQ(lineNamed(dump, "storeTitle"), "");
  EXPECT_EQ(external_, std::vector<std::string>{"http://elsewhere.test/app/id123"});
  // No screen was put over the application, so it stayed active.
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace vantrel::testing
