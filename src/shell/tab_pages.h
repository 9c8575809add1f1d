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

// The content-blocker tab's page as far as the shell needs it: while the tunnel blocker page is
// withheld ("OpenAdsPage" not true), its loading runs the silent update check, which is what
// can bring the first tab back during the run.
class SilentUpdateCheckPage : public TitledTabPage {
 public:
  SilentUpdateCheckPage();
  void viewDidLoad() override;
};

// Registers the shell's classes that the main description "Main" names: "TabBarController" and
// the stand-ins of the tab pages "AdBlockController" and "SafariBlockController" (each with the
// description of its name). A page's own registration, made later, replaces the stand-in.
void registerShellControllers(ui::ControllerRegistry& registry);

// The name of the main description.
inline constexpr const char* kMainDescription = "Main";

}  // namespace vantrel
