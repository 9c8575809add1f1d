#include "platform/ui/layout_owner.h"

namespace vantrel::ui {

LayoutOwner::LayoutOwner() : alive_(std::make_shared<const char>(0)) {}

LayoutOwner::~LayoutOwner() = default;

void LayoutOwner::awakeFromNib(View& /*root*/) {}

void LayoutOwner::registerAction(std::string name, Action action) {
  actions_[std::move(name)] = std::move(action);
}

bool LayoutOwner::sendAction(std::string_view name, Control& sender) {
  auto it = actions_.find(name);
  if (it == actions_.end() || !it->second) return false;
  // A copy, so that a handler may replace its own binding while it runs.
  Action action = it->second;
  action(sender);
  return true;
}

}  // namespace vantrel::ui
