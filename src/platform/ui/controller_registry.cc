/*
 * Keeps factories by class name and makes a new page on each request. A layout name that the page
 * already has wins over the class name.
 */
#include "platform/ui/controller_registry.h"

#include "platform/ui/view_controller.h"

namespace vantrel::ui {

void ControllerRegistry::add(std::string className, Factory factory) {
  factories_[std::move(className)] = std::move(factory);
}

bool ControllerRegistry::contains(const std::string& className) const {
  return factories_.count(className) != 0;
}

std::shared_ptr<ViewController> ControllerRegistry::create(const std::string& className) const {
  auto it = factories_.find(className);
  // An empty factory can be registered, and contains() is still true for it; calling it would
  // throw.
  if (it == factories_.end() || !it->second) return nullptr;
  std::shared_ptr<ViewController> page = it->second();
  if (page && page->layoutName().empty()) page->setLayoutName(className);
  return page;
}

}  // namespace vantrel::ui
