/*
 * Keeps an ordered list of child pages and one selected index, and mirrors both into a container
 * view with a tab bar. A selection made in that view comes back through its handler to
 * setSelectedIndex(). Both setters pass their result to the view through refresh(), and while the
 * container is appearing they place the begin and end appearance calls around it, so the outgoing
 * and incoming pages are told before and after the content changes.
 */
#include "platform/ui/tab_container.h"

#include <algorithm>

#include "platform/ui/ui_factory.h"

namespace vantrel::ui {

TabContainer::~TabContainer() {
  // The view refers to the children's items; it lets go of them before the children go.
  if (isViewLoaded()) container().setItems({}, -1);
  for (auto& child : children_) setParent(*child, nullptr);
}

void TabContainer::loadView() {
  std::unique_ptr<TabContainerView> container = factory().makeTabContainerView();
  // The handler captures a raw pointer, so the weak handle is tested before it is used.
  container->setSelectionHandler([alive = Weak<LayoutOwner>(this), this](long index) {
    if (alive) setSelectedIndex(index);
  });
  setView(std::move(container));
  refresh();
}

TabContainerView& TabContainer::container() {
  return static_cast<TabContainerView&>(view());
}

TabBar& TabContainer::tabBar() {
  return container().tabBar();
}

ViewController* TabContainer::selectedViewController() const {
  if (selected_ < 0 || selected_ >= static_cast<long>(children_.size())) return nullptr;
  return children_[selected_].get();
}

void TabContainer::refresh() {
  if (!isViewLoaded()) return;
  std::vector<TabBarItem*> items;
  for (auto& child : children_) items.push_back(&child->tabBarItem());
  container().setItems(std::move(items), selected_);
  ViewController* selected = selectedViewController();
  // Calling view() would load the child's view, so until the container is appearing the content is
  // null and only the tab items are set.
  container().showContent(selected && isAppearing() ? &selected->view() : nullptr);
}

void TabContainer::prepareShownChild() {
  refresh();
}

void TabContainer::setViewControllers(std::vector<std::shared_ptr<ViewController>> children) {
  ViewController* oldSelected = selectedViewController();
  std::vector<std::shared_ptr<ViewController>> old = std::move(children_);
  for (auto& child : old) setParent(*child, nullptr);
  children_.clear();
  for (auto& child : children) {
    // The old children were detached above, so those listed again pass this test. A page listed
    // twice is taken once, as its first entry gives it a parent.
    if (!child || child->parentViewController()) continue;
    setParent(*child, this);
    children_.push_back(std::move(child));
  }
  // Keep the selected child selected; else the same index; else the first.
  auto kept = std::find_if(children_.begin(), children_.end(),
                           [&](const auto& child) { return child.get() == oldSelected; });
  // With index 2 selected, a new list of two pages without the selected one gives 2 >= 2, so the
  // selection becomes 0; with four pages it stays 2.
  if (children_.empty())
    selected_ = -1;
  else if (kept != children_.end())
    selected_ = kept - children_.begin();
  else if (selected_ < 0 || selected_ >= static_cast<long>(children_.size()))
    selected_ = 0;

  ViewController* selected = selectedViewController();
  const bool swap = isViewLoaded() && isAppearing() && selected != oldSelected;
  if (swap && oldSelected) beginAppearance(*oldSelected, false, false);
  if (swap && selected) {
    selected->view();
    beginAppearance(*selected, true, false);
  }
  refresh();
  if (swap && oldSelected) endAppearance(*oldSelected, false, false);
  if (swap && selected) endAppearance(*selected, true, false);
  // Children kept in the new list have this container as parent again and are skipped.
  for (auto& child : old)
    if (child->parentViewController() != this) releaseLater(std::move(child));
}

void TabContainer::setSelectedIndex(long index) {
  if (index < 0 || index >= static_cast<long>(children_.size()) || index == selected_) return;
  ViewController* oldSelected = selectedViewController();
  ViewController* selected = children_[index].get();
  const bool visible = isViewLoaded() && isAppearing();
  // Loading first makes viewDidLoad() run before viewWillAppear().
  if (visible) selected->view();
  if (visible && oldSelected) beginAppearance(*oldSelected, false, false);
  if (visible) beginAppearance(*selected, true, false);
  selected_ = index;
  refresh();
  if (visible && oldSelected) endAppearance(*oldSelected, false, false);
  if (visible) endAppearance(*selected, true, false);
}

}  // namespace vantrel::ui
