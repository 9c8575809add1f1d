/*
 * Binds one switch to the content blocker setting. The constructor registers the switch's action,
 * viewDidLoad() places and fills the views of the description, and switchChanged() writes the
 * user's choice back. The setting decides what the switch shows, both at the start and after a
 * failed save.
 */
#include "platform/host/qt/system_settings_screen.h"

#include "platform/host/host_bundle.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/ui/controls.h"

namespace vantrel::qt {

SystemSettingsScreen::SystemSettingsScreen(QtUi& ui, const HostBundle& bundle,
                                           ContentBlockerSetting blocker)
    : OtherApplicationScreen(ui, bundle, "SystemSettingsScreen"), blocker_(std::move(blocker)) {
  // The handler captures this, so it must not run once the screen is gone.
  registerAction("switchChanged", [this](ui::Control&) { switchChanged(); });
}

void SystemSettingsScreen::viewDidLoad() {
  OtherApplicationScreen::viewDidLoad();
  const double width = ui_.options().screenWidth;
  place("settingsTitle", 16, 56, 16, 36);
  place("blockersCaption", 16, 104, 16, 20);
  place("blockerRow", 0, 128, 0, 44);
  place("blockerName", 16, 0, 84, 44);
  place("blockersFooter", 16, 178, 16, 40);
  setLabel("settingsTitle", systemText("SETTINGS_BLOCKERS"));
  setLabel("blockersCaption", systemText("SETTINGS_BLOCKERS_ALLOW"));
  setLabel("blockersFooter", systemText("SETTINGS_BLOCKERS_ABOUT"));
  // The bundle identifier stands in when the display name is missing or not a string.
  const std::optional<std::string_view> name =
      bundle_.infoDictionary()["CFBundleDisplayName"].asString();
  setLabel("blockerName", name ? std::string(*name) : bundle_.bundleIdentifier());
  if (auto* toggle = dynamic_cast<ui::Switch*>(view().viewNamed("contentBlockerSwitch"))) {
    // On a screen 375 wide the switch starts at 308 and ends at 359, 16 short of the edge. With
    // 6.5 above and below, its height of 31 fills the row's 44.
    toggle->setFrame({width - 67, 6.5, 51, 31});
    toggle->setOn(blocker_.isEnabled(), false);
  }
}

// The switch already has its new state here. If saving "on" fails while the setting is still off,
// it goes back to off.
void SystemSettingsScreen::switchChanged() {
  auto* toggle = dynamic_cast<ui::Switch*>(view().viewNamed("contentBlockerSwitch"));
  if (!toggle) return;
  if (!blocker_.setEnabled(toggle->isOn())) toggle->setOn(blocker_.isEnabled(), false);
}

}  // namespace vantrel::qt
