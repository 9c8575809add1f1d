#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/view_controller.h"

namespace vantrel {
struct AppConfig;
class HostApplication;
class HostBundle;
}  // namespace vantrel

namespace vantrel::qt {

class QtUi;

// A screen of another application of the phone (the store, the system settings) shown in the
// window over this application, as when the phone switches to that application: showing it
// sends this application to the background (resigning first); its button "returnButton" (the
// phone's link back, top left, titled with this application's name) brings this application
// back to the foreground and makes it active. Main queue only.
class OtherApplicationScreen : public ui::ViewController {
 public:
  // `layout`: the screen's description, which has a button "returnButton" sending "clickReturn".
  OtherApplicationScreen(QtUi& ui, const HostBundle& bundle, std::string layout);

  void viewDidLoad() override;
  // Comes back to this application.
  void clickReturn();

  // Shows `screen` over everything this application shows, its presented pages included.
  static void show(QtUi& ui, std::shared_ptr<OtherApplicationScreen> screen);

 protected:
  // The text of the simulated system's key (HostBundle::systemString) with "%@" replaced.
  std::string systemText(const std::string& key, const std::string& argument = "") const;
  // Sets the text of the label named `name`, if the description has one.
  void setLabel(const std::string& name, const std::string& text);
  // Places the view named `name` at x, y with the width that leaves `right` points at the right
  // edge of the screen.
  void place(const std::string& name, double x, double y, double right, double height);

  QtUi& ui_;
  const HostBundle& bundle_;
};

// Whether the application's content-blocker extension is enabled in the simulated system
// settings, as the system settings' screen reads and changes it.
struct ContentBlockerSetting {
  std::function<bool()> isEnabled;
  std::function<bool(bool enabled)> setEnabled;  // false when the change could not be saved
};

// Routes the addresses of other applications to their screens in the window: the store's
// (AppStoreScreen) and, when `contentBlocker` is given, the system settings' "App-Prefs:"
// (SystemSettingsScreen over that setting). A screen of another application adds its route here.
void routeAddressesToScreens(HostApplication& application, QtUi& ui, const HostBundle& bundle,
                             const AppConfig& config, ContentBlockerSetting contentBlocker = {});

}  // namespace vantrel::qt
