/*
 * Hides the tab bar while a detail page is on screen and gives the page its own back button.
 * viewWillAppear remembers the container in a weak reference, viewWillDisappear uses it to show
 * the bar again, and the button's tap pops the stack through clickBackBtn.
 */
#include "shell/second_page_controller.h"

#include <memory>

#include "platform/ui/bar_items.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_factory.h"

namespace vantrel {

void SecondPageController::viewDidLoad() {
  FirstPageController::viewDidLoad();
  std::unique_ptr<ui::Button> back = ui::factory().makeButton(ui::ButtonType::Custom);
  back->setFrame({0, 0, 10, 19});
  back->setImage(Image::named("BackButton"), ui::ControlState::Normal);
  // The button belongs to this page's navigation item, so it never outlives the page.
  back->addTarget(ui::ControlEvent::TouchUpInside,
                  [this](ui::Control& sender) { clickBackBtn(sender); });
  navigationItem().setLeftBarButtonItem(std::make_unique<ui::BarButtonItem>(std::move(back)));
}

void SecondPageController::clickBackBtn(ui::Control& /*sender*/) {
  if (ui::NavigationController* navigation = navigationController())
    navigation->popViewControllerAnimated(true);
}

void SecondPageController::viewWillAppear(bool animated) {
  FirstPageController::viewWillAppear(animated);
  hidingTabBar_ = tabBarController();
  if (ui::TabContainer* tabs = hidingTabBar_.get()) tabs->tabBar().setHidden(true);
}

void SecondPageController::viewWillDisappear(bool animated) {
  FirstPageController::viewWillDisappear(animated);
  // Looks the container up afresh only when the remembered one is null, either because none was
  // found on appearing or because it has since been destroyed.
  ui::TabContainer* tabs = hidingTabBar_ ? hidingTabBar_.get() : tabBarController();
  if (tabs) tabs->tabBar().setHidden(false);
  hidingTabBar_ = {};
}

}  // namespace vantrel
