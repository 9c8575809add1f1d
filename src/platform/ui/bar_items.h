#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/color.h"
#include "platform/image.h"
#include "platform/ui/controls.h"

namespace vantrel::ui {

struct TextAttributes {
  std::optional<Color> foregroundColor;
  friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// The data a container shows for one of its pages. Each change calls the observer, which the
// container that shows the item sets (one at a time). Main queue only.
class BarItemBase {
 public:
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 protected:
  void changed() {
    if (observer_) observer_();
  }

 private:
  std::function<void()> observer_;
};

// A page's item in the tab bar. Title colours per state; a state without attributes of its own
// draws with the normal state's (or the bar's default).
class TabBarItem : public BarItemBase {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const Image& image() const { return image_; }
  void setImage(Image image);
  const Image& selectedImage() const { return selectedImage_; }
  void setSelectedImage(Image image);
  void setTitleTextAttributes(const TextAttributes& attributes, ControlState state);
  // Nothing when none were set for the state.
  std::optional<TextAttributes> titleTextAttributes(ControlState state) const;

 private:
  std::string title_;
  Image image_;
  Image selectedImage_;
  std::map<ControlState, TextAttributes> attributes_;
};

// A button of a navigation bar made of a custom view, which it owns.
class BarButtonItem {
 public:
  explicit BarButtonItem(std::unique_ptr<View> customView) : customView_(std::move(customView)) {}
  View* customView() const { return customView_.get(); }

 private:
  std::unique_ptr<View> customView_;
};

// What the navigation bar shows while the page is on top of its stack. Without a left item, a
// page above the root shows the bar's standard back button (which pops it).
class NavigationItem : public BarItemBase {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  BarButtonItem* leftBarButtonItem() const { return left_.get(); }
  void setLeftBarButtonItem(std::unique_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides);

 private:
  std::string title_;
  std::unique_ptr<BarButtonItem> left_;
  bool hidesBackButton_ = false;
};

}  // namespace vantrel::ui
