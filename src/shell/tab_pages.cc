#include "shell/tab_pages.h"

#include <memory>

#include "platform/bundle.h"
#include "shell/tab_bar_controller.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

void TitledTabPage::viewDidLoad() {
  FirstPageController::viewDidLoad();
  navigationItem().setTitle(L(titleKey_));
}

SilentUpdateCheckPage::SilentUpdateCheckPage() : TitledTabPage("SABC_NO0") {}

void SilentUpdateCheckPage::viewDidLoad() {
  TitledTabPage::viewDidLoad();
  if (!DataManager::getDataWithKey(keys::kOpenAdsPage).boolValue())
    checkUpdate(false, false, nullptr);
}

void registerShellControllers(ui::ControllerRegistry& registry) {
  registry.add<TabBarController>("TabBarController");
  registry.add("AdBlockController", [] { return std::make_shared<TitledTabPage>("ADBC_NO0"); });
  registry.add<SilentUpdateCheckPage>("SafariBlockController");
}

}  // namespace vantrel
