/*
 * Checks when the guide to enabling the content blocker lies over the tab container, and what its
 * two buttons do. Each test launches the application through the fixture, answers the page's state
 * query and counts the guides on the container's view. Button taps and tab changes run on the main
 * queue, because a tap closes the guide at once but leaves the opening of the settings to a later
 * task.
 */
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "platform/image.h"
#include "store/utilities.h"

namespace vantrel::testing {
namespace {

// Throws when no guide is shown, so callers can use the reference directly and a missing guide
// fails the test with a message.
AlertSettingView& shownGuide(ui::View& host) {
  AlertSettingView* guide = AlertSettingView::shownOn(host);
  if (!guide) throw std::logic_error("no guide");
  return *guide;
}

class GuideTest : public SafariPageTest {
 protected:
  GuideTest() {
    // The bracketed value differs from its key, so a label showing the bare key instead of the
    // looked-up string fails the comparison.
    for (const char* key : {"ASV_NO0", "ASV_NO1", "ASV_NO2", "ASV_NO3", "ASV_NO4"})
      platform_.fakeBundle.strings[key] = std::string("[") + key + "]";
  }
};

TEST_F(GuideTest, TheGuideCoversTheTabContainerWithItsTextsAndButtons) {
  launch();
  answerState(false);
  ASSERT_EQ(guides(), 1);
  ui::View& host = platform_.tabs().view();
  AlertSettingView& guide = shownGuide(host);
  EXPECT_EQ(host.subviews().back()->owner(), &guide) << "topmost";
  EXPECT_EQ(host.subviews().back()->frame(), host.bounds());
  EXPECT_EQ(guide.firstStepLabel->text(), "[ASV_NO1]");
  EXPECT_EQ(guide.secondStepLabel->text(), "[ASV_NO2]");
  EXPECT_EQ(guide.thirdStepLabel->text(), "[ASV_NO3]");
  EXPECT_EQ(guide.contentBlockerLabel->text(), "[ASV_NO4]");
  ui::Button& button = *guide.settingBtn.get();
  EXPECT_EQ(button.title(ui::ControlState::Normal), "[ASV_NO0]");
  EXPECT_EQ(button.backgroundImage(ui::ControlState::Normal),
            Utilities::imageWithColor({0.082, 0.443, 0.976, 1}));
  EXPECT_EQ(button.backgroundImage(ui::ControlState::Highlighted),
            Utilities::imageWithColor({0.082, 0.443, 0.976, 0.8}));

  ui::Button* close = host.find<ui::Button>("closeBtn");
  ASSERT_TRUE(close);
  platform_.onMain([close] { close->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside); });
  EXPECT_EQ(guides(), 0);
  EXPECT_TRUE(platform_.app.opened.empty());
}

TEST_F(GuideTest, TheSettingsButtonClosesTheGuideAtOnceAndThenOpensTheSettings) {
  launch();
  answerState(false);
  ui::Button* button = shownGuide(platform_.tabs().view()).settingBtn.get();
  ASSERT_TRUE(button);
  // Starts at -1, which no size can give, so a probe task that never ran is told apart from one
  // that ran too early and saw 0.
  int guidesWhenOpened = -1;
  // The tap has to happen inside a main-queue task to show the order. The tap queues the opening,
  // then the probe is queued behind it, so the probe must find one opened address.
  platform_.loop.mainQueue().post([&] {
    button->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(guides(), 0) << "closed within the tap";
    EXPECT_TRUE(platform_.app.opened.empty()) << "the opening is queued";
    platform_.loop.mainQueue().post([&] { guidesWhenOpened = int(platform_.app.opened.size()); });
  });
  platform_.pump();
  ASSERT_EQ(platform_.app.opened.size(), 1u);
  EXPECT_EQ(platform_.app.opened[0].url, "App-Prefs:root=SAFARI");
  EXPECT_EQ(platform_.app.opened[0].call, "openURLWithOptions");
  EXPECT_EQ(guidesWhenOpened, 1) << "opened by the task queued first";

  // When the settings cannot be opened, the button only closes the guide.
  platform_.app.unopenable.insert("App-Prefs:root=SAFARI");
  // Coming back to the foreground starts a new state query; answering it with false brings the
  // guide back for the second tap.
  platform_.post(kWillEnterForegroundNotification);
  answerState(false);
  ASSERT_EQ(guides(), 1);
  button = shownGuide(platform_.tabs().view()).settingBtn.get();
  platform_.onMain(
      [button] { button->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside); });
  EXPECT_EQ(guides(), 0);
  EXPECT_EQ(platform_.app.opened.size(), 1u);
}

TEST_F(GuideTest, ACheckAndASwitchOnInQuickSuccessionShowOneGuide) {
  launch();
  // The two checks and the switch-on share one main-queue task, so no answer can arrive between
  // them. Three occasions for a guide must still end in one.
  platform_.onMain([this] {
    page().checkShowAlertSetting();
    categorySwitch(0)->setOn(true, false);
    categorySwitch(0)->sendActionsForControlEvent(ui::ControlEvent::ValueChanged);
    page().checkShowAlertSetting();
  });
  answerState(false);
  EXPECT_EQ(guides(), 1);
}

TEST_F(GuideTest, TheGuideWaitsUntilThePageIsOnScreen) {
  launch();
  // Appearing before the state is known shows the guide; the user closes it.
  ASSERT_EQ(guides(), 1);
  platform_.onMain(
      [this] { shownGuide(platform_.tabs().view()).clickCloseBtn(*categorySwitch(0)); });
  platform_.onMain([this] { platform_.tabs().setSelectedIndex(1); });
  answerState(false);
  EXPECT_EQ(guides(), 0) << "another tab is selected";
  platform_.onMain([this] { platform_.tabs().setSelectedIndex(0); });
  EXPECT_EQ(guides(), 1) << "shown when the page appears";
}

TEST_F(GuideTest, LearningThatTheBlockerIsEnabledLeavesAGuideOnScreenAndShowsNoOther) {
  launch();
  answerState(false);
  ASSERT_EQ(guides(), 1);
  platform_.post(kWillEnterForegroundNotification);
  answerState(true);
  EXPECT_EQ(guides(), 1);
  // The old guide must be closed before the tabs change, or the last count could not tell it from
  // a newly shown one.
  shownGuide(platform_.tabs().view()).clickCloseBtn(*categorySwitch(0));
  platform_.pump();
  platform_.onMain([this] { platform_.tabs().setSelectedIndex(1); });
  platform_.onMain([this] { platform_.tabs().setSelectedIndex(0); });
  EXPECT_EQ(guides(), 0) << "with the blocker enabled, appearing shows no guide";
}

}  // namespace
}  // namespace vantrel::testing
