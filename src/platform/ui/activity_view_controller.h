#pragma once

#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/weak.h"

namespace vantrel::ui {

inline constexpr const char* kActivityTypeAirDrop = "com.apple.UIKit.activity.AirDrop";

// The share sheet for text items, presented from a page. The host's sheet shows the text and
// copies it to the clipboard. Main queue only.
class ActivityViewController : public ViewController {
 public:
  explicit ActivityViewController(std::vector<std::string> activityItems)
      : items_(std::move(activityItems)) {}

  const std::vector<std::string>& activityItems() const { return items_; }
  void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
  const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
  // The popover's anchor on tablets.
  void setPopoverSource(View& sourceView, const Rect& sourceRect) {
    sourceView_ = Weak<View>(sourceView);
    sourceRect_ = sourceRect;
  }
  View* popoverSourceView() const { return sourceView_.get(); }
  const Rect& popoverSourceRect() const { return sourceRect_; }

 protected:
  void loadView() override;

 private:
  std::vector<std::string> items_;
  std::vector<std::string> excluded_;
  Weak<View> sourceView_;
  Rect sourceRect_;
};

}  // namespace vantrel::ui
