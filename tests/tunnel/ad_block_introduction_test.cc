// The first-launch introduction of the tunnel blocker page, on virtual time.
#include <gtest/gtest.h>

#include "platform/ui/navigation_controller.h"
#include "store/settings_keys.h"
#include "tunnel/tunnel_test_platform.h"

namespace vantrel {
namespace {

using testing::TunnelPlatform;

// Reaches the page's boxes by name. Build it after launch(), when the page exists, and keep the
// platform alive longer, since it holds a reference to the platform's page.
struct Introduction {
  explicit Introduction(TunnelPlatform& platform) : page(platform.page()) {}
  ui::View& box(const char* name) { return *page.view().viewNamed(name); }
  ui::Rect logoFrame() { return box("logo1ImageView").frame(); }
  std::vector<std::string> turning() { return box("cycleImageView").layer().animationKeys(); }
  AdBlockController& page;
};

TEST(AdBlockIntroductionTest, TheFirstLaunchTurnsMovesTheLogoThenShowsTheMainBoxForGood) {
  TunnelPlatform platform;
  // TunnelPlatform stores 1 under this key to skip the introduction, so it has to be cleared
  // before launch().
  platform.standard.setObject(nullptr, keys::kNotFirstLaunch);
  platform.launch();
  Introduction intro(platform);
  const ui::Rect start = intro.logoFrame();
  const ui::Rect end = intro.box("logo2ImageView").frame();
  // If both places were equal, the checks of the movement below would prove nothing.
  ASSERT_NE(start, end);
  EXPECT_TRUE(intro.page.isFirst());
  EXPECT_FALSE(intro.box("originViewBox").isHidden());
  EXPECT_TRUE(intro.box("viewBox").isHidden());
  EXPECT_EQ(intro.turning(), std::vector<std::string>{"cycleRotationAnimation"});
  EXPECT_EQ(platform.text("originAlertLabel"), "[ADBC_NO1]");

  platform.advance(1.999);
  EXPECT_EQ(intro.logoFrame(), start) << "the logo waits 2 s";
  // Now at 2.5 s, in the middle of a movement that runs from 2 s to 3 s. The test asks only for a
  // place between the two ends, so it does not depend on the easing curve.
  platform.advance(0.501);
  const ui::Rect halfway = intro.logoFrame();
  EXPECT_LT(halfway.y, start.y);
  EXPECT_GT(halfway.y, end.y);
  EXPECT_TRUE(intro.page.isFirst());
  platform.advance(0.5);
  EXPECT_EQ(intro.logoFrame(), end);
  EXPECT_FALSE(intro.page.isFirst());
  EXPECT_TRUE(intro.box("originViewBox").isHidden());
  EXPECT_FALSE(intro.box("viewBox").isHidden());
  EXPECT_TRUE(intro.turning().empty());
  EXPECT_EQ(platform.standard.objectForKey(keys::kNotFirstLaunch), Value(1));

  // Stands for the next launch: a new platform that takes over nothing but the stored flag, which
  // alone must be enough to skip the introduction.
  TunnelPlatform next;
  next.standard.setObject(platform.standard.objectForKey(keys::kNotFirstLaunch),
                          keys::kNotFirstLaunch);
  next.launch();
  Introduction again(next);
  EXPECT_FALSE(again.page.isFirst());
  EXPECT_TRUE(again.box("originViewBox").isHidden());
  EXPECT_FALSE(again.box("viewBox").isHidden());
  EXPECT_TRUE(again.turning().empty());
}

TEST(AdBlockIntroductionTest, AnotherAppearanceDuringTheIntroductionRestartsTheTurningOnce) {
  TunnelPlatform platform;
  platform.standard.setObject(nullptr, keys::kNotFirstLaunch);
  platform.launch();
  Introduction intro(platform);
  platform.advance(1);
  // Leaving the tab and coming back makes the page appear again at 1 s. A second run starts then,
  // with its end due at 4 s.
  platform.onMain([&] { platform.tabs().setSelectedIndex(1); });
  platform.onMain([&] { platform.tabs().setSelectedIndex(0); });
  EXPECT_EQ(intro.turning(), std::vector<std::string>{"cycleRotationAnimation"})
      << "the same key: the turning is replaced, not doubled";
  platform.advance(2);  // 3 s: the first run ends
  EXPECT_FALSE(intro.page.isFirst());
  EXPECT_TRUE(intro.turning().empty());
  // The end of the second run finds the introduction already over. It must neither bring the boxes
  // back nor move the logo away from its final place.
  platform.advance(2);  // 5 s: the second run ends the same way
  EXPECT_FALSE(intro.page.isFirst());
  EXPECT_FALSE(intro.box("viewBox").isHidden());
  EXPECT_TRUE(intro.turning().empty());
  EXPECT_EQ(intro.logoFrame(), intro.box("logo2ImageView").frame());
}

TEST(AdBlockIntroductionTest, ReportsDuringTheIntroductionChangeTheHiddenMainBox) {
  TunnelPlatform platform;
  platform.standard.setObject(nullptr, keys::kNotFirstLaunch);
  auto held = platform.tunnels.addSaved(VpnStatus::Disconnected);
  platform.launch();
  EXPECT_EQ(platform.page().connectState(), ConnectStateDisconnected);
  EXPECT_TRUE(platform.page().view().viewNamed("viewBox")->isHidden());
  EXPECT_EQ(platform.text("adAlertLabel"), "[ADBC_NO5]");
  // The main box is still hidden, but its button has to follow the report, so that the right look
  // is there when the introduction ends.
  platform.onMain([&] { held->report(VpnStatus::Connecting); });
  EXPECT_EQ(platform.button().currentTitle(), "[ADBC_NO6]");
  EXPECT_TRUE(platform.page().isFirst());
}

}  // namespace
}  // namespace vantrel
