#include "platform/host/qt/other_app_screen.h"

#include "platform/app_config.h"
#include "platform/host/host_application.h"
#include "platform/host/host_bundle.h"
#include "platform/host/qt/app_store_screen.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/system_settings_screen.h"
#include "platform/host/qt/window.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace vantrel::qt {

OtherApplicationScreen::OtherApplicationScreen(QtUi& ui, const HostBundle& bundle,
                                               std::string layout)
    : ui_(ui), bundle_(bundle) {
  setLayoutName(std::move(layout));
  registerAction("clickReturn", [this](ui::Control&) { clickReturn(); });
}

void OtherApplicationScreen::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  const Value info = bundle_.infoDictionary();
  const std::optional<std::string_view> name = info["CFBundleDisplayName"].asString();
  if (auto* back = dynamic_cast<ui::Button*>(view().viewNamed("returnButton"))) {
    back->setTitle("\u25C0 " + std::string(name.value_or("")), ui::ControlState::Normal);
    back->setTitleColor({0.082, 0.443, 0.976, 1}, ui::ControlState::Normal);
  }
}

void OtherApplicationScreen::clickReturn() {
  // Taken before dismiss(), which may release the last reference to this screen; nothing after
  // that call may read a member.
  QtUi& ui = ui_;
  dismiss(false);
  if (QtWindow* window = ui.window()) window->lifecycle().becomeActive();
}

void OtherApplicationScreen::show(QtUi& ui, std::shared_ptr<OtherApplicationScreen> screen) {
  QtWindow* window = ui.window();
  ui::ViewController* top = window ? window->rootViewController() : nullptr;
  // With no root page to present on, the screen is dropped and the lifecycle stays as it is.
  if (!top) return;
  while (top->presentedViewController()) top = top->presentedViewController();
  top->present(std::move(screen), false);
  window->lifecycle().enterBackground();
}

std::string OtherApplicationScreen::systemText(const std::string& key,
                                               const std::string& argument) const {
  std::string text = bundle_.systemString(key);
  // Only the first "%@" is replaced; a text without one comes back unchanged and the argument is
  // ignored.
  if (const std::size_t at = text.find("%@"); at != std::string::npos)
    text.replace(at, 2, argument);
  return text;
}

void OtherApplicationScreen::setLabel(const std::string& name, const std::string& text) {
  if (auto* label = dynamic_cast<ui::Label*>(view().viewNamed(name))) label->setText(text);
}

// On a screen 375 wide, x 16 and right 16 give a width of 343; margins wider than the screen give
// 0, not a negative width.
void OtherApplicationScreen::place(const std::string& name, double x, double y, double right,
                                   double height) {
  if (ui::View* placed = view().viewNamed(name))
    placed->setFrame({x, y, std::max(0.0, ui_.options().screenWidth - x - right), height});
}

void routeAddressesToScreens(HostApplication& application, QtUi& ui, const HostBundle& bundle,
                             const AppConfig& config, ContentBlockerSetting contentBlocker) {
  // Copies config, because the handlers run after this call's reference may have ended.
  auto showStore = [&ui, &bundle, config](const std::string& address) {
    OtherApplicationScreen::show(ui, std::make_shared<AppStoreScreen>(ui, bundle, config, address));
  };
  application.setHandler("itms-apps", showStore);
  application.setHandler("http", config.storeHost, showStore);
  application.setHandler("https", config.storeHost, showStore);
  // Both functions are needed; the default setting has neither, so the route is then left out.
  if (contentBlocker.isEnabled && contentBlocker.setEnabled) {
    application.setHandler("App-Prefs", [&ui, &bundle, contentBlocker](const std::string&) {
      OtherApplicationScreen::show(
          ui, std::make_shared<SystemSettingsScreen>(ui, bundle, contentBlocker));
    });
  }
}

}  // namespace vantrel::qt
