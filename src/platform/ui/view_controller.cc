/*
 * Runs the life of a page: loading its view on demand, following its segues, presenting other
 * pages and passing appearance changes down to the child it shows. A presenter owns its page
 * through presented_, while the page points back with a plain pointer, so both ends are set and
 * cleared together. Appearance is a small state machine: beginAppearance() must come before the
 * matching endAppearance(), with the visible change between them.
 */
#include "platform/ui/view_controller.h"

#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_container.h"
#include "platform/ui/ui_factory.h"

namespace vantrel::ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
  // The presented page may have other owners and outlive this one, so its back pointer is cleared.
  // The factory is tested for null here, as factory() would dereference it.
  if (presented_) {
    presented_->presenting_ = nullptr;
    if (UiFactory* ui = platform().ui()) ui->hidePresented(*presented_, false);
  }
}

View& ViewController::view() {
  if (!view_) {
    loadView();
    // Covers an override of loadView() that set no view. As view_ is filled before viewDidLoad(),
    // that method can call view() without loading again.
    if (!view_) setView(factory().makeView());
    viewDidLoad();
  }
  return *view_;
}

void ViewController::loadView() {
  std::unique_ptr<View> loaded;
  if (!layoutName_.empty()) loaded = factory().loadLayout(layoutName_, *this);
  if (!loaded) loaded = factory().makeView();
  const Value described = loaded->property("segues");
  if (const ValueArray* segues = described.asArray()) {
    for (const Value& entry : *segues) {
      const std::optional<std::string_view> text = entry.asString();
      if (!text) continue;
      const auto equals = text->find('=');
      // Splits at the first '=': "a=b=c" maps "a" to "b=c", while "=b", "a=" and text without '='
      // are skipped. A repeated identifier takes the last entry.
      if (equals == std::string::npos || equals == 0 || equals + 1 == text->size()) continue;
      segues_[std::string(text->substr(0, equals))] = text->substr(equals + 1);
    }
  }
  setView(std::move(loaded));
}

void ViewController::setView(std::unique_ptr<View> view) {
  view_ = std::move(view);
}

void ViewController::prepareForSegue(StoryboardSegue& /*segue*/, const Value& /*sender*/) {}

std::string ViewController::segueDestination(const std::string& identifier) const {
  auto it = segues_.find(identifier);
  return it == segues_.end() ? std::string() : it->second;
}

void ViewController::setSegue(const std::string& identifier, std::string destinationClass) {
  segues_[identifier] = std::move(destinationClass);
}

void ViewController::performSegue(const std::string& identifier, const Value& sender) {
  view();  // the description lists the segues
  const std::string destinationClass = segueDestination(identifier);
  NavigationController* navigation = navigationController();
  if (destinationClass.empty() || !navigation) return;
  StoryboardSegue segue{identifier, this, factory().controllers().create(destinationClass)};
  if (!segue.destination) return;
  prepareForSegue(segue, sender);
  navigation->pushViewController(segue.destination, true);
}

NavigationController* ViewController::navigationController() const {
  // The search starts at the parent, so a navigation controller does not find itself.
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* navigation = dynamic_cast<NavigationController*>(p)) return navigation;
  return nullptr;
}

TabContainer* ViewController::tabBarController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* tabs = dynamic_cast<TabContainer*>(p)) return tabs;
  return nullptr;
}

void ViewController::present(std::shared_ptr<ViewController> page, bool animated,
                             std::function<void()> completion) {
  if (!page || presented_ || page->presenting_) return;
  presented_ = page;
  page->presenting_ = this;
  page->view();
  beginAppearance(*page, true, animated);
  factory().showPresented(*page, animated);
  endAppearance(*page, true, animated);
  if (completion) completion();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  // A page's own presented page goes first: if A presents B and B presents C, B.dismiss() closes
  // C, and a second call closes B.
  ViewController* presenter = presented_ ? this : presenting_;
  if (!presenter || !presenter->presented_) return;
  // Moving the pointer out empties presented_ before any callback runs, so a nested dismiss() does
  // not close the same page twice; the local reference keeps the page alive meanwhile.
  std::shared_ptr<ViewController> page = std::move(presenter->presented_);
  beginAppearance(*page, false, animated);
  factory().hidePresented(*page, animated);
  endAppearance(*page, false, animated);
  page->presenting_ = nullptr;
  releaseLater(std::move(page));
  if (completion) completion();
}

void ViewController::beginAppearance(ViewController& page, bool appearing, bool animated) {
  if (appearing) {
    // The state changes before the callback, so a repeated call from inside it returns here,
    // without reaching the child either.
    if (page.isAppearing()) return;
    page.appearance_ = Appearance::Appearing;
    page.viewWillAppear(animated);
    page.prepareShownChild();
  } else {
    if (!page.isAppearing()) return;
    page.appearance_ = Appearance::Disappearing;
    page.viewWillDisappear(animated);
  }
  if (ViewController* child = page.shownChild()) beginAppearance(*child, appearing, animated);
}

void ViewController::endAppearance(ViewController& page, bool appearing, bool animated) {
  // Only the end that matches the latest begin takes effect; if a page began disappearing in the
  // meantime, a late "did appear" is dropped.
  if (page.appearance_ != (appearing ? Appearance::Appearing : Appearance::Disappearing)) return;
  page.appearance_ = appearing ? Appearance::Appeared : Appearance::Disappeared;
  if (appearing)
    page.viewDidAppear(animated);
  else
    page.viewDidDisappear(animated);
  if (ViewController* child = page.shownChild()) endAppearance(*child, appearing, animated);
}

void ViewController::releaseLater(std::shared_ptr<ViewController> page) {
  // The posted task does nothing; its capture holds the reference until the queue discards the
  // task, so a page can be released from its own code.
  if (page) platform().mainQueue().post([page = std::move(page)] {});
}

}  // namespace vantrel::ui
