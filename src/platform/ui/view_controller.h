#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/bar_items.h"
#include "platform/ui/layout_owner.h"
#include "platform/ui/view.h"
#include "platform/value.h"

namespace vantrel::ui {

class NavigationController;
class TabContainer;
class ViewController;

// A segue about to run: its identifier and the two pages.
struct StoryboardSegue {
  std::string identifier;
  ViewController* source = nullptr;
  std::shared_ptr<ViewController> destination;
};

// A page (the base of every page and container). Pages are held by std::shared_ptr: containers
// and presenting pages own them; completions that may outlive a page hold weak_from_this().
// Main queue only.
//
// The view is loaded on first use of view(): loadView() (by default the description named
// layoutName(), loaded with this page as its LayoutOwner), then viewDidLoad(). The description's
// top-level view may list segues in its string-list property `segues`, each "IDENTIFIER=CLASS":
// performSegue(IDENTIFIER) creates a new CLASS page from the controller registry (its view from
// the description named CLASS), calls prepareForSegue() on this page and pushes it onto this
// page's navigation stack.
//
// A page owns its view; destroying the page destroys the view. Appearance calls come from the
// containers and from presentation, in will/did pairs.
class ViewController : public LayoutOwner, public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  ~ViewController() override;

  View& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // The description the view is loaded from; empty means a plain view.
  const std::string& layoutName() const { return layoutName_; }
  void setLayoutName(std::string name) { layoutName_ = std::move(name); }

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void didReceiveMemoryWarning() {}
  // `sender` is null when the segue was performed without one.
  virtual void prepareForSegue(StoryboardSegue& segue, const Value& sender);

  // Does nothing when the page has no segue of that identifier or is on no navigation stack.
  void performSegue(const std::string& identifier, const Value& sender);
  // The class that segue `identifier` creates, empty when there is none.
  std::string segueDestination(const std::string& identifier) const;
  void setSegue(const std::string& identifier, std::string destinationClass);

  // The closest containers above this page, or null.
  ViewController* parentViewController() const { return parent_; }
  NavigationController* navigationController() const;
  TabContainer* tabBarController() const;

  NavigationItem& navigationItem() { return navigationItem_; }
  TabBarItem& tabBarItem() { return tabBarItem_; }

  // Presents `page` modally over the window (alerts, the mail composer, the share sheet); this
  // page owns it until it is dismissed. Presenting while one is presented does nothing.
  void present(std::shared_ptr<ViewController> page, bool animated,
               std::function<void()> completion = {});
  // Dismisses the page this one presented, or, on a presented page, itself.
  void dismiss(bool animated, std::function<void()> completion = {});
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const { return presenting_; }

  // Whether the page is between viewWillAppear and viewWillDisappear.
  bool isAppearing() const {
    return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
  }

  // Appearance transitions, for the containers and the host's window. Each runs the page's
  // viewWill... / viewDid... method once per change (repeated calls do nothing) and passes the
  // change on to the child the page shows (a container's selected or top child).
  static void beginAppearance(ViewController& page, bool appearing, bool animated);
  static void endAppearance(ViewController& page, bool appearing, bool animated);

 protected:
  // Override to make the view in code; must end by calling setView().
  virtual void loadView();
  void setView(std::unique_ptr<View> view);

  // For containers: the child whose view the container shows now, if any.
  virtual ViewController* shownChild() const { return nullptr; }
  // For containers: called as the container begins to appear, after its viewWillAppear and
  // before its shown child's; a container shows (and so loads) that child's view here at the
  // latest.
  virtual void prepareShownChild() {}
  static void setParent(ViewController& child, ViewController* parent) { child.parent_ = parent; }
  // Keeps `page` alive until the end of the current main-queue task, then drops this reference.
  static void releaseLater(std::shared_ptr<ViewController> page);

 private:
  std::unique_ptr<View> view_;
  std::string layoutName_;
  std::map<std::string, std::string> segues_;
  ViewController* parent_ = nullptr;
  ViewController* presenting_ = nullptr;
  std::shared_ptr<ViewController> presented_;
  NavigationItem navigationItem_;
  TabBarItem tabBarItem_;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance_ = Appearance::Disappeared;
};

}  // namespace vantrel::ui
