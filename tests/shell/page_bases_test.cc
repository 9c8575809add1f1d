/*
 * Checks what the two base classes give to the app's pages: the blue bar with a line under it, the
 * lifecycle handlers, the back button, and the hiding of the tab bar under a detail page. The
 * fixture launches the whole test app, and the tests push pages onto the selected stack and pump
 * the loop before looking. Several of them hold a weak pointer to a page, to prove that it is
 * really destroyed once it has left the stack.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/image.h"
#include "platform/notification_center.h"
#include "platform/ui/application_delegate.h"
#include "platform/ui/controls.h"
#include "platform/ui/navigation_controller.h"
#include "shell/first_page_controller.h"
#include "shell/second_page_controller.h"
#include "shell_test_platform.h"
#include "store/settings_keys.h"

namespace vantrel {
namespace {

using testing::ShellPlatform;

// The lines under a navigation bar: its plain subviews filled with the theme blue.
std::vector<ui::View*> borderLines(ui::NavigationBar& bar) {
  // The colour is the sole mark of a line, so another subview in the theme blue would be counted
  // too. The order is that of the subviews, which puts a later line after an earlier one.
  std::vector<ui::View*> lines;
  for (ui::View* subview : bar.subviews())
    if (subview->backgroundColor() == kThemeBlue) lines.push_back(subview);
  return lines;
}

// Launched with all three tabs, on the content-blocker tab.
class PageBasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored before the launch, which has to find the switch on to show all three tabs.
    platform_.standard.setObject(true, keys::kOpenAdsPage);
    platform_.launch();
  }

  ShellPlatform platform_;
};

TEST_F(PageBasesTest, EveryPageTintsItsBarAndAddsOneLineUnderIt) {
  ui::NavigationBar& bar = platform_.selectedStack().navigationBar();
  EXPECT_EQ(bar.barTintColor(), kThemeBlue);
  const ui::Rect barFrame = bar.frame();
  // A bar without a size would let the frame comparison below pass for a line that cannot be seen.
  ASSERT_GT(barFrame.width, 0);
  ASSERT_GT(barFrame.height, 0);
  ASSERT_EQ(borderLines(bar).size(), 1u);
  // The line starts where the bar ends: under a bar 320 wide and 44 high its frame is {0, 44, 320,
  // 1}.
  EXPECT_EQ(borderLines(bar)[0]->frame(), (ui::Rect{0, barFrame.height, barFrame.width, 1}));

  // A detail page on the same stack adds its own line, in the same place.
  platform_.selectedStack().pushViewController(std::make_shared<SecondPageController>(), false);
  platform_.pump();
  // The bar belongs to the stack and not to a page, so the line of the page below is still there
  // and the new one lies exactly over it.
  const std::vector<ui::View*> lines = borderLines(bar);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->frame(), lines[0]->frame());
}

// A page that records the lifecycle handlers it gets.
class RecordingPage : public FirstPageController {
 public:
  void willResignActive() override {
    // The overrides call the base handler first and then record, so the page keeps its normal
    // behaviour under test.
    FirstPageController::willResignActive();
    calls.push_back("willResignActive");
  }
  void willEnterForeground() override {
    FirstPageController::willEnterForeground();
    calls.push_back("willEnterForeground");
  }
  void didEnterBackground() override {
    FirstPageController::didEnterBackground();
    calls.push_back("didEnterBackground");
  }
  std::vector<std::string> calls;
};

TEST_F(PageBasesTest, LifecycleNotificationsReachTheHandlersOfLoadedPages) {
  auto recording = std::make_shared<RecordingPage>();
  // Created but not pushed, so its view is never loaded and it must hear nothing.
  auto notLoaded = std::make_shared<RecordingPage>();
  platform_.selectedStack().pushViewController(recording, false);
  platform_.pump();
  ASSERT_TRUE(recording->isViewLoaded());

  using ui::LifecycleEvent;
  // Follows the order of a trip to the background and back. The fourth event has no handler in the
  // recording page, which is why three calls are expected from four events.
  for (LifecycleEvent event :
       {LifecycleEvent::WillResignActive, LifecycleEvent::DidEnterBackground,
        LifecycleEvent::WillEnterForeground, LifecycleEvent::DidBecomeActive})
    ui::deliverLifecycleEvent(platform_.delegate, event);
  platform_.pump();

  EXPECT_EQ(recording->calls, (std::vector<std::string>{"willResignActive", "didEnterBackground",
                                                        "willEnterForeground"}));
  EXPECT_TRUE(notLoaded->calls.empty()) << "a page observes from its loading on";
}

// The tab pages keep the empty handlers: the notifications change nothing on screen, in the
// stores or on the network. Destroyed pages are no longer observed (AddressSanitizer reports a
// call into one).
TEST_F(PageBasesTest, PagesWithoutHandlersAndDestroyedPagesIgnoreTheLifecycle) {
  auto detail = std::make_shared<SecondPageController>();
  std::weak_ptr<ui::ViewController> gone = detail;
  // The stack takes over the test's own pointer, so the pop below can really destroy the page.
  platform_.selectedStack().pushViewController(std::move(detail), false);
  platform_.pump();
  platform_.selectedStack().popViewControllerAnimated(false);
  platform_.pump();
  // Without this the test would prove nothing: a page that is still alive could take the
  // notifications without any error.
  ASSERT_TRUE(gone.expired());
  ui::ViewController* top = platform_.selectedStack().topViewController();
  // The counts are taken after the launch and the pop, so whatever those sent or saved is not
  // blamed on the events.
  const std::size_t requests = platform_.https.sent().size();
  const int saves = platform_.standard.synchronizeCount();

  using ui::LifecycleEvent;
  for (LifecycleEvent event : {LifecycleEvent::WillResignActive, LifecycleEvent::DidEnterBackground,
                               LifecycleEvent::WillEnterForeground})
    ui::deliverLifecycleEvent(platform_.delegate, event);
  platform_.pump();

  // Same page on top, nothing presented over it or the tabs, no new request and no new save.
  EXPECT_EQ(platform_.selectedStack().topViewController(), top);
  EXPECT_EQ(platform_.tabs().presentedViewController(), nullptr);
  EXPECT_EQ(top->presentedViewController(), nullptr);
  EXPECT_EQ(platform_.https.sent().size(), requests);
  EXPECT_EQ(platform_.standard.synchronizeCount(), saves);
}

TEST_F(PageBasesTest, DetailPageHasTheBackButtonAsItsLeftItem) {
  auto detail = std::make_shared<SecondPageController>();
  platform_.selectedStack().pushViewController(detail, false);
  platform_.pump();

  ASSERT_NE(detail->navigationItem().leftBarButtonItem(), nullptr);
  // The button is wrapped in a bar item as its custom view, so the cast also proves that the item
  // holds a real button.
  auto* back =
      dynamic_cast<ui::Button*>(detail->navigationItem().leftBarButtonItem()->customView());
  ASSERT_NE(back, nullptr);
  // The bar places it; its size is the button's own.
  EXPECT_EQ(back->frame().width, 10);
  EXPECT_EQ(back->frame().height, 19);
  EXPECT_EQ(back->image(ui::ControlState::Normal), Image::named("BackButton"));
}

// However a detail page goes, the tab bar comes back; while it is on screen the bar is hidden.
TEST_F(PageBasesTest, TabBarIsHiddenWhileADetailPageIsOnScreen) {
  // A case is a way to leave the page; a plain function pointer is enough because the lambdas
  // capture nothing.
  struct Case {
    const char* name;
    void (*leave)(ui::NavigationController& stack, SecondPageController& page);
  };
  const Case cases[] = {
      {"back button",
       [](ui::NavigationController&, SecondPageController& page) {
         auto* back =
             dynamic_cast<ui::Button*>(page.navigationItem().leftBarButtonItem()->customView());
         // Sends the event of a finished tap, so the action wired to the button is what takes the
         // page away.
         back->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
       }},
      {"popped by the stack", [](ui::NavigationController& stack,
                                 SecondPageController&) { stack.popViewControllerAnimated(true); }},
      {"stack reset to its root",
       [](ui::NavigationController& stack, SecondPageController&) {
         // The stack lists plain pointers but wants owning ones. Locking the page's weak pointer
         // shares the existing ownership; a new shared pointer made from the plain one would
         // destroy the root twice.
         stack.setViewControllers({stack.viewControllers().front()->weak_from_this().lock()});
       }},
  };
  ui::TabBar& tabBar = platform_.tabs().tabBar();
  ui::NavigationController& stack = platform_.selectedStack();
  // Read before any push, so it is the page that every case has to come back to.
  ui::ViewController* root = stack.topViewController();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto detail = std::make_shared<SecondPageController>();
    std::weak_ptr<ui::ViewController> gone = detail;
    stack.pushViewController(detail, true);
    platform_.pump();
    EXPECT_TRUE(tabBar.isHidden());

    c.leave(stack, *detail);
    // The test's own pointer has to go after leave(), which still uses the page, and before the
    // check below, which would otherwise find the page alive.
    detail.reset();
    platform_.pump();
    EXPECT_EQ(stack.topViewController(), root);
    // The bar must be back each time, as the next case starts from the same stack and tab bar.
    EXPECT_FALSE(tabBar.isHidden());
    EXPECT_TRUE(gone.expired());
  }
}

}  // namespace
}  // namespace vantrel
