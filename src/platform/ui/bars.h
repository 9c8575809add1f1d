#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/color.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/view.h"

namespace vantrel::ui {

// The bar at the top of a navigation stack: the top page's title and left item, with a back
// button when it has none. Plain subviews may be added (a line under the bar lies at y = its
// frame's height, outside its bounds, and is drawn all the same). Main queue only.
class NavigationBar : public View {
 public:
  virtual std::optional<Color> barTintColor() const = 0;
  virtual void setBarTintColor(const Color& color) = 0;
};

// The bar at the bottom of the tab container, one item per child in the container's order.
class TabBar : public View {
 public:
  virtual std::vector<TabBarItem*> items() const = 0;
  virtual TabBarItem* selectedItem() const = 0;
};

// The views of the two containers, made by the host. The containers (navigation_controller.h,
// tab_container.h) hold the logic and tell their view what to show.
class NavigationContainerView : public View {
 public:
  virtual NavigationBar& navigationBar() = 0;
  // Shows `page` (a page's root view, still owned by its page; null shows nothing) under the bar
  // with `item`; `canGoBack` asks for the standard back button when the item has no left item.
  virtual void showPage(View* page, NavigationItem* item, bool canGoBack) = 0;
  virtual void setNavigationBarHidden(bool hidden) = 0;
  virtual bool isNavigationBarHidden() const = 0;
  // Called when the user chooses the standard back button.
  virtual void setBackHandler(std::function<void()> handler) = 0;
};

class TabContainerView : public View {
 public:
  virtual TabBar& tabBar() = 0;
  // The items of the children and the index of the selected one (-1 for none).
  virtual void setItems(std::vector<TabBarItem*> items, long selectedIndex) = 0;
  // Shows the selected child's view (owned by the child; null shows nothing) above the bar.
  virtual void showContent(View* content) = 0;
  // Called when the user chooses an item.
  virtual void setSelectionHandler(std::function<void(long index)> handler) = 0;
};

}  // namespace vantrel::ui
