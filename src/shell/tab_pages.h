#pragma once

#include <string>

#include "platform/ui/controller_registry.h"
#include "shell/first_page_controller.h"

namespace vantrel {

// A tab page of the shell that shows its navigation title and nothing else yet: it stands for
// a tab's page until that page's own class is registered in its place.
class TitledTabPage : public FirstPageController {
 public:
  // `titleKey`: the string-table key of the navigation title.
  explicit TitledTabPage(std::string titleKey) : titleKey_(std::move(titleKey)) {}
  void viewDidLoad() override;

 private:
  std::string titleKey_;
};

// Registers the shell's classes that the main description "Main" names: "TabBarController", the
// stand-in of the tab page "AdBlockController" and the content-blocker page
// "SafariBlockController" (each with the description of its name). A page's own registration,
// made later, replaces the stand-in.
void registerShellControllers(ui::ControllerRegistry& registry);

// The name of the main description.
inline constexpr const char* kMainDescription = "Main";

}  // namespace vantrel
