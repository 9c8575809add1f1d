#include "shell/tab_bar_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/ui/navigation_controller.h"
#include "shell/shell_notifications.h"
#include "shell_test_platform.h"
#include "store/settings_keys.h"

namespace vantrel {
namespace {

using testing::ShellPlatform;
using testing::tabTitles;

const std::vector<std::string> kTwoTabs{"[TBC_NO1]", "[TBC_NO2]"};
const std::vector<std::string> kThreeTabs{"[TBC_NO0]", "[TBC_NO1]", "[TBC_NO2]"};

// The page at the root of a tab's navigation stack.
ui::ViewController* rootPage(const std::shared_ptr<ui::ViewController>& tab) {
  auto* stack = dynamic_cast<ui::NavigationController*>(tab.get());
  return stack && !stack->viewControllers().empty() ? stack->viewControllers().front() : nullptr;
}

TEST(TabBarControllerTest, LaunchWithholdsTheFirstTabUnlessTheSwitchIsOn) {
  struct Case {
    const char* name;
    Value stored;  // "OpenAdsPage"; null: absent
    std::vector<std::string> titles;
    bool withheld;
  };
  const Case cases[] = {
      {"first launch", Value(), kTwoTabs, true},
      {"switch off", false, kTwoTabs, true},
      {"switch on", true, kThreeTabs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellPlatform platform;
    if (!c.stored.isNull()) platform.standard.setObject(c.stored, keys::kOpenAdsPage);
    platform.launch();

    TabBarController& tabs = platform.tabs();
    EXPECT_EQ(tabTitles(tabs), c.titles);
    EXPECT_EQ(tabs.firstViewController() != nullptr, c.withheld);
    if (c.withheld) {
      EXPECT_TRUE(dynamic_cast<ui::NavigationController*>(tabs.firstViewController().get()));
    }
    for (ui::TabBarItem* item : tabs.tabBar().items()) {
      EXPECT_EQ(item->titleTextAttributes(ui::ControlState::Normal)->foregroundColor,
                (Color{0.592, 0.592, 0.592, 1}));
      EXPECT_EQ(item->titleTextAttributes(ui::ControlState::Selected)->foregroundColor, kThemeBlue);
    }
    // The first tab shown is on screen with its page loaded; a withheld page does not load
    // (it would start its work out of sight).
    ASSERT_NE(tabs.selectedViewController(), nullptr);
    EXPECT_EQ(tabs.selectedViewController()->tabBarItem().title(), c.titles.front());
    EXPECT_TRUE(platform.selectedStack().topViewController()->isViewLoaded());
    if (c.withheld) {
      ASSERT_NE(rootPage(tabs.firstViewController()), nullptr);
      EXPECT_FALSE(rootPage(tabs.firstViewController())->isViewLoaded());
    }
  }
}

TEST(TabBarControllerTest, OpenNotificationBringsTheWithheldTabBackOnce) {
  ShellPlatform platform;
  platform.launch();
  TabBarController& tabs = platform.tabs();
  const std::shared_ptr<ui::ViewController> withheld = tabs.firstViewController();
  ASSERT_NE(withheld, nullptr);
  tabs.setSelectedIndex(1);  // the settings menu's tab
  ui::ViewController* selected = tabs.selectedViewController();

  platform.post(kOpenNotification);
  const std::vector<std::shared_ptr<ui::ViewController>> children = tabs.viewControllers();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0], withheld);
  EXPECT_EQ(tabTitles(tabs), kThreeTabs);
  EXPECT_EQ(tabs.firstViewController(), nullptr);
  EXPECT_EQ(tabs.selectedViewController(), selected) << "the page on screen stays";

  // The returned tab works as any other: choosing it shows its page, loaded now.
  tabs.setSelectedIndex(0);
  platform.pump();
  ASSERT_NE(rootPage(children[0]), nullptr);
  EXPECT_TRUE(rootPage(children[0])->isViewLoaded());
  EXPECT_EQ(rootPage(children[0])->navigationItem().title(), "[ADBC_NO0]");

  platform.post(kOpenNotification);
  EXPECT_EQ(tabs.viewControllers(), children);
  EXPECT_EQ(tabTitles(tabs), kThreeTabs);
}

TEST(TabBarControllerTest, OpenNotificationAfterALaunchWithTheSwitchOnChangesNothing) {
  ShellPlatform platform;
  platform.standard.setObject(true, keys::kOpenAdsPage);
  platform.launch();
  TabBarController& tabs = platform.tabs();
  const std::vector<std::shared_ptr<ui::ViewController>> children = tabs.viewControllers();

  platform.post(kOpenNotification);
  EXPECT_EQ(tabs.viewControllers(), children);
  EXPECT_EQ(tabTitles(tabs), kThreeTabs);
}

// A withheld tab's container is observed by the notification centre; once the container is
// gone a notification must find no observer left (AddressSanitizer reports a call into it).
TEST(TabBarControllerTest, DestroyedContainerNoLongerObserves) {
  ShellPlatform platform;
  platform.launch();
  std::weak_ptr<ui::ViewController> container = platform.tabs().weak_from_this();
  platform.delegate.window.reset();
  platform.pump();
  ASSERT_TRUE(container.expired());

  platform.post(kOpenNotification);
}

}  // namespace
}  // namespace vantrel
