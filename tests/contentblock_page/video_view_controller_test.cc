/*
 * Checks the tutorial video page, which is opened by a tap on the content-blocker page's second
 * section. The page hides the navigation bar and the tab bar while it is shown, and its back
 * button pops it. A resource folder with one copied video stands in for the bundle in one test,
 * and a name without a file covers the empty page in the other.
 */
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "pages/video_view_controller.h"
#include "platform/ui/navigation_controller.h"

namespace vantrel::testing {
namespace {

// The video page opened from the content-blocker page's tutorial row.
class VideoPageTest : public SafariPageTest {
 protected:
  // Answers the state with enabled before the tap, then checks the type of the top controller.
  // Strings and the resource folder must be set before this call, as it launches the application.
  VideoViewController& open() {
    launch();
    answerState(true);
    platform_.onMain([this] { page().tableView()->tapRow({1, 0}); });
    auto* video = dynamic_cast<VideoViewController*>(stack().topViewController());
    if (!video) throw std::logic_error("no video page");
    return *video;
  }
  ui::NavigationController& stack() { return *page().navigationController(); }
  bool barsHidden() {
    return stack().isNavigationBarHidden() && platform_.tabs().tabBar().isHidden();
  }

  TempDir videos_;
};

TEST_F(VideoPageTest, PlaysTheLocalizedVideoMutedWithoutBarsAndBackPausesAndPops) {
  // Copied from the language folder to the top of a temporary one, so the video is found there
  // under the name that SafariName gives, with the mp4 extension added.
  std::filesystem::copy_file(sourceResources() / "en.lproj" / "SafariTutorial.mp4",
                             videos_.path() / "SafariTutorial.mp4");
  platform_.fakeBundle.resourceDirectory = videos_.path();
  platform_.fakeBundle.strings["SafariName"] = "SafariTutorial";
  platform_.fakeBundle.strings["Back"] = "[Back]";
  VideoViewController& video = open();

  // A weak reference does not keep the player alive, so it turns null once the popped page has
  // released it, which the last check relies on.
  ui::Weak<ui::Player> player(video.player());
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_TRUE(player->isMuted());
  EXPECT_EQ(video.player(), player.get()) << "one player per page";
  EXPECT_EQ(video.backBtn->title(ui::ControlState::Normal), "[Back]");
  EXPECT_TRUE(barsHidden());

  // The button is held by a plain pointer because its page goes away during the tap; it is not
  // used after that.
  ui::Button* back = video.backBtn.get();
  platform_.onMain([back] { back->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside); });
  EXPECT_EQ(stack().topViewController(), &page());
  EXPECT_FALSE(stack().isNavigationBarHidden());
  EXPECT_FALSE(platform_.tabs().tabBar().isHidden());
  EXPECT_FALSE(player) << "the player goes with its page";
}

TEST_F(VideoPageTest, AMissingVideoShowsAnEmptyPageWithItsBackButton) {
  // The name resolves to no file, so the page must come up without a player yet still offer the
  // way back.
  platform_.fakeBundle.strings["SafariName"] = "NoSuchVideo";
  VideoViewController& video = open();
  EXPECT_EQ(video.player(), nullptr);
  ASSERT_TRUE(video.backBtn);
  EXPECT_TRUE(video.backBtn->isInWindow());
  EXPECT_TRUE(barsHidden());
  ui::Button* back = video.backBtn.get();
  platform_.onMain([back] { back->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside); });
  EXPECT_EQ(stack().topViewController(), &page());
}

}  // namespace
}  // namespace vantrel::testing
