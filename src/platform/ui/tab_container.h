#pragma once

#include <memory>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/view_controller.h"

namespace vantrel::ui {

// The tab container (the platform's tab bar controller): its children (usually navigation
// stacks) with one tab bar item each, in order; one child is selected and shown. A child's view
// is loaded when the child is first shown, once the container is about to appear (not when the
// container's own view loads, so that a subclass's viewDidLoad may still change the children).
// Removed children are released at the end of the current main-queue task. Main queue only.
class TabContainer : public ViewController {
 public:
  TabContainer() = default;
  ~TabContainer() override;

  std::vector<std::shared_ptr<ViewController>> viewControllers() const { return children_; }
  // Replaces the children. The selected child stays selected when it is among the new ones;
  // otherwise the selection stays at the same index, or moves to the first child when that
  // index is past the end.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> children);
  long selectedIndex() const { return selected_; }
  void setSelectedIndex(long index);
  ViewController* selectedViewController() const;

  TabBar& tabBar();

 protected:
  void loadView() override;
  // Shows the selected child as the container appears (whatever a subclass's viewWillAppear
  // does).
  void prepareShownChild() override;
  ViewController* shownChild() const override { return selectedViewController(); }

 private:
  TabContainerView& container();
  void refresh();

  std::vector<std::shared_ptr<ViewController>> children_;
  long selected_ = -1;
};

}  // namespace vantrel::ui
