/*
 * Holds the setters of the tab bar and navigation items. Each stores its value first and then
 * calls changed(), so an observer that reads the item back sees the new state; setting an equal
 * value notifies as well.
 */
#include "platform/ui/bar_items.h"

namespace vantrel::ui {

void TabBarItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void TabBarItem::setImage(Image image) {
  image_ = std::move(image);
  changed();
}

void TabBarItem::setSelectedImage(Image image) {
  selectedImage_ = std::move(image);
  changed();
}

void TabBarItem::setTitleTextAttributes(const TextAttributes& attributes, ControlState state) {
  // Replaces the state's whole entry. Attributes without a colour still leave an entry, so the
  // lookup then returns a value, not nothing.
  attributes_[state] = attributes;
  changed();
}

std::optional<TextAttributes> TabBarItem::titleTextAttributes(ControlState state) const {
  auto it = attributes_.find(state);
  if (it == attributes_.end()) return std::nullopt;
  return it->second;
}

void NavigationItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NavigationItem::setLeftBarButtonItem(std::unique_ptr<BarButtonItem> item) {
  // Tell the bar before the old item (and its view) goes.
  std::unique_ptr<BarButtonItem> old = std::move(left_);
  left_ = std::move(item);
  changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
  hidesBackButton_ = hides;
  changed();
}

}  // namespace vantrel::ui
