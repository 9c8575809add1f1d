/*
 * Looks the title up when the page loads and ties controller names to the code that makes them.
 */
#include "shell/tab_pages.h"

#include <memory>

#include "contentblock/safari_block_controller.h"
#include "platform/bundle.h"
#include "shell/tab_bar_controller.h"

namespace vantrel {

void TitledTabPage::viewDidLoad() {
  FirstPageController::viewDidLoad();
  navigationItem().setTitle(L(titleKey_));
}

void registerShellControllers(ui::ControllerRegistry& registry) {
  registry.add<TabBarController>("TabBarController");
  // TitledTabPage has no default constructor, so its factory supplies the title key.
  registry.add("AdBlockController", [] { return std::make_shared<TitledTabPage>("ADBC_NO0"); });
  registry.add<SafariBlockController>("SafariBlockController");
}

}  // namespace vantrel
