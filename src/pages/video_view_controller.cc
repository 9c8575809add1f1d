/*
 * Finds its views when the page loads, then makes the player and starts it if a name was set by
 * then. The player is created on demand from the localized resource name and held weakly, as are
 * the views and the containers whose bars get hidden. Appearing and disappearing form a pair: the
 * first records the containers, the second restores the bars on those same ones.
 */
#include "pages/video_view_controller.h"

#include "platform/bundle.h"
#include "platform/platform.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_container.h"
#include "platform/ui/ui_factory.h"

namespace vantrel {

namespace {
constexpr const char* kVideoType = "mp4";
}  // namespace

VideoViewController::VideoViewController() {
  registerAction("clickBackBtn", [this](ui::Control& sender) { clickBackBtn(sender); });
}

VideoViewController::~VideoViewController() {
  player_ = {};
}

// A failed attempt is not remembered: player_ stays empty, so the next call tries again from the
// start.
ui::Player* VideoViewController::player() {
  if (ui::Player* existing = player_.get()) return existing;
  ui::View* canvas = videoView.get();
  if (!canvas) return nullptr;
  const std::optional<std::filesystem::path> file =
      platform().bundle().pathForResource(L(name_), kVideoType);
  if (!file) return nullptr;
  const ui::Rect bounds = canvas->bounds();
  ui::Player* made =
      ui::factory().attachPlayer(*canvas, *file, {0, 0, bounds.width, bounds.height});
  if (!made) return nullptr;
  player_ = made;
  made->setMuted(true);
  return made;
}

void VideoViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  backBtn = view().find<ui::Button>("backBtn");
  // Must be looked up before player() runs, which returns null without a canvas to draw into.
  videoView = view().find<ui::View>("videoView");
  if (ui::Button* back = backBtn.get()) back->setTitle(L("Back"), ui::ControlState::Normal);
  if (!name_.empty())
    if (ui::Player* shown = player()) shown->play();
}

void VideoViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  setBarsHidden(true);
}

void VideoViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  setBarsHidden(false);
}

void VideoViewController::setBarsHidden(bool hidden) {
  // The page may already be off its stack when told that it disappears: the bars it hid are
  // those of the containers it appeared in.
  if (hidden) {
    hidingNavigation_ = navigationController();
    hidingTabs_ = tabBarController();
  }
  // Both references are weak and may also be empty because the page had no such container; either
  // case skips that bar alone.
  if (ui::NavigationController* navigation = hidingNavigation_.get())
    navigation->setNavigationBarHidden(hidden, false);
  if (ui::TabContainer* tabs = hidingTabs_.get()) tabs->tabBar().setHidden(hidden);
}

void VideoViewController::clickBackBtn(ui::Control& /*sender*/) {
  // Reads player_ directly instead of calling player(), so that leaving a page without a video
  // does not create one.
  if (ui::Player* shown = player_.get()) shown->pause();
  if (ui::NavigationController* navigation = navigationController())
    navigation->popViewControllerAnimated(true);
}

}  // namespace vantrel
