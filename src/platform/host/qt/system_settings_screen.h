#pragma once

#include "platform/host/qt/other_app_screen.h"

namespace vantrel::qt {

// The phone's system settings as the window shows them for "App-Prefs:" addresses: the
// browser's page of content blockers, which lists the application's content-blocker extension
// with a switch (`contentBlockerSwitch`) that reads and writes the host's simulated system
// settings. As every screen of another application, it sends the application to the background
// while it is shown, and its `returnButton` brings it back to the foreground, so that the pages
// learn what changed as they do on the phone. Main queue only. Layout: the description
// "SystemSettingsScreen"; texts from the system's string table.
class SystemSettingsScreen : public OtherApplicationScreen {
 public:
  SystemSettingsScreen(QtUi& ui, const HostBundle& bundle, ContentBlockerSetting blocker);

  // Lays the page out for the screen's width, with the switch as the setting stands now.
  void viewDidLoad() override;
  // The switch's action: saves its state; a change that could not be saved shows the setting as
  // it stands.
  void switchChanged();

 private:
  ContentBlockerSetting blocker_;
};

}  // namespace vantrel::qt
