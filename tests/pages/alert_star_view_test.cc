/*
 * Drives the rating prompt in virtual time: stars light one by one, a hint then blinks, and
 * closing the prompt or tapping a star ends the sequence. The tests of looks and timing use the
 * prompt that the fixture opens, while the closing tests open a new one on a separate platform for
 * each case, because a closed prompt cannot be used again. After closing, the prompt is watched
 * through weak references alone, so the test does not keep it alive.
 */
#include "pages/alert_star_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/pages_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/tab_container.h"

namespace vantrel {
namespace {

using testing::PagesPlatform;

// The rating prompt opened from the menu's rating row, over the tab container.
class AlertStarViewTest : public ::testing::Test {
 protected:
  // The tap opens the prompt and starts its sequence, so this is the moment that now_ = 0 stands
  // for.
  void SetUp() override {
    platform_.launchOnMenu(true);
    platform_.tapRow(0, 0);
  }

  // Searches afresh on each call and gives null when no prompt is shown. The helpers below use the
  // result unchecked, so they need an open prompt.
  ui::View* prompt() {
    for (ui::View* view : platform_.tabs().view().subviews())
      if (view->objectName() == "AlertStarView") return view;
    return nullptr;
  }
  // Tells how many stars are lit, not which; a missing button fails the test instead of counting
  // as dark.
  int litStars() {
    int lit = 0;
    for (int i = 1; i <= 5; ++i) {
      auto* star = prompt()->find<ui::Button>("star" + std::to_string(i) + "Btn");
      EXPECT_NE(star, nullptr);
      if (star && star->image(ui::ControlState::Normal).name == "RateStarSel") ++lit;
    }
    return lit;
  }
  bool hintShown() { return !prompt()->find<ui::ImageView>("clickImageView")->isHidden(); }
  // Moves virtual time on to `t` seconds after the prompt opened.
  void advanceTo(double t) {
    // The platform advances by a difference, so moments must be given in rising order: going from
    // 0.69 to 0.71 moves time on by 0.02.
    platform_.advance(t - now_);
    now_ = t;
  }
  void tap(const std::string& name) {
    platform_.onMain([&] {
      prompt()->find<ui::Button>(name)->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    });
  }

  PagesPlatform platform_;
  double now_ = 0;
};

TEST_F(AlertStarViewTest, CoversTheTabContainerWithItsTexts) {
  ASSERT_NE(prompt(), nullptr);
  EXPECT_EQ(prompt()->frame(), platform_.tabs().view().bounds());
  // The last subview is drawn above the others.
  EXPECT_EQ(platform_.tabs().view().subviews().back(), prompt()) << "on top";
  EXPECT_EQ(prompt()->find<ui::Label>("titleLabel")->text(), "[ASTV_NO0]");
  EXPECT_EQ(prompt()->find<ui::Label>("detailLabel")->text(), "[ASTV_NO1]");
  EXPECT_EQ(prompt()->viewNamed("boxView")->layer().cornerRadius(), 6);
  EXPECT_TRUE(prompt()->viewNamed("boxView")->layer().masksToBounds());
}

TEST_F(AlertStarViewTest, StarsEveryPointSevenSecondsThenTheHintEveryPointEight) {
  struct Step {
    double at;
    int lit;
    bool hint;
  };
  // Star n lights at 0.7 * (n - 1), so the fifth lights at 2.8. The hint first shows 0.8 later, at
  // 3.6, then changes at 4.4, 5.2, 6.0 and 6.8. Samples lie 0.01 beside these moments, so rounding
  // in the sums cannot decide a result.
  const Step steps[] = {
      {0.0, 1, false},  {0.69, 1, false}, {0.71, 2, false}, {1.41, 3, false}, {2.11, 4, false},
      {2.79, 4, false}, {2.81, 5, false}, {3.59, 5, false}, {3.61, 5, true},  {4.39, 5, true},
      {4.41, 5, false}, {5.19, 5, false}, {5.21, 5, true},  {6.01, 5, false}, {6.81, 5, true},
  };
  for (const Step& step : steps) {
    advanceTo(step.at);
    SCOPED_TRACE(step.at);
    EXPECT_EQ(litStars(), step.lit);
    EXPECT_EQ(hintShown(), step.hint);
  }
}

TEST_F(AlertStarViewTest, ClosingStopsTheSequenceWhereverItIs) {
  // One moment from each stage: two stars lit, all five lit before the hint, the hint visible, the
  // hint hidden again.
  for (double closeAt : {1.0, 3.0, 3.7, 4.5}) {
    SCOPED_TRACE(closeAt);
    PagesPlatform platform;
    platform.launchOnMenu(true);
    platform.tapRow(0, 0);
    ui::View* shown = nullptr;
    for (ui::View* view : platform.tabs().view().subviews())
      if (view->objectName() == "AlertStarView") shown = view;
    ASSERT_NE(shown, nullptr);
    ui::Weak<ui::View> gone(shown);
    // The object behind the view may live a little longer than the view, because a scheduled step
    // can still hold it; it is therefore checked only after time has moved on.
    std::weak_ptr<AlertStarView> owner =
        dynamic_cast<AlertStarView*>(shown->owner())->weak_from_this();
    platform.advance(closeAt);
    platform.onMain([&] {
      shown->find<ui::Button>("closeBtn")
          ->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    });
    EXPECT_FALSE(gone) << "the prompt is removed at once";
    EXPECT_TRUE(platform.app.opened.empty());
    // Whatever was scheduled finds the prompt closed; nothing is left running.
    platform.advance(10);
    EXPECT_EQ(platform.loop.pendingCount(), 0u);
    EXPECT_TRUE(owner.expired()) << "the last pending step let the prompt go";
  }
}

TEST_F(AlertStarViewTest, AStarTapOpensTheRatingPageOnceAndCloses) {
  struct Case {
    const char* version;
    double tapAt;
    const char* call;
    std::string url;
  };
  // The system version decides both address and call: 11.4 gets the short address, the older two
  // the review address, and 9.3 also the older openURL call. The tap moments differ as well; at
  // 0.3 the third star is still dark but must respond.
  const Case cases[] = {
      {"11.4", 0.3, "openURLWithOptions", "http://store.example/app/id42"},
      {"10.3.1", 4.0, "openURLWithOptions",
       "itms-apps://store.example/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=42"
       "&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software"},
      {"9.3", 2.0, "openURL",
       "itms-apps://store.example/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=42"
       "&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PagesPlatform platform;
    // The host and identifier set here are the ones that appear in the expected addresses.
    platform.appConfig.storeHost = "store.example";
    platform.appConfig.storeIdentifier = "42";
    platform.fakeDevice.version = c.version;
    platform.launchOnMenu(true);
    platform.tapRow(0, 0);
    ui::View* shown = nullptr;
    for (ui::View* view : platform.tabs().view().subviews())
      if (view->objectName() == "AlertStarView") shown = view;
    ASSERT_NE(shown, nullptr);
    ui::Weak<ui::View> gone(shown);
    platform.advance(c.tapAt);
    platform.onMain([&] {
      shown->find<ui::Button>("star3Btn")
          ->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    });
    EXPECT_FALSE(gone);
    // Letting time run on before counting shows that no later step opens the page a second time.
    platform.advance(10);
    ASSERT_EQ(platform.app.opened.size(), 1u);
    EXPECT_EQ(platform.app.opened[0].call, c.call);
    EXPECT_EQ(platform.app.opened[0].url, c.url);
    EXPECT_EQ(platform.loop.pendingCount(), 0u);
  }
}

}  // namespace
}  // namespace vantrel
