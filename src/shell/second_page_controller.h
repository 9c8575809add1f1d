#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/tab_container.h"
#include "platform/ui/weak.h"
#include "shell/first_page_controller.h"

namespace vantrel {

// The base of the detail pages pushed onto a tab's navigation stack. Main queue only.
//
// On load it puts a back button (image "BackButton", 10 x 19 points) as the left item of its
// navigation item; the tab container's tab bar is hidden while the page is on screen and shown
// again when it goes, however it goes.
class SecondPageController : public FirstPageController {
 public:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Pops this page's navigation stack, animated.
  void clickBackBtn(ui::Control& sender);

 private:
  // The container whose bar this page hid; a page may already be off its stack when told that
  // it disappears.
  ui::Weak<ui::TabContainer> hidingTabBar_;
};

}  // namespace vantrel
