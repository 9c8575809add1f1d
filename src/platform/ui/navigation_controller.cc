/*
 * Keeps a stack of pages, the last being the one shown, and mirrors it into a container view.
 * Before that view is loaded, only the stack and the parent links change, and loadView() shows the
 * top page later. When the top page changes while the container is appearing, showTop() runs
 * between the begin and end appearance calls of the outgoing and incoming pages.
 */
#include "platform/ui/navigation_controller.h"

#include "platform/ui/ui_factory.h"

namespace vantrel::ui {

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
  if (root) setViewControllers({std::move(root)});
}

NavigationController::~NavigationController() {
  // A page held elsewhere can outlive this object, so its link to the parent is cleared.
  for (auto& page : stack_) setParent(*page, nullptr);
}

void NavigationController::loadView() {
  std::unique_ptr<NavigationContainerView> container = factory().makeNavigationContainerView();
  // The handler is stored in the view, so it checks the weak reference before it uses `this`.
  container->setBackHandler([alive = Weak<LayoutOwner>(this), this] {
    if (alive) popViewControllerAnimated(true);
  });
  setView(std::move(container));
  // Must follow setView(), as showTop() returns early while no view is loaded. It brings up pages
  // that were pushed before.
  showTop();
}

NavigationContainerView& NavigationController::container() {
  return static_cast<NavigationContainerView&>(view());
}

NavigationBar& NavigationController::navigationBar() {
  return container().navigationBar();
}

bool NavigationController::isNavigationBarHidden() {
  return container().isNavigationBarHidden();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
  container().setNavigationBarHidden(hidden);
}

ViewController* NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back().get();
}

std::vector<ViewController*> NavigationController::viewControllers() const {
  std::vector<ViewController*> pages;
  for (const auto& page : stack_) pages.push_back(page.get());
  return pages;
}

void NavigationController::showTop() {
  if (!isViewLoaded()) return;
  ViewController* top = topViewController();
  if (!top) {
    container().showPage(nullptr, nullptr, false);
    return;
  }
  container().showPage(&top->view(), &top->navigationItem(), stack_.size() > 1);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> page, bool animated) {
  // Refusing a page that has a parent keeps it from being in two stacks, or twice in this one.
  if (!page || page->parentViewController()) return;
  setParent(*page, this);
  ViewController* old = topViewController();
  stack_.push_back(page);
  if (!isViewLoaded()) return;
  // Called for its effect only: the view exists before the page's appearance calls begin.
  page->view();
  const bool visible = isAppearing();
  if (visible && old) beginAppearance(*old, false, animated);
  if (visible) beginAppearance(*page, true, animated);
  showTop();
  if (visible && old) endAppearance(*old, false, animated);
  if (visible) endAppearance(*page, true, animated);
}

ViewController* NavigationController::popViewControllerAnimated(bool animated) {
  // The root cannot be popped. With [A, B], B is returned and A becomes the top; with [A], the
  // result is null and nothing changes.
  if (stack_.size() <= 1) return nullptr;
  std::shared_ptr<ViewController> page = std::move(stack_.back());
  stack_.pop_back();
  ViewController* below = topViewController();
  const bool visible = isViewLoaded() && isAppearing();
  if (visible) beginAppearance(*page, false, animated);
  if (visible) beginAppearance(*below, true, animated);
  showTop();
  if (visible) endAppearance(*page, false, animated);
  if (visible) endAppearance(*below, true, animated);
  setParent(*page, nullptr);
  ViewController* popped = page.get();
  // Hands over the stack's reference instead of dropping it here, because the caller gets only a
  // raw pointer to the page.
  releaseLater(std::move(page));
  return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> pages) {
  std::vector<std::shared_ptr<ViewController>> old = std::move(stack_);
  ViewController* oldTop = old.empty() ? nullptr : old.back().get();
  // Clearing the parents first lets a page of the old stack pass the check below and be taken
  // again, as A is when [A, B] becomes [A, C]. A page listed twice is taken once, since the first
  // pass gives it a parent.
  for (auto& page : old) setParent(*page, nullptr);
  stack_.clear();
  for (auto& page : pages) {
    if (!page || page->parentViewController()) continue;
    setParent(*page, this);
    stack_.push_back(std::move(page));
  }
  ViewController* top = topViewController();
  // A page that stays on top gets no appearance calls. showTop() still runs, as the back button
  // may change: from [A, B] to [B], canGoBack goes from true to false.
  const bool visible = isViewLoaded() && isAppearing() && top != oldTop;
  if (isViewLoaded() && top) top->view();
  if (visible && oldTop) beginAppearance(*oldTop, false, false);
  if (visible && top) beginAppearance(*top, true, false);
  showTop();
  if (visible && oldTop) endAppearance(*oldTop, false, false);
  if (visible && top) endAppearance(*top, true, false);
  for (auto& page : old) releaseLater(std::move(page));
}

}  // namespace vantrel::ui
