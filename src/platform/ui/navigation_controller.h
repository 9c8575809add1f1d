#pragma once

#include <memory>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/view_controller.h"

namespace vantrel::ui {

// A stack of pages under one navigation bar; the root page is at index 0. Main queue only.
// Pages leave the stack at once; a popped page is released at the end of the current
// main-queue task, so a page may pop itself from its own button's action.
class NavigationController : public ViewController {
 public:
  NavigationController() = default;
  explicit NavigationController(std::shared_ptr<ViewController> root);
  ~NavigationController() override;

  void pushViewController(std::shared_ptr<ViewController> page, bool animated);
  // Pops the top page; nothing at the root. Returns the popped page (released later).
  ViewController* popViewControllerAnimated(bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> pages);
  std::vector<ViewController*> viewControllers() const;
  ViewController* topViewController() const;

  NavigationBar& navigationBar();
  bool isNavigationBarHidden();
  void setNavigationBarHidden(bool hidden, bool animated);

 protected:
  void loadView() override;
  ViewController* shownChild() const override { return topViewController(); }

 private:
  NavigationContainerView& container();
  void showTop();

  std::vector<std::shared_ptr<ViewController>> stack_;
};

}  // namespace vantrel::ui
