#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel::ui {

class Control;
class View;

// The core object behind a loaded interface description (a page, or an overlay such as a guide or
// a prompt). Controls of the description name an action method in their dynamic property
// `action`; when such a control fires (touch-up-inside for buttons, value-changed for switches)
// the host calls sendAction() with that name on the owner the description was loaded for.
// Main queue only.
class LayoutOwner {
 public:
  using Action = std::function<void(Control& sender)>;

  LayoutOwner();
  virtual ~LayoutOwner();
  LayoutOwner(const LayoutOwner&) = delete;
  LayoutOwner& operator=(const LayoutOwner&) = delete;

  // Runs once the description loaded for this owner is complete: every view exists and every
  // action is wired. `root` is the description's top-level view. Overlays set themselves up here.
  virtual void awakeFromNib(View& root);

  // Binds an action name of the description to a handler; a later binding replaces an earlier one.
  void registerAction(std::string name, Action action);
  // Runs the handler bound to `name`; false when there is none.
  bool sendAction(std::string_view name, Control& sender);

  // Expires when the owner is destroyed (see Weak).
  std::weak_ptr<const void> lifetime() const { return alive_; }

 private:
  std::map<std::string, Action, std::less<>> actions_;
  std::shared_ptr<const char> alive_;
};

}  // namespace vantrel::ui
